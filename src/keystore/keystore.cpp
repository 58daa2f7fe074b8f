#include "keystore/keystore.hpp"

#include <optional>

#include "base/text.hpp"
#include "keystore/error_text.hpp"
#include "platform/secret/secret_store.hpp"

namespace pendrake_lib::keystore {
namespace {

namespace secret = pendrake::secret;

const secret::Entry& key_entry() {
  static const secret::Entry entry{"pendrake", "anthropic_api_key"};
  return entry;
}

// Shown in the desktop's password manager.
constexpr std::string_view kLabel = "pendrake";

// Every command opens the store afresh and finds the item; nothing outlives the call.
struct Found {
  secret::Store store;
  std::optional<secret::Item> item;
};

pendrake::Result<Found> find_key(bool with_secret) {
  auto store = secret::Store::open();
  if (!store) {
    return pendrake::err(error_text(store.error()));
  }
  auto item = store->find(key_entry(), with_secret);
  if (!item) {
    return pendrake::err(error_text(item.error()));
  }
  return Found{std::move(*store), std::move(*item)};
}

}  // namespace

pendrake::Result<std::string> load_api_key() {
  auto found = find_key(true);
  if (!found) {
    return pendrake::err(std::move(found.error()));
  }
  if (!found->item) {
    return pendrake::err(std::string(kNotFound));
  }
  auto bytes = found->item->secret();
  if (!bytes) {
    return pendrake::err(error_text(bytes.error()));
  }
  if (!pendrake::text::is_valid_utf8(*bytes)) {
    return pendrake::err(std::string(kNotUtf8));
  }
  return std::move(*bytes);
}

pendrake::Status<> save_api_key(const std::string& key) {
  auto found = find_key(false);
  // Only a missing item leads to a new one: after any other failure a new item
  // could sit beside the existing one.
  if (!found) {
    return pendrake::err(std::move(found.error()));
  }
  const auto saved = found->item ? found->item->replace_secret(key)
                                 : found->store.create(key_entry(), kLabel, key);
  if (!saved) {
    return pendrake::err(error_text(saved.error()));
  }
  return pendrake::ok();
}

pendrake::Status<> delete_api_key() {
  auto found = find_key(false);
  if (!found) {
    return pendrake::err(std::move(found.error()));
  }
  if (!found->item) {
    return pendrake::err(std::string(kNotFound));
  }
  const auto removed = found->item->remove();
  if (!removed) {
    return pendrake::err(error_text(removed.error()));
  }
  return pendrake::ok();
}

}  // namespace pendrake_lib::keystore
