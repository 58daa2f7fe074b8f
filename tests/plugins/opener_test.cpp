// The URL opener's gate: only the scope's URLs reach the desktop's handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/plugins/opener_plugin.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::shell;

ScopeSet table_scope() {
  // The first braced list holds the allowed URL patterns and the second, empty one the deny
  // patterns.
  return {
      {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}},
      {}};
}

TEST(OpenerScope, WhichUrlsMayBeOpened) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/docs?q=1", true},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+44123456", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"pendrake://localhost/index.html", false},
      {"ftp://example.com/", false},
      {"smb://server/share", false},
      {"HTTPS://example.com", false},
      {"", false},
  };
  const auto scope = table_scope();
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_allowed(scope, url), allowed) << url;

  auto denying = table_scope();
  // The deny entry overrides the broader https allow for that host only.
  denying.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(url_allowed(denying, "https://blocked.example/x"));
  EXPECT_TRUE(url_allowed(denying, "https://fine.example/x"));
  // An empty ScopeSet allows no URL at all.
  EXPECT_FALSE(url_allowed(ScopeSet{}, "https://example.com"));
}

Answer handle_open(OpenerPlugin& plugin, nlohmann::json args, std::string command = "open_url") {
  Answer got;
  // The responder writes into a local by reference. That works only because the answer arrives
  // before handle returns, which the answered() check below asserts.
  Invoke call{"plugin:opener|" + command, std::move(args), {}, Responder([&](Answer answer) {
                got = std::move(answer);
              })};
  plugin.handle(command, call, Caller{"main", "main", "pendrake://localhost/", true});
  EXPECT_TRUE(call.responder.answered());
  return got;
}

TEST(OpenerPlugin, RefusesWithoutLaunching) {
  OpenerPlugin plugin(table_scope());
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {{{"url", 3}},
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `3`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    const auto answer = handle_open(plugin, c.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.body, nlohmann::json(c.error).dump());
  }
  // The URL fits the https pattern but does not parse, so it is refused with an "invalid URL "
  // message.
  const auto spaced = handle_open(plugin, {{"url", "https://exa mple.com/"}});
  EXPECT_FALSE(spaced.resolved);
  EXPECT_TRUE(nlohmann::json::parse(spaced.body).get<std::string>().starts_with("invalid URL "));

  // A default-constructed plug-in has no scope and so opens nothing.
  OpenerPlugin unscoped;  // no table reached it: opens nothing
  EXPECT_FALSE(handle_open(unscoped, {{"url", "https://example.com/"}}).resolved);

  // Revealing a path in its folder is refused too.
  const auto reveal = handle_open(plugin, {{"path", "/tmp"}}, "reveal_item_in_dir");
  EXPECT_FALSE(reveal.resolved);
}

TEST(OpenerPlugin, PageScriptGoesThroughTheShellChannel) {
  const std::string script = OpenerPlugin().page_script();
  // The script must call the shell's IPC global with the opener command name.
  EXPECT_NE(script.find("window.__PENDRAKE_IPC__"), std::string::npos);
  EXPECT_NE(script.find("'plugin:opener|open_url'"), std::string::npos);
}

}  // namespace
}  // namespace pendrake::test
