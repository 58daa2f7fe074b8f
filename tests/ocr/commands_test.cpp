// test_api_key and translate_handwriting against the loopback server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "environment.hpp"
#include "ocr/image_file.hpp"
#include "ocr/request_body.hpp"
#include "ocr/service.hpp"
#include "pki.hpp"
#include "platform/shell/plugins/fs_scope.hpp"
#include "test_server.hpp"

namespace pendrake::test {
namespace {

using namespace std::chrono_literals;
using pendrake_lib::ocr::OcrResult;
namespace detail = pendrake_lib::ocr::detail;

TlsServer::Handler scripted(Script script) {
  return [script = std::move(script)](const Recorded&, int) { return script; };
}

std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string head_of(int status, const char* reason, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\ncontent-length: " + std::to_string(length) + "\r\n\r\n";
}

const std::string kErrorJson =
    R"({"type":"error","error":{"type":"x","message":"invalid x-api-key"}})";

// ---- test_api_key ----

TEST(TestApiKey, Outcomes) {
  const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  const struct {
    const char* name;
    Script script;
    std::optional<std::string> error;  // nullopt: success
  } cases[] = {
      {"2xx with JSON", reply(200, "OK", R"({"id":"msg"})"), std::nullopt},
      {"2xx not JSON", reply(200, "OK", "not json at all"), std::nullopt},
      {"2xx empty", reply(204, "No Content", ""), std::nullopt},
      {"2xx body never completes", {{0ms, head_of(200, "OK", 100) + "{"}, {5s, ""}}, std::nullopt},
      {"401 with message", reply(401, "Unauthorized", kErrorJson),
       "HTTP 401 Unauthorized: invalid x-api-key"},
      {"502 HTML", reply(502, "Bad Gateway", html), "HTTP 502 Bad Gateway: Unknown API error"},
      {"529 with message", reply(529, "Overloaded", R"({"error":{"message":"Overloaded"}})"),
       "HTTP 529 <unknown status code>: Overloaded"},
      {"error is a string", reply(400, "Bad Request", R"({"error":"invalid"})"),
       "HTTP 400 Bad Request: Unknown API error"},
      {"message is a number", reply(403, "Forbidden", R"({"error":{"message":403}})"),
       "HTTP 403 Forbidden: Unknown API error"},
      {"failure body cut short",
       {{0ms, head_of(401, "Unauthorized", 200) + "{\"error\":"}},
       "HTTP 401 Unauthorized: Unknown API error"},
      {"redirect left unfollowed", reply(302, "Found", ""), "HTTP 302 Found: Unknown API error"},
  };
  for (const auto& c : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(c.script));
    auto settings = local(server.url());
    settings.body_limit = 500ms;
    const auto result = detail::test_api_key("sk-ant-key", settings);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    }
  }
}

TEST(TestApiKey, SendsTheSmallestRequestWithTheKeyTrimmed) {
  const std::pair<std::string, std::string> keys[] = {
      {"sk-ant-1\n", "sk-ant-1"},
      {" \t sk-ant-2 \r\n", "sk-ant-2"},
      {"\xE3\x80\x80sk-ant-3\xC2\xA0", "sk-ant-3"},
      {"  \n", ""},
      {"", ""},
  };
  for (const auto& [key, sent] : keys) {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
    const auto result = detail::test_api_key(key, local(server.url()));
    EXPECT_TRUE(result) << result.error();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-api-key"), sent);
    const std::string body =
        R"({"max_tokens":1,"messages":[{"content":"hi","role":"user"}],"model":"claude-haiku-4-5"})";
    EXPECT_EQ(requests[0].raw, pendrake::test::messages_request(sent, server.port(), body));
  }
}

