// The pure parts of the recognition commands: texts, media types, bodies, lookups.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "ocr/media_type.hpp"
#include "ocr/ocr.hpp"
#include "ocr/reply.hpp"
#include "ocr/request_body.hpp"
#include "ocr/text.hpp"
#include "platform/http/http.hpp"
#include "platform/http/proxy.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake_lib::ocr;

// The cases show that only leading and trailing characters are removed, that the set is Unicode
// White_Space rather than the ASCII spaces alone, and that inner white space survives untouched.
TEST(Trim, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  key\n", "key"},
      {"\t\r\n\v\f key \x0B", "key"},
      {"\xC2\x85\xC2\xA0key\xE1\x9A\x80", "key"},  // NEL, NBSP, OGHAM SPACE
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a b\xE2\x80\xA8\xE2\x80\xA9",
       "a b"},                                         // U+2000, U+200A, U+2028/9
      {"\xE2\x80\xAF\xE2\x81\x9Fk\xE3\x80\x80", "k"},  // U+202F, U+205F, U+3000
      {"inner \n kept", "inner \n kept"},
      {"\xE2\x80\x8B"
       "k\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "k\xE2\x80\x8B"},                   // ZWSP is not White_Space
      {"\xEF\xBB\xBFk", "\xEF\xBB\xBFk"},  // nor is the BOM
      {" \n\t", ""},
      {"", ""},
      {" \xFF"
       "k\x80 ",
       "\xFF"
       "k\x80"},  // invalid bytes stop trimming and are kept
      {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
  };
  // Streaming `c.in` after the check names the failing input, since the table has no labels of its
  // own.
  for (const auto& c : cases) EXPECT_EQ(pendrake::text::trim_white_space(c.in), c.out) << c.in;
}

// `to_lower` returns an optional string; the output may be longer than the input, because one
// upper-case letter can become a letter plus a combining mark.
TEST(Lower, IsFullUnicodeLowerCasing) {
  EXPECT_EQ(to_lower("PnG"), "png");
  EXPECT_EQ(to_lower("GIF"), "gif");  // never the dotless i of Turkish locales
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // İ becomes i + combining dot
  EXPECT_EQ(to_lower("\xE2\x84\xAA"), "k");      // KELVIN SIGN
  EXPECT_EQ(to_lower("\xC7\x85"), "\xC7\x86");   // title-case Dž
  // An invalid byte yields nullopt instead of being copied through, so callers must handle a
  // missing result.
  EXPECT_EQ(to_lower("\xFF"), std::nullopt);
}

// Only the last extension of the last non-empty path component counts, matched after lower-casing;
// a name that starts with its only dot, an unknown extension or undecodable bytes all fall back to
// image/jpeg.
TEST(MediaType, ComesFromTheFileNameAlone) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a.png", "image/png"},
      {"/tmp/a.PNG", "image/png"},
      {"a.WebP", "image/webp"},
      {"x.gif", "image/gif"},
      {"scan.jpg", "image/jpeg"},
      {"scan.JPEG", "image/jpeg"},
      {"photo.heic", "image/jpeg"},
      {"x.", "image/jpeg"},
      {"noextension", "image/jpeg"},
      {".png", "image/jpeg"},
      {"/dir/.png", "image/jpeg"},
      {"..png", "image/png"},
      {"dir.png/file", "image/jpeg"},
      {"dir/a.png/", "image/png"},
      {"a.tar.gif", "image/gif"},
      {"a.pn\xFF", "image/jpeg"},
      {"a.P\xE2\x84\xAA"
       "G",
       "image/jpeg"},
      {"", "image/jpeg"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for(path), type) << path;
}

// nlohmann::json keeps object keys sorted and `dump()` without an indent adds no white space,
// which gives this exact byte sequence.
TEST(RequestBody, KeyCheckBodyIsCompactAndSorted) {
  EXPECT_EQ(key_check_body(), R"({"max_tokens":1,"messages":[{"content":"hi","role":"user"}],)"
                              R"("model":"claude-haiku-4-5"})");
}

TEST(RequestBody, RecognitionBodyHasImageThenPrompt) {
  // Pinning the prompt's byte length makes any edit to its wording fail here first, before the
  // full body comparison below.
  EXPECT_EQ(std::string_view(kPrompt).size(), 228u);
  // The content array holds the image block before the text block, and each object's keys come out
  // sorted.
  EXPECT_EQ(recognition_body("image/png", "QUJD+/=="),
            R"({"max_tokens":2048,"messages":[{"content":[{"source":{"data":"QUJD+/==",)"
            R"("media_type":"image/png","type":"base64"},"type":"image"},{"text":")" +
                std::string(kPrompt) +
                R"(","type":"text"}],"role":"user"}],"model":"claude-haiku-4-5"})");
  // Raw em dash, "/" never escaped.
  const auto body = recognition_body("image/jpeg", "");
  // The raw em dash shows that non-ASCII text is written as UTF-8, not escaped.
  EXPECT_NE(body.find("markup \xE2\x80\x94 no"), std::string::npos);
  EXPECT_NE(body.find("\"image/jpeg\""), std::string::npos);
  // Empty image data still produces the key with an empty string value.
  EXPECT_NE(body.find("\"data\":\"\""), std::string::npos);
}

