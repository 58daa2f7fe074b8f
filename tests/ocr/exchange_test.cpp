// The HTTP client layer against loopback peers.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "environment.hpp"
#include "pki.hpp"
#include "platform/glib/owners.hpp"
#include "platform/http/http.hpp"
#include "support/preconditions.hpp"
#include "test_server.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake;
using namespace std::chrono_literals;

http::Request sample_request(std::string key = "sk-test", std::string body = R"({"a":1})") {
  http::Request r;
  r.headers = {{"x-api-key", std::move(key), true},
               {"anthropic-version", "2023-06-01"},
               {"content-type", "application/json"}};
  r.body = std::move(body);
  return r;
}

TlsServer::Handler always(int status, std::string reason, std::string body) {
  return [=](const Recorded&, int) { return reply(status, reason, body); };
}

std::string sending_error(const std::string& url) {
  return "error sending request for url (" + url + ")";
}

// ---- what goes on the wire ----

TEST(Wire, HeadersInOrderAndNothingElse) {
  TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
  auto result = http::post(sample_request(), local(server.url()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status(), 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw,
            pendrake::test::messages_request("sk-test", server.port(), R"({"a":1})"));
  // HTTP/2 is never offered.
  EXPECT_EQ(server.alpn_offered(), std::string("\x08http/1.1"));
}

TEST(Wire, LargeBodyWithoutExpectContinue) {
  TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
  const std::string big(3 * 1024 * 1024, 'x');
  ASSERT_TRUE(http::post(sample_request("k", big), local(server.url())));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("expect"));
  EXPECT_EQ(requests[0].header("content-length"), std::to_string(big.size()));
  EXPECT_EQ(requests[0].body, big);
}

TEST(Wire, KeyValuesThatAHeaderCanCarry) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9-\xE2\x82\xAC", "x-api-key: caf\xC3\xA9-\xE2\x82\xAC\r\n"},  // raw UTF-8
      {"a\tb", "x-api-key: a\tb\r\n"},                                          // tab is allowed
      {"", "x-api-key:"},                                                       // sent, empty
  };
  for (const auto& [key, line] : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
    ASSERT_TRUE(http::post(sample_request(key), local(server.url())));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].raw.find("\r\n" + line), std::string::npos) << requests[0].raw;
    EXPECT_EQ(requests[0].header("x-api-key"), key);
    EXPECT_EQ(requests[0].headers.front().first, "x-api-key");
  }
}

TEST(Wire, RepliesAreNeverDecompressed) {
  const std::string compressed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00", 12);
  TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded&, int) {
    return reply(200, "OK", compressed, {"content-encoding: gzip"});
  });
  auto result = http::post(sample_request(), local(server.url()));
  ASSERT_TRUE(result);
  const auto body = result->read_body();
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, compressed);
  EXPECT_FALSE(server.requests().at(0).has_header("accept-encoding"));
}

TEST(Wire, ChunkedBodyIsReassembled) {
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
    return Script{{0ms, "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n"},
                  {50ms, "3\r\n:1}\r\n0\r\n\r\n"}};
  });
  auto result = http::post(sample_request(), local(server.url()));
  ASSERT_TRUE(result);
  const auto json = result->read_json();
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ((*json)["a"], 1);
}

// ---- failures ----

TEST(Failure, KeyWithControlBytesSendsNothing) {
  using namespace std::string_literals;
  for (const std::string& key :
       {"sk\n"s, "sk\r"s, "s\0k"s, "\x01"s, "a\x1f"s, "a\x7f"s, "\x08"s, "line\nbreak"s}) {
    TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
    const auto result = http::post(sample_request(key), local(server.url()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "builder error");
    EXPECT_EQ(server.connections(), 0);
  }
}

TEST(Failure, SendingFailuresNameTheUrlOnly) {
  TlsServer rogue(pki().cert("rogue"), pki().key("rogue"), always(200, "OK", "{}"));
  TlsServer wrong_host(pki().cert("wronghost"), pki().key("wronghost"), always(200, "OK", "{}"));
  TlsServer hang_up(pki().cert("server"), pki().key("server"),
                    [](const Recorded&, int) { return Script{}; });
  TlsServer garbage(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
    return Script{{0ms, "SSH-2.0-nonsense\r\n\r\n"}};
  });
  const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/v1/messages";
  const std::string unresolvable = kUnresolvableUrl;
  using Cause = http::Error::Cause;
  const std::pair<std::string, Cause> cases[] = {
      {rogue.url(), Cause::untrusted_certificate},
      {wrong_host.url(), Cause::wrong_host_name},
      {hang_up.url(), Cause::unknown},
      {garbage.url(), Cause::unknown},
      {refused, Cause::refused},
      {unresolvable, Cause::unresolvable},
  };
  for (const auto& [url, cause] : cases) {
    const auto result = http::post(sample_request(), local(url));
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().text(), sending_error(url));
    // The text hides the cause; the value keeps it.
    EXPECT_EQ(result.error().kind, http::Error::Kind::sending) << url;
    EXPECT_EQ(result.error().url, url);
    EXPECT_EQ(result.error().cause, cause) << result.error();
    EXPECT_NE(result.error().curl_code, 0) << url;
  }
  // The untrusted peers never saw a request.
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_TRUE(wrong_host.requests().empty());
}

