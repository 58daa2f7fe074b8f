#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "platform/shell/args.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/ipc_script.hpp"

namespace pendrake::test {
namespace {

using nlohmann::json;
using pendrake::shell::Bytes;
using pendrake::shell::ChannelRequest;
using pendrake::shell::command_from_channel_path;
using pendrake::shell::decode_channel_request;
using pendrake::shell::Headers;
using pendrake::shell::is_app_url;
using pendrake::shell::UnreadableBody;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

ChannelRequest request(std::string body, std::string content_type = "application/json") {
  Headers headers{{"pendrake-invoke-key", kToken}};
  if (!content_type.empty()) headers.emplace_back("content-type", std::move(content_type));
  return {"POST", "/__pendrake_ipc/compile_latex", "pendrake://localhost/index.html",
          std::move(headers), std::move(body)};
}

TEST(Channel, OnlyTheApplicationsOwnOriginCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"pendrake://localhost", true},
      {"pendrake://localhost/", true},
      {"pendrake://localhost/index.html", true},
      {"pendrake://localhost.evil/", false},
      {"pendrake://localhostx/index.html", false},
      {"pendrake://localhost@evil/", false},
      {"pendrake://other/index.html", false},
      {"https://localhost/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_url(url), expected) << url;
  EXPECT_FALSE(is_app_url(nullptr));
}

TEST(Channel, CommandNamesArePercentDecodedFromThePath) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/__pendrake_ipc/load_api_key", "load_api_key"},
      {"/__pendrake_ipc/plugin%3Afs%7Cread_text_file", "plugin:fs|read_text_file"},
      {"/__pendrake_ipc/compile_latex%20", "compile_latex "},
      {"/__pendrake_ipc/caf%C3%A9", "caf\xc3\xa9"},
      {"/__pendrake_ipc/", ""},
      {"/__pendrake_ipc/bad%zz", std::nullopt},
      {"/__pendrake_ipc/nul%00", std::nullopt},
      {"/index.html", std::nullopt},
      {"/__pendrake_ipcX/load_api_key", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(command_from_channel_path(path), expected) << path;
  }
}

TEST(Channel, EachLaunchHasItsOwnTokenInsideThePageScript) {
  const auto first = pendrake::shell::make_launch_token();
  const auto second = pendrake::shell::make_launch_token();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  const auto script = pendrake::shell::ipc_page_script(first);
  EXPECT_NE(script.find('"' + first + '"'), std::string::npos);
  EXPECT_NE(script.find("pendrake://localhost/__pendrake_ipc/"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
}

TEST(Channel, PayloadRules) {
  struct Case {
    const char* what;
    ChannelRequest request;
    std::variant<json, Bytes, UnreadableBody> payload;
  };
  const std::string bytes("\x00\xff{\"a\":1}", 8);
  const Case cases[] = {
      {"a JSON object", request(R"({"source":"x"})"), json{{"source", "x"}}},
      {"any JSON value as sent", request("[1,2]"), json::array({1, 2})},
      {"an empty body is no arguments", request(""), json::object()},
      {"an empty body without a type too", request("", ""), json::object()},
      {"a body that is not JSON", request("{not json"),
       UnreadableBody{"parse error at line 1, column 3: syntax error while parsing object key - "
                      "invalid literal; expected string literal"}},
      {"a number no double holds", request(R"({"source":1e99999})"),
       UnreadableBody{"number overflow parsing '1e99999'"}},
      {"invalid UTF-8 in a string", request("\"\xff\""),
       UnreadableBody{"parse error at line 1, column 2: syntax error while parsing value - "
                      "invalid string: ill-formed UTF-8 byte"}},
      {"raw bytes, untouched", request(bytes, "application/octet-stream"),
       Bytes(bytes.begin(), bytes.end())},
      {"raw with parameters", request("{}", "application/octet-stream; x=y"), Bytes{'{', '}'}},
      {"an empty raw body stays raw", request("", "application/octet-stream"), Bytes{}},
  };
  for (const auto& c : cases) {
    const auto call = decode_channel_request(c.request, kToken);
    ASSERT_TRUE(call) << c.what;
    EXPECT_EQ(call->name, "compile_latex") << c.what;
    EXPECT_EQ(call->payload, c.payload) << c.what;
    EXPECT_FALSE(call->responder.answered()) << c.what;
  }
}

TEST(Channel, ABodyThatDoesNotParseIsReportedAsSuch) {
  const std::string prefix =
      "invalid args `source` for command `compile_latex`: invalid JSON body: ";
  const std::pair<const char*, std::string> cases[] = {
      // What a page that sends a lone surrogate as an escape would get.
      {R"({"source":"a\ud800b"})",
       "parse error at line 1, column 19: syntax error while parsing value - invalid string: "
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"({"source":"x")",
       "parse error at line 1, column 14: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"{\"source\":\"caf\xe9\"}",
       "parse error at line 1, column 16: syntax error while "
       "parsing value - invalid string: ill-formed UTF-8 byte"},
  };
  for (const auto& [body, reason] : cases) {
    const auto call = decode_channel_request(request(body), kToken);
    ASSERT_TRUE(call) << body;
    const auto decoded = pendrake::shell::decode_string_arg(*call, "source");
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error(), prefix + reason) << body;
  }

  // The text the parser last read stays out of the answer: it may be a document or a key.
  const std::string secret = "sk-ant-very-secret-key";
  const auto call = decode_channel_request(request(R"({"key":")" + secret + "\x01\"}"), kToken);
  ASSERT_TRUE(call);
  const auto decoded = pendrake::shell::decode_string_arg(*call, "key");
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().find("invalid JSON body: parse error"), std::string::npos)
      << decoded.error();
  EXPECT_EQ(decoded.error().find(secret), std::string::npos) << decoded.error();
  EXPECT_EQ(decoded.error().find("last read"), std::string::npos) << decoded.error();
}

TEST(Channel, TheCallKeepsTheRequestsHeaders) {
  auto with_path = request("{}");
  with_path.headers.emplace_back("path", "%2Ftmp%2Fa.tex");
  const auto call = decode_channel_request(with_path, kToken);
  ASSERT_TRUE(call);
  ASSERT_NE(call->header("path"), nullptr);
  EXPECT_EQ(*call->header("path"), "%2Ftmp%2Fa.tex");
  EXPECT_EQ(*call->header("content-type"), "application/json");
}

TEST(Channel, UnattributableRequestsAreDropped) {
  const auto changed = [](auto change) {
    auto r = request("{}");
    change(r);
    return r;
  };
  const std::pair<const char*, ChannelRequest> cases[] = {
      {"no token", changed([](ChannelRequest& r) { r.headers.erase(r.headers.begin()); })},
      {"a wrong token",
       changed([](ChannelRequest& r) { r.headers.front().second = std::string(32, '0'); })},
      {"an empty token", changed([](ChannelRequest& r) { r.headers.front().second.clear(); })},
      {"the right token after a wrong one", changed([](ChannelRequest& r) {
         r.headers.insert(r.headers.begin(), {"pendrake-invoke-key", "wrong"});
       })},
      {"a page of another origin",
       changed([](ChannelRequest& r) { r.page_url = "https://example.com/"; })},
      {"a page without an address", changed([](ChannelRequest& r) { r.page_url.clear(); })},
      {"a path that names no command",
       changed([](ChannelRequest& r) { r.path = "/__pendrake_ipc/bad%zz"; })},
      {"a path off the channel", changed([](ChannelRequest& r) { r.path = "/index.html"; })},
      {"not a POST", changed([](ChannelRequest& r) { r.method = "GET"; })},
  };
  for (const auto& [what, r] : cases) EXPECT_FALSE(decode_channel_request(r, kToken)) << what;
  EXPECT_FALSE(decode_channel_request(request("{}"), "another token"));
}

}  // namespace
}  // namespace pendrake::test
