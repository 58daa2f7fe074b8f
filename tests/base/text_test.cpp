/*
 * Checks base64_encode with standard test vectors, given both as a string and as a byte vector.
 * For every length from 0 to 199 it checks the output size and the count of '=' padding. It also
 * checks that long input gets no line breaks.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pendrake::test {
namespace {

using pendrake::text::base64_encode;

TEST(Base64, StandardVectorsAndEveryRemainder) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
      {std::string("\xff\xfe\xfd\x00\x3e\x3f", 6), "//79AD4/"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64_encode(in), out);
    const std::vector<std::uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(base64_encode(bytes), out);
  }
  for (std::size_t n = 0; n < 200; ++n) {
    const std::string text = base64_encode(std::string(n, 'Z'));
    // For n = 4: (4 + 2) / 3 * 4 = 8 characters, with (3 - 1) % 3 = 2 padding signs.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    const std::size_t fill = text.empty() ? 0 : text.size() - text.find_last_not_of('=') - 1;
    EXPECT_EQ(fill, n == 0 ? 0 : (3 - n % 3) % 3) << n;
  }
  EXPECT_EQ(base64_encode(std::string(100'000, 'x')).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace pendrake::test