TEST(Failure, TheSystemRootsDoNotTrustTheTestCa) {
  TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
  http::Settings settings = local(server.url());
  settings.ca_file.clear();
  const auto result = http::post(sample_request(), settings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), sending_error(server.url()));
  EXPECT_EQ(result.error().cause, http::Error::Cause::untrusted_certificate);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Failure, BodyCutShortOrNotJson) {
  const std::pair<Script, bool> cases[] = {
      {Script{{0ms, "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{\"a\":"}}, false},
      {reply(200, "OK", "<html>no</html>"), false},
      {reply(200, "OK", ""), false},
      {reply(200, "OK", "{\"a\":1} trailing"), false},
      {reply(200, "OK", " {\"a\":1}\n"), true},
  };
  for (const auto& [script, parses] : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"),
                     [&](const Recorded&, int) { return script; });
    auto result = http::post(sample_request(), local(server.url()));
    ASSERT_TRUE(result);
    const auto json = result->read_json();
    EXPECT_EQ(bool(json), parses);
    if (!json) {
      EXPECT_EQ(json.error().text(), "error decoding response body");
    }
  }
}

// ---- redirects ----

// /hop/N redirects to /hop/N+1 until N reaches `last`, which answers 200.
TlsServer::Handler hops(int last, int status = 307) {
  return [=](const Recorded& r, int) {
    const int n = std::stoi(r.target.substr(5));
    if (n >= last) return reply(200, "OK", "{}");
    return reply(status, "Redirect", "", {"location: /hop/" + std::to_string(n + 1)});
  };
}

TEST(Redirects, TenAreFollowedTheEleventhFails) {
  {
    TlsServer server(pki().cert("server"), pki().key("server"), hops(10));
    auto result = http::post(sample_request(), local(server.url("/hop/0")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status(), 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 11u);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "POST");  // 307 keeps the method and the body
      EXPECT_EQ(r.body, R"({"a":1})");
    }
  }
  {
    TlsServer server(pki().cert("server"), pki().key("server"), hops(11));
    const auto result = http::post(sample_request(), local(server.url("/hop/0")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "error following redirect for url (" + server.url("/hop/10") + ")");
    EXPECT_EQ(server.requests().size(), 11u);
  }
}

TEST(Redirects, SeeOtherTurnsIntoAGetWithoutBody) {
  TlsServer server(pki().cert("server"), pki().key("server"), hops(1, 303));
  ASSERT_TRUE(http::post(sample_request(), local(server.url("/hop/0"))));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].raw,
            "GET /hop/1 HTTP/1.1\r\n"
            "x-api-key: sk-test\r\n"
            "anthropic-version: 2023-06-01\r\n"
            "accept: */*\r\n"
            "host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\n\r\n");
}

TEST(Redirects, TheKeyStaysWithItsOrigin) {
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded& r, int) {
    if (r.target == "/v1/messages") {
      return reply(307, "Temporary Redirect", "",
                   {"location: https://localhost:" + r.header("host").substr(10) + "/moved"});
    }
    return reply(200, "OK", "{}");
  });
  ASSERT_TRUE(http::post(sample_request(), local(server.url())));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-test");
  EXPECT_EQ(requests[1].target, "/moved");
  EXPECT_FALSE(requests[1].has_header("x-api-key"));
  EXPECT_EQ(requests[1].header("anthropic-version"), "2023-06-01");
}

