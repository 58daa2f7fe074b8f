/*
 * Wraps libsecret in the Store and Item types. Store::open connects a private SecretService proxy.
 * find and create turn an Entry into the two-attribute table of entry_schema, then search, or
 * write into the default collection. Item reads, replaces or deletes one found item. Each blocking
 * call builds its own Deadline from Options::call_timeout, and from_gerror turns a failure into an
 * Error, with a Step that tells connecting apart from use. Locked items and collections go through
 * detail::unlock under the same Options. ServiceHandle and ItemHandle hold the GObject references,
 * so the header needs no libsecret types.
 */
#include "platform/secret/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <utility>

#include "platform/secret/deadline.hpp"
#include "platform/secret/errors.hpp"
#include "platform/secret/owners.hpp"
#include "platform/secret/unlock.hpp"

namespace pendrake::secret {

// Holds the reference to the connected service; Store owns it through a unique_ptr, which keeps
// Store movable.
struct ServiceHandle {
  glib::GRef<SecretService> service;
};

// Holds a reference to one found item, taken from the search list in find, so the item outlives
// that list.
struct ItemHandle {
  glib::GRef<SecretItem> item;
};

namespace {

using detail::Deadline;
using detail::from_gerror;
using detail::Step;
using glib::GRef;

// No schema name is stored or matched, so items other tools stored with the
// same two attributes are the same entry.
const SecretSchema& entry_schema() {
  // Built once as a function-local static, so its address stays valid for every search that passes
  // it. The nullptr row ends the attribute list.
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return schema;
}

// Keys and values are g_strdup copies that the table frees itself, so the returned pointer owns
// all of them; e.g. {service "sync", account "default"} gives exactly the two string pairs
// entry_schema declares.
glib::GHashTablePtr attributes_of(const Entry& entry) {
  glib::GHashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(entry.account.c_str()));
  return table;
}

// find and create reject an Entry with either field empty before they touch the service.
bool named(const Entry& entry) { return !entry.service.empty() && !entry.account.empty(); }

// The size is passed explicitly, so the bytes need no terminator and may contain NUL bytes.
SecretValuePtr value_of(std::string_view bytes) {
  // The "" keeps a valid pointer for the empty secret.
  return SecretValuePtr(secret_value_new(bytes.empty() ? "" : bytes.data(),
                                         static_cast<gssize>(bytes.size()), "text/plain"));
}

}  // namespace

// An empty variable counts as unset. The result is the default for Options::allow_prompts.
bool Options::display_available() {
  const auto set = [](const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

Item::Item(std::unique_ptr<ItemHandle> handle, Options options)
    : m_handle(std::move(handle)), m_options(options) {}
Item::Item(Item&&) noexcept = default;
Item& Item::operator=(Item&&) noexcept = default;
Item::~Item() = default;

// Uses the secret already cached on the proxy, which is present when find ran with with_secret.
// Only when it is absent does it do a bounded load and read the cache again. A load that succeeds
// but still leaves no value gives secret_not_loaded.
Result<std::string> Item::secret() const {
  SecretItem* const item = m_handle->item.get();
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    glib::GErrorPtr error;
    const Deadline deadline(m_options.call_timeout);
    if (!secret_item_load_secret_sync(item, deadline.cancellable(), out_ptr(error))) {
      return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
    }
    value.reset(secret_item_get_secret(item));
    if (!value) {
      return pendrake::Err{detail::secret_not_loaded()};
    }
  }
  // The length comes from the value, so embedded NUL bytes survive into the returned string.
  gsize length = 0;
  const gchar* const bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

Status Item::replace_secret(std::string_view bytes) {
  // The bytes are converted before any D-Bus call, so a value that cannot be built fails without
  // contacting the service.
  const auto value = value_of(bytes);
  if (!value) {
    return pendrake::Err{detail::value_not_created()};
  }
  glib::GErrorPtr error;
  const Deadline deadline(m_options.call_timeout);
  if (!secret_item_set_secret_sync(m_handle->item.get(), value.get(), deadline.cancellable(),
                                   out_ptr(error))) {
    return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
  }
  return pendrake::Unit{};
}

Status Item::remove() {
  // One bounded delete call; as with the other item calls, its error is tagged Step::use.
  glib::GErrorPtr error;
  const Deadline deadline(m_options.call_timeout);
  if (!secret_item_delete_sync(m_handle->item.get(), deadline.cancellable(), out_ptr(error))) {
    return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
  }
  return pendrake::Unit{};
}

Store::Store(std::unique_ptr<ServiceHandle> handle, Options options)
    : m_handle(std::move(handle)), m_options(options) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const Options& options) {
  glib::GErrorPtr error;
  const Deadline deadline(options.call_timeout);
  // A private proxy, not the process-wide one secret_service_get() keeps.
  glib::GRef<SecretService> service(secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, deadline.cancellable(), out_ptr(error)));
  // Tagged Step::connect, so a missing bus or service can be told apart from failures after
  // connecting.
  if (!service) {
    return pendrake::Err{from_gerror(error.get(), Step::connect, deadline)};
  }
  return Store(std::make_unique<ServiceHandle>(ServiceHandle{std::move(service)}), options);
}

