// One owner type for every C resource: a unique_ptr whose deleter calls the library's own
// release function, so no path forgets it and nothing calls it by hand.
#pragma once

#include <memory>

namespace pendrake {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* resource) const noexcept {
    Release(resource);
  }
};

// `CPtr<CURL, curl_easy_cleanup>` owns a CURL* and cleans it up once.
template <class T, auto Release>
using CPtr = std::unique_ptr<T, Releaser<Release>>;

// Lets a C function fill an owner through a `T**` out-parameter, as std::out_ptr does:
// `call(..., out_ptr(error))`. The owner takes the value at the end of the full expression.
template <class Owner>
class OutPtr {
 public:
  using Pointer = typename Owner::pointer;

  explicit OutPtr(Owner& owner) noexcept : m_owner(owner) {}
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;
  ~OutPtr() { m_owner.reset(m_raw); }

  operator Pointer*() noexcept { return &m_raw; }

 private:
  Owner& m_owner;
  Pointer m_raw = nullptr;
};

template <class Owner>
[[nodiscard]] OutPtr<Owner> out_ptr(Owner& owner) noexcept {
  owner.reset();
  return OutPtr<Owner>(owner);
}

}  // namespace pendrake
