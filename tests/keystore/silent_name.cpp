#include "silent_name.hpp"

namespace pendrake::test {
namespace {

namespace glib = pendrake::glib;
using pendrake::out_ptr;

GDBusMessage* run_script(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                         gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  (*static_cast<const SilentName::Script*>(data))(connection, message);
  // Returning nothing drops the call; the filter owns the message it was given.
  const glib::GRef<GDBusMessage> dropped(message);
  return nullptr;
}

SilentName::Script script_for(SilentName::Mode mode) {
  if (mode == SilentName::Mode::drop_calls) return [](GDBusConnection*, GDBusMessage*) {};
  return [](GDBusConnection* connection, GDBusMessage* call) {
    const glib::GRef<GDBusMessage> reply(g_dbus_message_new_method_reply(call));
    g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
  };
}

std::string message_of(const glib::GErrorPtr& error) {
  return error != nullptr ? error->message : "unknown error";
}

}  // namespace

SilentName::SilentName(const std::string& name, Mode mode) : SilentName(name, script_for(mode)) {}

SilentName::SilentName(const std::string& name, Script script) : m_script(std::move(script)) {
  glib::GErrorPtr error;
  const glib::GCharsPtr address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, out_ptr(error)));
  if (address == nullptr) {
    m_problem = message_of(error);
    return;
  }
  m_connection.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, out_ptr(error)));
  if (m_connection == nullptr) {
    m_problem = message_of(error);
    return;
  }
  g_dbus_connection_add_filter(m_connection.get(), run_script, &m_script, nullptr);
  constexpr guint32 do_not_queue = 4;
  const glib::GVariantPtr reply(g_dbus_connection_call_sync(
      m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out_ptr(error)));
  if (reply == nullptr) {
    m_problem = message_of(error);
    return;
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  m_owned = answer == 1;
  if (!m_owned) {
    m_problem = "not the primary owner of " + name;
  }
}

SilentName::~SilentName() {
  if (m_connection != nullptr) g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
}

void SilentName::leave(GDBusConnection* connection) {
  // Closing at once could drop replies still queued: close once they are written.
  g_dbus_connection_flush(
      connection, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
        g_dbus_connection_close(G_DBUS_CONNECTION(source), nullptr, nullptr, nullptr);
      },
      nullptr);
}

}  // namespace pendrake::test