TEST(TestApiKey, NetworkFailures) {
  {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
    const auto result = detail::test_api_key("sk\nant", local(server.url()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Network error: builder error");
    EXPECT_EQ(server.connections(), 0);
  }
  {
    const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/v1/messages";
    const auto result = detail::test_api_key("sk-ant", local(url));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Network error: error sending request for url (" + url + ")");
    EXPECT_EQ(result.error().find("sk-ant"), std::string::npos);
  }
}

// ---- translate_handwriting ----

// Every path readable as given, as if the user had picked each one.
const pendrake_lib::ocr::ImageAccess kAnyPath =
    [](const std::string& path) -> pendrake::Result<std::string> { return path; };

class Translate : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string image =
      write_file(dir, "formula.png", std::string("\x89PNG\r\n\x1a\n\0\1", 10));
};

TEST_F(Translate, Outcomes) {
  const auto ok_with = [](const std::string& text_json) {
    return reply(200, "OK", R"({"content":[{"type":"text","text":)" + text_json + "}]}");
  };
  const struct {
    const char* name;
    Script script;
    OcrResult expected;
  } cases[] = {
      {"recognised", ok_with(R"("x^2 + 1")"), {true, "x^2 + 1", std::nullopt}},
      {"trimmed, inner breaks kept",
       ok_with(R"(" \n a = b\nc = d \t\n")"),
       {true, "a = b\nc = d", std::nullopt}},
      {"white space only", ok_with(R"(" \n\u3000 ")"), {true, "", std::nullopt}},
      {"empty content",
       reply(200, "OK", R"({"content":[]})"),
       {false, std::nullopt, "Unexpected response structure from API"}},
      {"block without text",
       reply(200, "OK", R"({"content":[{"type":"image"}]})"),
       {false, std::nullopt, "Unexpected response structure from API"}},
      {"text not a string",
       ok_with("42"),
       {false, std::nullopt, "Unexpected response structure from API"}},
      {"2xx not JSON",
       reply(200, "OK", "<html>"),
       {false, std::nullopt, "Failed to parse API response: error decoding response body"}},
      {"failure not JSON",
       reply(502, "Bad Gateway", "<html>"),
       {false, std::nullopt, "Failed to parse API response: error decoding response body"}},
      {"body cut short",
       {{0ms, head_of(200, "OK", 100) + "{\"content\":"}},
       {false, std::nullopt, "Failed to parse API response: error decoding response body"}},
      {"body past its limit",
       {{0ms, head_of(200, "OK", 3) + "{"}, {5s, "}  "}},
       {false, std::nullopt, "Failed to parse API response: error decoding response body"}},
      {"401 with message",
       reply(401, "Unauthorized", kErrorJson),
       {false, std::nullopt, "Anthropic API error 401 Unauthorized: invalid x-api-key"}},
      {"413 JSON without message",
       reply(413, "Payload Too Large", R"({"error":"big"})"),
       {false, std::nullopt, "Anthropic API error 413 Payload Too Large: Unknown API error"}},
      {"529 with message",
       reply(529, "Overloaded", R"({"error":{"message":"Overloaded"}})"),
       {false, std::nullopt, "Anthropic API error 529 <unknown status code>: Overloaded"}},
  };
  for (const auto& c : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(c.script));
    auto settings = local(server.url());
    settings.body_limit = 500ms;
    const OcrResult got = detail::translate_handwriting(image, "sk-ant", kAnyPath, settings);
    EXPECT_EQ(got.to_json(), c.expected.to_json()) << c.name;
  }
}

TEST_F(Translate, SendsTheImageAndPromptWithTheKeyUnchanged) {
  TlsServer server(pki().cert("server"), pki().key("server"),
                   scripted(reply(200, "OK", R"({"content":[{"text":"x"}]})")));
  const auto got = detail::translate_handwriting(image, " sk-ant ", kAnyPath, local(server.url()));
  EXPECT_TRUE(got.success) << got.to_json();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string body =
      R"({"max_tokens":2048,"messages":[{"content":[{"source":{"data":"iVBORw0KGgoAAQ==",)"
      R"("media_type":"image/png","type":"base64"},"type":"image"},{"text":"Convert this )"
      R"(handwritten mathematical equation or expression to LaTeX. Return ONLY the LaTeX )"
      "markup \xE2\x80\x94 no explanation, no markdown code fences, no surrounding text. If "
      R"(there are multiple equations, separate them with a newline.","type":"text"}],)"
      R"("role":"user"}],"model":"claude-haiku-4-5"})";
  EXPECT_EQ(requests[0].raw, pendrake::test::messages_request(" sk-ant ", server.port(), body));
}

