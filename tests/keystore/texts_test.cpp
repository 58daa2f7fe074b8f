// The texts the commands answer with, and the UTF-8 check behind "Data is not UTF-8 encoded".
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "keystore/error_text.hpp"

namespace pendrake::test {
namespace {

using pendrake::secret::Error;
using pendrake::secret::ErrorKind;
using pendrake::text::is_valid_utf8;
using pendrake_lib::keystore::error_text;

struct TextCase {
  Error error;
  const char* expected;
};

TEST(ErrorText, TemplatesAndFallbackDescription) {
  const TextCase cases[] = {
      {{ErrorKind::unavailable, "Could not connect: No such file or directory", 1},
       "Couldn't access platform secure storage: Could not connect: No such file or directory"},
      {{ErrorKind::unavailable, "", 2}, "Couldn't access platform secure storage: error code 2"},
      {{ErrorKind::failure, "Object does not exist", 3},
       "Platform secure storage failure: Object does not exist"},
      {{ErrorKind::failure, "", -25299}, "Platform secure storage failure: error code -25299"},
      {{ErrorKind::failure, "", 0}, "Platform secure storage failure: error code 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.error), c.expected);
  }
}

struct Utf8Case {
  std::string bytes;
  bool valid;
};

TEST(Utf8, StrictValidation) {
  const Utf8Case cases[] = {
      {"", true},
      {"sk-ant-api03", true},
      {std::string("a\0b", 3), true},
      {"\xc2\x80", true},           // U+0080
      {"\xdf\xbf", true},           // U+07FF
      {"\xe0\xa0\x80", true},       // U+0800
      {"\xed\x9f\xbf", true},       // U+D7FF
      {"\xee\x80\x80", true},       // U+E000
      {"\xef\xbf\xbf", true},       // U+FFFF
      {"\xf0\x90\x80\x80", true},   // U+10000
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xc0\xaf", false},          // overlong
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong
      {"\xf0\x8f\xbf\xbf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xed\xbf\xbf", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false},  // past U+10FFFF
      {"\xff", false},
      {"\xc3", false},              // truncated
      {"ok\xe2\x82", false},        // truncated
      {"\xf0\x9f\x94", false},      // truncated
      {"\xe2\x28\xa1", false},      // bad continuation
      {"\xf0\x9f\x94\x41", false},  // bad continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace pendrake::test