TEST(Redirects, WithoutUsableLocationTheRedirectIsTheReply) {
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {"location: ftp://127.0.0.1/x"}}) {
    TlsServer server(pki().cert("server"), pki().key("server"),
                     [&](const Recorded&, int) { return reply(302, "Found", "{}", headers); });
    auto result = http::post(sample_request(), local(server.url()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status(), 302);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(Redirects, LeavingHttpsIsRefusedAndNothingGoesThere) {
  PlainListener plain;
  const std::string insecure = plain.url("/stolen");
  for (const int status : {301, 302, 303, 307, 308}) {
    TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded&, int) {
      return reply(status, "Redirect", "", {"location: " + insecure});
    });
    const auto result = http::post(sample_request(), local(server.url()));
    ASSERT_FALSE(result) << status;
    EXPECT_EQ(result.error().kind, http::Error::Kind::insecure_redirect) << status;
    EXPECT_EQ(result.error().cause, http::Error::Cause::not_https) << status;
    EXPECT_EQ(result.error().text(), "error following redirect for url (" + server.url() +
                                         "): it leads to " + insecure + ", which is not https")
        << status;
    EXPECT_EQ(server.requests().size(), 1u) << status;
  }
  EXPECT_EQ(plain.connections(), 0);
}

TEST(Redirects, LeavingHttpsIsRefusedAfterAnyNumberOfHops) {
  PlainListener plain;
  TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded& r, int) {
    if (r.target == "/hop/0") return reply(307, "R", "", {"location: /hop/1"});
    return reply(307, "R", "", {"location: " + plain.url("/hop/2")});
  });
  const auto result = http::post(sample_request(), local(server.url("/hop/0")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, http::Error::Kind::insecure_redirect);
  EXPECT_EQ(result.error().url, server.url("/hop/1"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(plain.connections(), 0);
}

// The client speaks https only, whatever it is pointed at.
TEST(Endpoint, PlainHttpIsNeverContacted) {
  PlainListener plain;
  const auto result = http::post(sample_request(), local(plain.url()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "builder error");
  EXPECT_EQ(result.error().cause, http::Error::Cause::not_https);
  EXPECT_EQ(plain.connections(), 0);
}

// ---- time limits ----

http::Settings limited(const std::string& url, std::chrono::milliseconds head,
                       std::chrono::milliseconds body) {
  http::Settings s = local(url);
  s.head_limit = head;
  s.body_limit = body;
  return s;
}

TEST(TimeLimits, NoStatusInTimeIsASendingError) {
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
    Script s = reply(200, "OK", "{}");
    s.front().wait = 5s;
    return s;
  });
  const auto result = http::post(sample_request(), limited(server.url(), 300ms, 30s));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), sending_error(server.url()));
  EXPECT_EQ(result.error().cause, http::Error::Cause::time_limit);
}

TEST(TimeLimits, TheHeadLimitCoversEveryRedirect) {
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded& r, int) {
    Script s =
        r.target == "/hop/0" ? reply(307, "R", "", {"location: /hop/1"}) : reply(200, "OK", "{}");
    s.front().wait = 400ms;
    return s;
  });
  const auto result = http::post(sample_request(), limited(server.url("/hop/0"), 600ms, 30s));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), sending_error(server.url("/hop/1")));
  EXPECT_EQ(result.error().cause, http::Error::Cause::time_limit);
}

TEST(TimeLimits, TheBodyHasItsOwnLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 8\r\n\r\n";
  // Headers and body each arrive within their own limit, although together they take longer
  // than either: the limits are two phases, not one total.
  {
    TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded&, int) {
      return Script{{700ms, head}, {700ms, R"({"a":1})"}, {0ms, " "}};
    });
    auto result = http::post(sample_request(), limited(server.url(), 1200ms, 1200ms));
    ASSERT_TRUE(result) << result.error();
    const auto json = result->read_json();
    ASSERT_TRUE(json) << json.error();
  }
  // A body that stalls past its limit.
  {
    TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded&, int) {
      return Script{{0ms, head + "{\"a\""}, {5s, ":1} "}};
    });
    auto result = http::post(sample_request(), limited(server.url(), 30s, 300ms));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status(), 200);
    const auto body = result->read_body();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text(), "error decoding response body");
    EXPECT_EQ(body.error().cause, http::Error::Cause::time_limit);
  }
}

// ---- proxies ----

struct ProxyCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> env;  // "@proxy" and "@dead" are replaced
  bool via_proxy;
};

class Proxies : public ::testing::Test {
 protected:
  void TearDown() override { set_system_proxy("none", "", 0, {}); }

  static void set_system_proxy(const char* mode, const char* host, int port,
                               std::vector<const char*> ignore) {
    const glib::GRef<GSettings> settings(g_settings_new("org.gnome.system.proxy"));
    const glib::GRef<GSettings> https(g_settings_get_child(settings.get(), "https"));
    ignore.push_back(nullptr);
    g_settings_set_strv(settings.get(), "ignore-hosts", ignore.data());
    g_settings_set_string(https.get(), "host", host);
    g_settings_set_int(https.get(), "port", port);
    g_settings_set_string(settings.get(), "mode", mode);
  }