// `head + data + tail` must equal the whole body for every media type and every data value,
// including empty data, so the data can be placed between the two parts without building the full
// body.
TEST(RequestBody, TheFrameAroundTheDataIsTheSameBody) {
  for (const char* type : {"image/png", "image/gif", "image/webp", "image/jpeg"}) {
    for (const char* data : {"", "QQ==", "QUJD+/=="}) {
      const auto frame = recognition_frame(type);
      EXPECT_EQ(frame.head + data + frame.tail, recognition_body(type, data)) << type << data;
    }
  }
}

// Known codes get their reason phrase; unassigned or non-standard codes such as 306, 529 and 599
// get the placeholder instead.
TEST(StatusText, CodeAndReasonPhrase) {
  const std::pair<int, std::string> cases[] = {
      {401, "401 Unauthorized"},
      {502, "502 Bad Gateway"},
      {529, "529 <unknown status code>"},
      {418, "418 I'm a teapot"},
      {300, "300 Multiple Choices"},
      {308, "308 Permanent Redirect"},
      {306, "306 <unknown status code>"},
      {451, "451 Unavailable For Legal Reasons"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(pendrake::http::status_text(code), text);
}

// `error_message` needs an object whose "error" is an object with a string "message".
// `recognised_text` reads only the first element of an array "content", and that element must be
// an object with a string "text".
TEST(ReplyLookups, OnlyAStringAtTheEndOfThePathCounts) {
  using nlohmann::json;
  const std::pair<const char*, std::optional<std::string>> errors[] = {
      {R"({"error":{"message":"bad key"}})", "bad key"}, {R"({"error":"bad key"})", std::nullopt},
      {R"({"error":{"message":5}})", std::nullopt},      {R"({"error":{}})", std::nullopt},
      {R"([{"error":{"message":"x"}}])", std::nullopt},  {R"("text")", std::nullopt},
  };
  for (const auto& [text, expected] : errors) EXPECT_EQ(error_message(json::parse(text)), expected);

  const std::pair<const char*, std::optional<std::string>> texts[] = {
      {R"({"content":[{"text":"x^2","type":"text"}]})", "x^2"},
      {R"({"content":[{"text":"a"},{"text":"b"}]})", "a"},
      {R"({"content":[]})", std::nullopt},
      {R"({"content":[{"type":"text"}]})", std::nullopt},
      {R"({"content":[{"text":7}]})", std::nullopt},
      {R"({"content":{"0":{"text":"x"}}})", std::nullopt},
      {R"({"content":["x"]})", std::nullopt},
  };
  for (const auto& [text, expected] : texts) {
    EXPECT_EQ(recognised_text(json::parse(text)), expected);
  }
}

// `to_json` writes the keys in the order success, latex, error, not sorted. Absent values become
// null, quotes are escaped, and "/" and the em dash are written as they are.
TEST(OcrResultJson, BothShapes) {
  EXPECT_EQ((OcrResult{true, "x/y \xE2\x80\x94 \"q\"", std::nullopt}.to_json()),
            R"({"success":true,"latex":"x/y )"
            "\xE2\x80\x94"
            R"( \"q\"","error":null})");
  EXPECT_EQ((OcrResult{false, std::nullopt, "Unexpected response structure from API"}.to_json()),
            R"({"success":false,"latex":null,"error":"Unexpected response structure from API"})");
}

// The list is split on commas with spaces trimmed and is matched case-insensitively. "*" matches
// every host; a domain entry, with or without a leading "." or "*.", matches itself and its
// subdomains but not a host that merely ends with the same letters. IP entries match exactly or by
// CIDR range, and a bracketed IPv6 host is compared without its brackets.
TEST(ProxyExclusion, Entries) {
  using pendrake::http::proxy::excluded;
  const struct {
    const char* list;
    const char* host;
    bool match;
  } cases[] = {
      {"*", "api.anthropic.com", true},
      {"anthropic.com", "api.anthropic.com", true},
      {".anthropic.com", "api.anthropic.com", true},
      {"*.anthropic.com", "api.anthropic.com", true},
      {"anthropic.com", "anthropic.com", true},
      {"anthropic.com", "notanthropic.com", false},
      {"example.org, API.Anthropic.com ", "api.anthropic.com", true},
      {"example.org", "api.anthropic.com", false},
      {"", "api.anthropic.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.0.0.1", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"fe80::/10", "[fe80::1]", true},
      {"127.0.0.1", "127.0.0.10", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(excluded(c.list, c.host), c.match) << c.list << " " << c.host;
}

}  // namespace
}  // namespace pendrake::test
