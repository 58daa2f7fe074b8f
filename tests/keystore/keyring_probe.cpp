#include "keyring_probe.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>

#include "platform/secret/owners.hpp"

namespace pendrake::test {
namespace {

using pendrake::out_ptr;
namespace glib = pendrake::glib;
using pendrake::glib::GHashTablePtr;
using pendrake::glib::GObjectListPtr;
using pendrake::glib::GRef;
using pendrake::secret::SecretValuePtr;

const SecretSchema kSchema = {"probe.Key",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

GHashTablePtr key_attributes() {
  GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>("pendrake"));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>("anthropic_api_key"));
  return table;
}

glib::GRef<SecretService> service() {
  glib::GErrorPtr error;
  glib::GRef<SecretService> service(secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, out_ptr(error)));
  if (!service) {
    ADD_FAILURE() << "probe: no Secret Service: " << (error ? error.get()->message : "?");
  }
  return service;
}

glib::GRef<SecretCollection> default_collection(SecretService* service) {
  glib::GErrorPtr error;
  glib::GRef<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, out_ptr(error)));
  if (!collection) {
    ADD_FAILURE() << "probe: no default collection";
  }
  return collection;
}

}  // namespace

std::vector<StoredItem> key_items() {
  std::vector<StoredItem> result;
  const auto svc = service();
  if (!svc) return result;
  const auto attributes = key_attributes();
  glib::GErrorPtr error;
  const GObjectListPtr items(secret_service_search_sync(
      svc.get(), &kSchema, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      out_ptr(error)));
  EXPECT_FALSE(error) << "probe search: " << error.get()->message;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* const item = SECRET_ITEM(node->data);
    StoredItem stored;
    const glib::GCharsPtr label(secret_item_get_label(item));
    stored.label = label != nullptr ? label.get() : "";
    const GHashTablePtr attrs(secret_item_get_attributes(item));
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attrs.get());
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    stored.locked = secret_item_get_locked(item);
    if (const SecretValuePtr secret{secret_item_get_secret(item)}) {
      gsize length = 0;
      const gchar* const bytes = secret_value_get(secret.get(), &length);
      stored.secret = std::string(bytes, length);
    }
    result.push_back(std::move(stored));
  }
  return result;
}

void store_raw(const std::string& bytes, const std::string& label) {
  const auto svc = service();
  if (!svc) return;
  const auto collection = default_collection(svc.get());
  if (!collection) return;
  const auto attributes = key_attributes();
  const SecretValuePtr value(secret_value_new(bytes.data(), bytes.size(), "text/plain"));
  glib::GErrorPtr error;
  const glib::GRef<SecretItem> item(
      secret_item_create_sync(collection.get(), nullptr, attributes.get(), label.c_str(),
                              value.get(), SECRET_ITEM_CREATE_NONE, nullptr, out_ptr(error)));
  ASSERT_TRUE(item) << "probe create: " << error.get()->message;
}

void store_with_secret_tool(const std::string& label, const std::string& secret) {
  const std::string command =
      "secret-tool store --label='" + label + "' service pendrake account anthropic_api_key";
  FILE* const pipe = popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  std::fwrite(secret.data(), 1, secret.size(), pipe);
  ASSERT_EQ(pclose(pipe), 0) << "secret-tool store failed";
}

void lock_default_collection() {
  const auto svc = service();
  if (!svc) return;
  const auto collection = default_collection(svc.get());
  if (!collection) return;
  GList one = {collection.get(), nullptr, nullptr};
  GObjectListPtr locked;
  glib::GErrorPtr error;
  const gint count =
      secret_service_lock_sync(svc.get(), &one, nullptr, out_ptr(locked), out_ptr(error));
  ASSERT_EQ(count, 1) << "probe lock: " << (error ? error.get()->message : "nothing locked");
}

// gnome-keyring's own call for unlocking with a password, no prompt involved.
void unlock_default_collection() {
  const auto svc = service();
  if (!svc) return;
  const auto collection = default_collection(svc.get());
  if (!collection) return;
  GDBusConnection* const bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(svc.get()));
  glib::GErrorPtr error;
  const glib::GVariantPtr opened(g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out_ptr(error)));
  ASSERT_NE(opened, nullptr) << "probe OpenSession: " << error.get()->message;
  glib::GVariantPtr ignored;
  const gchar* session = nullptr;
  g_variant_get(opened.get(), "(v&o)", static_cast<GVariant**>(out_ptr(ignored)), &session);
  const std::string session_path = session;
  const gchar* const path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  GVariant* const empty = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* const empty2 = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "\n", 1, 1);
  const glib::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o(o@ay@ays))", path, session_path.c_str(), empty, empty2, "text/plain"),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out_ptr(error)));
  ASSERT_NE(reply, nullptr) << "probe unlock: " << error.get()->message;
}

bool default_collection_locked() {
  const auto svc = service();
  if (!svc) return false;
  const auto collection = default_collection(svc.get());
  return collection && secret_collection_get_locked(collection.get());
}

}  // namespace pendrake::test
