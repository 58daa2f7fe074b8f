// A value or an error, the way failures travel between modules.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pendrake {

// Wraps an error so a Result constructor can tell it from a value, even when T and E are the same
// type.
template <class E>
struct Err {
  E error;
};

template <class E>
Err(E) -> Err<E>;

inline Err<std::string> err(std::string message) { return Err<std::string>{std::move(message)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  // Takes an Err of any type E can be built from, so err(...) fills every Result whose E accepts a
  // std::string.
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Result(Err<F> e) : m_state(std::in_place_index<1>, E(std::move(e.error))) {}

  [[nodiscard]] bool ok() const noexcept { return m_state.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Reading the value of an error result, or the error of a value result, throws
  // std::bad_variant_access: test ok() first.
  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(m_state); }
  const E& error() const& { return std::get<1>(m_state); }
  E&& error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, E> m_state;
};

// Success without a value.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <class E = std::string>
using Status = Result<Unit, E>;

// Converts into any Status<> on return; Unit holds nothing, so every success compares equal.
inline Status<> ok() { return Unit{}; }

}  // namespace pendrake