TEST_F(Translate, MediaTypeFromTheNameAlone) {
  const std::string png_bytes("\x89PNG\r\n\x1a\n", 8);
  const std::pair<std::string, std::string> cases[] = {
      {"a.PNG", "image/png"},   {"a.png", "image/png"},  {"a.WebP", "image/webp"},
      {"a.gif", "image/gif"},   {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},
      {"a.heic", "image/jpeg"}, {"x.", "image/jpeg"},    {"nodot", "image/jpeg"},
      {".png", "image/jpeg"},
  };
  for (const auto& [name, type] : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"),
                     scripted(reply(200, "OK", R"({"content":[{"text":"x"}]})")));
    const auto path = write_file(dir, name, png_bytes);
    ASSERT_TRUE(detail::translate_handwriting(path, "k", kAnyPath, local(server.url())).success)
        << name;
    const auto sent = nlohmann::json::parse(server.requests().at(0).body);
    const auto& source = sent["messages"][0]["content"][0]["source"];
    EXPECT_EQ(source["media_type"], type) << name;
    EXPECT_EQ(source["data"], "iVBORw0KGgo=") << name;  // the bytes unchanged, whatever the name
  }
}

TEST_F(Translate, EmptyFileIsSentWithEmptyData) {
  TlsServer server(pki().cert("server"), pki().key("server"),
                   scripted(reply(400, "Bad Request", kErrorJson)));
  const auto path = write_file(dir, "empty.png", "");
  const auto got = detail::translate_handwriting(path, "k", kAnyPath, local(server.url()));
  EXPECT_EQ(got.error, "Anthropic API error 400 Bad Request: invalid x-api-key");
  const auto sent = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(sent["messages"][0]["content"][0]["source"]["data"], "");
}

TEST_F(Translate, UnreadableImageSendsNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing.png"), "Failed to read image: No such file or directory (os error 2)"},
      {dir.path(), "Failed to read image: Is a directory (os error 21)"},
      {dir.path() + "/", "Failed to read image: Is a directory (os error 21)"},
      {image + "/x.png", "Failed to read image: Not a directory (os error 20)"},
      {std::string("a\0b.png", 7), "Failed to read image: Invalid argument (os error 22)"},
  };
  for (const auto& [path, error] : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
    const auto got = detail::translate_handwriting(path, "k", kAnyPath, local(server.url()));
    EXPECT_EQ(got.to_json(), (OcrResult{false, std::nullopt, error}.to_json()));
    EXPECT_EQ(server.connections(), 0);
  }
}

TEST_F(Translate, NetworkFailures) {
  {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
    const auto got =
        detail::translate_handwriting(image, "sk-ant\n", kAnyPath, local(server.url()));
    EXPECT_EQ(got.error, "Network error: builder error");
    EXPECT_FALSE(got.latex);
    EXPECT_EQ(server.connections(), 0);
  }
  {
    TlsServer rogue(pki().cert("rogue"), pki().key("rogue"), scripted(reply(200, "OK", "")));
    const auto got = detail::translate_handwriting(image, "sk-ant", kAnyPath, local(rogue.url()));
    EXPECT_EQ(got.error, "Network error: error sending request for url (" + rogue.url() + ")");
  }
  {
    const std::string& url = kUnresolvableUrl;
    const auto got = detail::translate_handwriting(image, "sk-ant", kAnyPath, local(url));
    EXPECT_EQ(got.error, "Network error: error sending request for url (" + url + ")");
  }
  {
    TlsServer slow(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
      Script s = reply(200, "OK", R"({"content":[{"text":"x"}]})");
      s.front().wait = 5s;
      return s;
    });
    auto settings = local(slow.url());
    settings.head_limit = 300ms;
    const auto got = detail::translate_handwriting(image, "sk-ant", kAnyPath, settings);
    EXPECT_EQ(got.error, "Network error: error sending request for url (" + slow.url() + ")");
  }
}