  static bool have_system_schema() {
    return glib::GSettingsSchemaPtr(g_settings_schema_source_lookup(
               g_settings_schema_source_get_default(), "org.gnome.system.proxy", TRUE)) != nullptr;
  }

  void run(const ProxyCase& c) {
    TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
    ConnectProxy proxy;
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : c.env) {
      values.emplace_back(name, value == "@proxy" ? proxy.url() : value == "@dead" ? dead : value);
    }
    std::vector<std::unique_ptr<ScopedEnv>> scopes;
    for (const auto& [name, value] : values) {
      scopes.push_back(std::make_unique<ScopedEnv>(
          std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
              {name.c_str(), value}}));
    }
    const auto result = http::post(sample_request(), local(server.url()));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
    const auto tunnels = proxy.requests();
    if (c.via_proxy) {
      ASSERT_EQ(tunnels.size(), 1u) << c.name;
      const std::string target = "127.0.0.1:" + std::to_string(server.port());
      EXPECT_TRUE(tunnels[0].starts_with("CONNECT " + target + " HTTP/1.1\r\n")) << tunnels[0];
      EXPECT_EQ(tunnels[0].find("sk-test"), std::string::npos);  // the key stays in the tunnel
    } else {
      EXPECT_TRUE(tunnels.empty()) << c.name;
    }
  }
};

TEST_F(Proxies, EnvironmentOrderAndExclusions) {
  const ProxyCase cases[] = {
      {"none", {}, false},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "@proxy"}}, true},
      {"https_proxy", {{"https_proxy", "@proxy"}}, true},
      {"HTTPS_PROXY before https_proxy",
       {{"HTTPS_PROXY", "@proxy"}, {"https_proxy", "@dead"}},
       true},
      {"ALL_PROXY", {{"ALL_PROXY", "@proxy"}}, true},
      {"all_proxy", {{"all_proxy", "@proxy"}}, true},
      {"HTTPS_PROXY before ALL_PROXY", {{"HTTPS_PROXY", "@proxy"}, {"ALL_PROXY", "@dead"}}, true},
      {"plain http_proxy is not for HTTPS", {{"http_proxy", "@dead"}}, false},
      {"NO_PROXY bypass", {{"HTTPS_PROXY", "@dead"}, {"NO_PROXY", "localhost,127.0.0.1"}}, false},
      {"no_proxy bypass", {{"ALL_PROXY", "@dead"}, {"no_proxy", "127.0.0.0/8"}}, false},
      {"NO_PROXY for other hosts", {{"HTTPS_PROXY", "@proxy"}, {"NO_PROXY", "example.org"}}, true},
  };
  for (const auto& c : cases) run(c);
}

TEST_F(Proxies, AProxyThatCannotBeReachedFailsTheSend) {
  TlsServer server(pki().cert("server"), pki().key("server"), always(200, "OK", "{}"));
  const ScopedEnv env{{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(closed_port())}};
  const auto result = http::post(sample_request(), local(server.url()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), sending_error(server.url()));
  EXPECT_EQ(result.error().cause, http::Error::Cause::refused);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Proxies, DesktopSettingComesBetweenTheVariables) {
  PENDRAKE_REQUIRE(have_system_schema(), "org.gnome.system.proxy schema not installed");
  ConnectProxy desktop;
  set_system_proxy("manual", "127.0.0.1", desktop.port(), {});
  // Only the desktop setting.
  run({"system", {}, false});
  EXPECT_EQ(desktop.requests().size(), 1u);
  // HTTPS_PROXY comes first, ALL_PROXY after the desktop.
  run({"HTTPS_PROXY before system", {{"HTTPS_PROXY", "@proxy"}}, true});
  run({"system before ALL_PROXY", {{"ALL_PROXY", "@dead"}}, false});
  EXPECT_EQ(desktop.requests().size(), 2u);
  // The desktop's own exclusions, and NO_PROXY over everything.
  set_system_proxy("manual", "127.0.0.1", desktop.port(), {"127.0.0.0/8"});
  run({"system ignore-hosts", {}, false});
  set_system_proxy("manual", "127.0.0.1", desktop.port(), {});
  run({"NO_PROXY over system", {{"NO_PROXY", "127.0.0.1"}}, false});
  EXPECT_EQ(desktop.requests().size(), 2u);
  // Switched off.
  set_system_proxy("none", "127.0.0.1", desktop.port(), {});
  run({"system off", {{"ALL_PROXY", "@proxy"}}, true});
  EXPECT_EQ(desktop.requests().size(), 2u);
}

}  // namespace
}  // namespace pendrake::test