// Validates the entry, searches by the two attributes under one deadline, then unlocks the
// returned item if it is locked. Unlocking runs under its own limits from Options, not this
// deadline.
Result<std::optional<Item>> Store::find(const Entry& entry, bool with_secret) {
  if (!named(entry)) {
    return pendrake::Err{detail::missing_entry_name()};
  }
  SecretService* const service = m_handle->service.get();
  const auto attributes = attributes_of(entry);
  // Unlocking is left out of the search: libsecret's prompt wait cannot be bounded.
  const auto flags = with_secret ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE;
  glib::GErrorPtr error;
  glib::GObjectListPtr found;
  {
    const Deadline deadline(m_options.call_timeout);
    found.reset(secret_service_search_sync(service, &entry_schema(), attributes.get(), flags,
                                           deadline.cancellable(), out_ptr(error)));
    // The error, not a null list, decides failure: a null list with no error means nothing matched
    // and yields an empty optional.
    if (error) {
      return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
    }
  }
  if (!found) {
    return std::optional<Item>{};
  }
  // Without SECRET_SEARCH_ALL the list holds one item, an unlocked one when there is any.
  glib::GRef<SecretItem> item = glib::retain(SECRET_ITEM(found->data));
  // A locked result goes through detail::unlock. An Err from it is passed on. false, meaning the
  // item stayed locked because prompts were off or dismissed, becomes locked_item.
  if (secret_item_get_locked(item.get())) {
    const auto unlocked =
        detail::unlock(service, g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())), m_options);
    if (!unlocked) {
      return pendrake::Err{unlocked.error()};
    }
    if (!*unlocked) {
      return pendrake::Err{detail::locked_item()};
    }
  }
  return std::optional<Item>(
      Item(std::make_unique<ItemHandle>(ItemHandle{std::move(item)}), m_options));
}

// Steps run in this order: validate, resolve the default collection alias, unlock it if needed,
// convert the bytes, create the item. Each D-Bus step has its own deadline.
Status Store::create(const Entry& entry, std::string_view label, std::string_view bytes) {
  if (!named(entry)) {
    return pendrake::Err{detail::missing_entry_name()};
  }
  SecretService* const service = m_handle->service.get();
  glib::GErrorPtr error;
  glib::GRef<SecretCollection> collection;
  {
    const Deadline deadline(m_options.call_timeout);
    collection.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                      SECRET_COLLECTION_NONE,
                                                      deadline.cancellable(), out_ptr(error)));
    if (error) {
      return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
    }
  }
  // Reached with no error when no collection holds the default alias.
  if (!collection) {
    return pendrake::Err{detail::no_default_collection()};
  }
  if (secret_collection_get_locked(collection.get())) {
    const auto unlocked = detail::unlock(
        service, g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())), m_options);
    if (!unlocked) {
      return pendrake::Err{unlocked.error()};
    }
    if (!*unlocked) {
      return pendrake::Err{detail::locked_collection()};
    }
  }
  const auto value = value_of(bytes);
  if (!value) {
    return pendrake::Err{detail::value_not_created()};
  }
  const auto attributes = attributes_of(entry);
  const std::string label_text(label);
  const Deadline deadline(m_options.call_timeout);
  // With SECRET_ITEM_CREATE_NONE an existing item with the same attributes is not replaced, so a
  // repeated create adds another item, and find then returns one of them.
  const glib::GRef<SecretItem> item(secret_item_create_sync(
      collection.get(), nullptr, attributes.get(), label_text.c_str(), value.get(),
      SECRET_ITEM_CREATE_NONE, deadline.cancellable(), out_ptr(error)));
  if (!item) {
    return pendrake::Err{from_gerror(error.get(), Step::use, deadline)};
  }
  return pendrake::Unit{};
}

}  // namespace pendrake::secret