TEST_F(Translate, NothingIsOpenedOrSentWithoutAccess) {
  const std::string cases[] = {image, dir.file("missing.png"), dir.path()};
  for (const auto& path : cases) {
    TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
    std::vector<std::string> asked;
    const pendrake_lib::ocr::ImageAccess refuse = [&](const std::string& p) {
      asked.push_back(p);
      return pendrake::Result<std::string>(pendrake::err("forbidden path: " + p));
    };
    // Even a key that could not be sent: the path is checked first.
    for (const char* key : {"sk-ant", "sk-ant\n"}) {
      const auto got = detail::translate_handwriting(path, key, refuse, local(server.url()));
      EXPECT_EQ(got.to_json(),
                (OcrResult{false, std::nullopt, "forbidden path: " + path}.to_json()));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{path, path}));
    EXPECT_EQ(server.connections(), 0) << path;
  }
}

// The picked image is read and sent as before; its neighbour is not.
TEST_F(Translate, AnImageInTheFileScopeIsSent) {
  pendrake::shell::FsScope files;
  const std::string picked = std::filesystem::canonical(image).string();
  ASSERT_TRUE(files.allow_file(picked));
  const std::string neighbour = write_file(dir, "neighbour.png", "other");
  const pendrake_lib::ocr::ImageAccess access = [&](const std::string& p) {
    return files.check(p);
  };
  TlsServer server(pki().cert("server"), pki().key("server"),
                   scripted(reply(200, "OK", R"({"content":[{"text":" x^2 "}]})")));
  const auto got = detail::translate_handwriting(picked, "k", access, local(server.url()));
  EXPECT_EQ(got.to_json(), (OcrResult{true, "x^2", std::nullopt}.to_json()));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = nlohmann::json::parse(server.requests()[0].body);
  EXPECT_EQ(sent["messages"][0]["content"][0]["source"]["data"], "iVBORw0KGgoAAQ==");

  const auto refused = detail::translate_handwriting(neighbour, "k", access, local(server.url()));
  EXPECT_EQ(refused.error, "forbidden path: " + neighbour);
  EXPECT_EQ(server.connections(), 1);
}

// The file read is the one access names; the media type still comes from the name as given.
TEST_F(Translate, ReadsThePathThatAccessGives) {
  TlsServer server(pki().cert("server"), pki().key("server"),
                   scripted(reply(200, "OK", R"({"content":[{"text":"x"}]})")));
  const pendrake_lib::ocr::ImageAccess to_image =
      [&](const std::string&) -> pendrake::Result<std::string> { return image; };
  const auto got =
      detail::translate_handwriting("/picked/as.gif", "k", to_image, local(server.url()));
  ASSERT_TRUE(got.success) << got.to_json();
  const auto sent = nlohmann::json::parse(server.requests().at(0).body);
  const auto& source = sent["messages"][0]["content"][0]["source"];
  EXPECT_EQ(source["media_type"], "image/gif");
  EXPECT_EQ(source["data"], "iVBORw0KGgoAAQ==");
}

TEST_F(Translate, AnImageOverTheLimitIsRefusedAndNothingSent) {
  // Sparse: no disk space, and nothing to read before the refusal.
  const std::string big = dir.file("huge.png");
  std::ofstream(big).close();
  std::filesystem::resize_file(big, pendrake_lib::ocr::kImageLimit + 1);
  TlsServer server(pki().cert("server"), pki().key("server"), scripted(reply(200, "OK", "")));
  const auto got = detail::translate_handwriting(big, "k", kAnyPath, local(server.url()));
  EXPECT_EQ(got.error,
            "Failed to read image: the file is 33554433 bytes (32.0 MiB), more than "
            "the limit of 33554432 bytes (32.0 MiB)");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(Translate, ARedirectAwayFromHttpsSendsNothingThere) {
  PlainListener plain;
  TlsServer server(pki().cert("server"), pki().key("server"), [&](const Recorded&, int) {
    return reply(307, "Temporary Redirect", "", {"location: " + plain.url()});
  });
  const auto got = detail::translate_handwriting(image, "sk-ant", kAnyPath, local(server.url()));
  EXPECT_EQ(got.error, "Network error: error following redirect for url (" + server.url() +
                           "): it leads to " + plain.url() + ", which is not https");
  EXPECT_EQ(plain.connections(), 0);
}

}  // namespace
}  // namespace pendrake::test
