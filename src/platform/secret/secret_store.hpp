// A generic-password store over the desktop's Secret Service (libsecret).
//
// Each Store is one fresh connection to the service; nothing is cached between
// Stores. Every blocking D-Bus step is bounded, so a missing or stuck service
// turns into an error instead of a hang.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pendrake::secret {

enum class ErrorKind {
  // The store cannot be reached or used: no session bus, no Secret Service,
  // no default collection, a locked collection that cannot be unlocked, no answer in time.
  unavailable,
  // Anything else the service or the library reported.
  failure,
};

struct Error {
  ErrorKind kind;
  // The library's own description; may be empty, then `code` is all there is.
  std::string message;
  int code = 0;
};

template <class T>
using Result = pendrake::Result<T, Error>;
using Status = pendrake::Status<Error>;

// Items are matched on these two attributes only, whoever stored them.
struct Entry {
  std::string service;
  std::string account;
};

struct Options {
  // Bound on each step that needs no human (connect, search, read, write, delete).
  std::chrono::milliseconds call_timeout{10'000};
  // Bound on an unlock prompt the service shows to the user.
  std::chrono::milliseconds prompt_timeout{60'000};
  // Follow the service's unlock prompts. Off, a locked item or collection is an error.
  bool allow_prompts = display_available();

  // A prompt is only worth following when there is a display to show it on.
  [[nodiscard]] static bool display_available();
};

struct ServiceHandle;
struct ItemHandle;

// One stored item, unlocked. Valid while its Store lives.
class Item {
 public:
  Item(Item&&) noexcept;
  Item& operator=(Item&&) noexcept;
  ~Item();

  // The secret's bytes exactly as stored.
  [[nodiscard]] Result<std::string> secret() const;
  // Replaces the secret in place; label and attributes stay.
  [[nodiscard]] Status replace_secret(std::string_view bytes);
  [[nodiscard]] Status remove();

 private:
  friend class Store;
  Item(std::unique_ptr<ItemHandle> handle, Options options);
  std::unique_ptr<ItemHandle> m_handle;
  Options m_options;
};

class Store {
 public:
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  [[nodiscard]] static Result<Store> open(const Options& options = {});

  // The first item matching the entry, unlocked (prompting if allowed), or nullopt when none.
  // `with_secret` also fetches the secret with the search.
  [[nodiscard]] Result<std::optional<Item>> find(const Entry& entry, bool with_secret);
  // A new item in the default collection holding exactly `bytes` (possibly none).
  [[nodiscard]] Status create(const Entry& entry, std::string_view label, std::string_view bytes);

 private:
  Store(std::unique_ptr<ServiceHandle> handle, Options options);
  std::unique_ptr<ServiceHandle> m_handle;
  Options m_options;
};

}  // namespace pendrake::secret
