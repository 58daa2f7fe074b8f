#include "platform/shell/context.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pendrake::test {
namespace {

using pendrake::shell::parse_url;

TEST(ParseUrl, TheManifestsAddressesAndWhatIsRefused) {
  struct Case {
    std::string text;
    std::string scheme, host, path;
    std::optional<std::uint16_t> port;
  };
  const std::vector<Case> parsed = {
      {"http://localhost:1421/", "http", "localhost", "/", 1421},
      {"http://localhost:1421", "http", "localhost", "/", 1421},
      {"https://example.org/a/b", "https", "example.org", "/a/b", std::nullopt},
      {"pendrake://localhost/index.html", "pendrake", "localhost", "/index.html", std::nullopt},
      {"http://127.0.0.1:0/", "http", "127.0.0.1", "/", 0},
      {"http://localhost:65535/x", "http", "localhost", "/x", 65535},
  };
  for (const auto& c : parsed) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
  }
  const std::vector<std::string> refused = {
      "",           "localhost:1421", "://localhost/",      "http://",
      "http:///x",  "http://:80/",    "http://host:65536/", "http://host:port/",
      "1http://x/", "mailto:a@b.c",   "http://host:-1/",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_url(text)) << text;
}

}  // namespace
}  // namespace pendrake::test
