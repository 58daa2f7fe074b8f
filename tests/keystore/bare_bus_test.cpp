// A session bus without a Secret Service: nothing to activate, or a service
// that never answers. Both must end in an error, never a hang.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "keystore/keystore.hpp"
#include "platform/secret/secret_store.hpp"

namespace {

namespace ks = pendrake_lib::keystore;

template <class R>
std::string error_of(const R& result) {
  return result ? std::string("<success>") : result.error();
}

TEST(NoSecretService, EveryCommandCannotAccessTheStore) {
  const std::string expected =
      "Couldn't access platform secure storage: The name org.freedesktop.secrets was not "
      "provided by any .service files";
  EXPECT_EQ(error_of(ks::load_api_key()), expected);
  EXPECT_EQ(error_of(ks::save_api_key("sk-ant-key")), expected);
  EXPECT_EQ(error_of(ks::delete_api_key()), expected);
}

// Owns the Secret Service's name on its own connection and drops every call.
class SilentService : public ::testing::Test {
 protected:
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  void SetUp() override {
    GError* error = nullptr;
    gchar* const address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr) << error->message;
    m_connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(m_connection, nullptr) << error->message;
    g_dbus_connection_add_filter(m_connection, drop_calls, nullptr, nullptr);
    GVariant* const reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    ASSERT_EQ(answer, 1u) << "could not become the primary owner";
  }

  void TearDown() override {
    if (m_connection != nullptr) {
      g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
      g_object_unref(m_connection);
    }
  }

  GDBusConnection* m_connection = nullptr;
};

TEST_F(SilentService, OpeningGivesUpAtTheDeadline) {
  pendrake::secret::Options options;
  options.call_timeout = std::chrono::milliseconds(300);
  const auto store = pendrake::secret::Store::open(options);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, pendrake::secret::ErrorKind::unavailable);
  EXPECT_EQ(store.error().message, "The Secret Service did not answer within 300 ms");
}

}  // namespace
