// A Secret Service that fails part-way through a call, played by a small fake on a private
// bus: it has no default collection, answers Unlock with something else, or leaves the bus
// while its unlock prompt is up. Each failure reaches the page as its own clear text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keystore/keystore.hpp"
#include "silent_name.hpp"
#include "support/scoped_env.hpp"

namespace pendrake::test {
namespace {

namespace ks = pendrake_lib::keystore;

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";

enum class Fault { no_default_collection, odd_unlock_reply, leaves_during_prompt };

void reply(GDBusConnection* connection, GDBusMessage* call, GVariant* body) {
  GDBusMessage* const message = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(message, body);
  g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(message);
}

void refuse(GDBusConnection* connection, GDBusMessage* call) {
  GDBusMessage* const message = g_dbus_message_new_method_error(
      call, "org.freedesktop.DBus.Error.UnknownMethod", "not in this fake");
  g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(message);
}

GVariant* service_properties() {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "Collections", g_variant_new_objv(nullptr, 0));
  return g_variant_new("(@a{sv})", g_variant_builder_end(&props));
}

GVariant* locked_item_properties() {
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", "pendrake");
  g_variant_builder_add(&attributes, "{ss}", "account", "anthropic_api_key");
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "Locked", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&props, "{sv}", "Label", g_variant_new_string("pendrake"));
  g_variant_builder_add(&props, "{sv}", "Attributes", g_variant_builder_end(&attributes));
  g_variant_builder_add(&props, "{sv}", "Created", g_variant_new_uint64(0));
  g_variant_builder_add(&props, "{sv}", "Modified", g_variant_new_uint64(0));
  return g_variant_new("(@a{sv})", g_variant_builder_end(&props));
}

// The service's side of the calls the key store makes, with one fault.
SilentName::Script fake_service(Fault fault) {
  return [fault](GDBusConnection* connection, GDBusMessage* call) {
    const std::string member = g_dbus_message_get_member(call);
    const std::string path = g_dbus_message_get_path(call);
    const gchar* const no_paths[] = {nullptr};
    const gchar* const item_paths[] = {kItemPath, nullptr};
    if (member == "GetAll") {
      return reply(connection, call,
                   path == kServicePath ? service_properties() : locked_item_properties());
    }
    if (member == "SearchItems") {
      // Nothing stored, or the key in a locked collection.
      const bool stored = fault != Fault::no_default_collection;
      return reply(connection, call,
                   g_variant_new("(^ao^ao)", no_paths, stored ? item_paths : no_paths));
    }
    if (member == "ReadAlias") return reply(connection, call, g_variant_new("(o)", "/"));
    if (member == "Unlock") {
      if (fault == Fault::odd_unlock_reply) {
        return reply(connection, call, g_variant_new("(s)", "unlocked, trust me"));
      }
      return reply(connection, call, g_variant_new("(^aoo)", no_paths, kPromptPath));
    }
    if (member == "Prompt" && fault == Fault::leaves_during_prompt) {
      reply(connection, call, g_variant_new("()"));
      return SilentName::leave(connection);
    }
    refuse(connection, call);
  };
}

template <class R>
std::string error_of(const R& result) {
  return result ? std::string("<success>") : result.error();
}

struct Case {
  const char* what;
  Fault fault;
  std::string save, load;  // what save_api_key and load_api_key answer
};

TEST(FailingSecretService, EachFailureHasItsText) {
  const std::vector<Case> cases = {
      {"no default collection", Fault::no_default_collection,
       "Couldn't access platform secure storage: The Secret Service has no default collection",
       "No matching entry found in secure storage"},
      // GDBus checks the reply against the interface before the store sees it.
      {"an unexpected reply to Unlock", Fault::odd_unlock_reply,
       "Platform secure storage failure: Method \u201cUnlock\u201d returned type \u201c(s)\u201d, "
       "but expected \u201c(aoo)\u201d",
       "Platform secure storage failure: Method \u201cUnlock\u201d returned type \u201c(s)\u201d, "
       "but expected \u201c(aoo)\u201d"},
      {"the service leaves the bus while its prompt is up", Fault::leaves_during_prompt,
       "Couldn't access platform secure storage: The Secret Service left the bus",
       "Couldn't access platform secure storage: The Secret Service left the bus"},
  };
  // A display to show prompts on, so the store follows them.
  const ScopedEnv display{{"DISPLAY", ":fake"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const SilentName service(kServiceName, fake_service(c.fault));
      ASSERT_TRUE(service.owned()) << service.problem();
      EXPECT_EQ(error_of(ks::save_api_key("sk-ant-key")), c.save);
    }
    {
      const SilentName service(kServiceName, fake_service(c.fault));
      ASSERT_TRUE(service.owned()) << service.problem();
      EXPECT_EQ(error_of(ks::load_api_key()), c.load);
    }
  }
}

}  // namespace
}  // namespace pendrake::test
