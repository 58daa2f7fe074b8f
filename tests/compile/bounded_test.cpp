// What the engine layer holds of a program's output: all of it when it fits, else its
// beginning and its end with a line counting what was left out.
#include "platform/tex/bounded.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pendrake::test {
namespace {

using pendrake::tex::HeadTail;
using pendrake::tex::left_out_line;
using pendrake::tex::read_head_tail;

// Bytes "0123456789" repeated to `size`.
std::string digits(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>('0' + i % 10));
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::string held;
};

TEST(HeadTailTest, HoldsTheBeginningAndTheEnd) {
  // A head of 4 bytes and a tail of 3.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"fits", {"abc"}, "abc"},
      {"exactly head and tail", {"abcdefg"}, "abcdefg"},
      {"one byte over", {"abcdefgh"}, "abcd\n" + left_out_line(1) + "fgh"},
      {"head ending a line", {"abc\nXXXXXyz!"}, "abc\n" + left_out_line(5) + "yz!"},
      {"in small pieces",
       {"ab", "cd", "ef", "gh", "ij", "kl"},
       "abcd\n" + left_out_line(5) + "jkl"},
      {"a piece larger than the tail", {"abcd", "0123456789"}, "abcd\n" + left_out_line(7) + "789"},
      {"a short piece after a long one",
       {"abcd0123456789", "x"},
       "abcd\n" + left_out_line(8) + "89x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the first 4 and last 3 bytes. For "abcdefgh" it keeps "abcd", drops "e" and keeps
    // "fgh". The newline after the head is added only when the head does not already end in one.
    HeadTail held(4, 3);
    std::size_t total = 0;
    for (const auto& piece : c.pieces) {
      held.append(piece);
      total += piece.size();
    }
    EXPECT_EQ(held.text(), c.held);
    // total counts every byte appended, including the bytes left out.
    EXPECT_EQ(held.total(), total);
  }
}

TEST(HeadTailTest, ManyAppendsHoldWhatOneAppendHolds) {
  const std::string stream = digits(100'000);
  HeadTail whole(1000, 700);
  whole.append(stream);
  HeadTail pieces(1000, 700);
  // 37-byte pieces never line up with the 1000-byte head or the 700-byte tail, so both boundaries
  // fall inside a piece.
  for (std::size_t at = 0; at < stream.size(); at += 37) pieces.append(stream.substr(at, 37));
  EXPECT_EQ(pieces.text(), whole.text());
  // 100000 - 1000 - 700 = 98300 bytes are left out.
  EXPECT_EQ(whole.text(), stream.substr(0, 1000) + "\n" + left_out_line(100'000 - 1700) +
                              stream.substr(100'000 - 700));
  EXPECT_EQ(left_out_line(98'300), "[... 98300 bytes left out ...]\n");
}

TEST(HeadTailTest, TheDefaultCapIsAFewMegabytes) {
  HeadTail held;
  const std::string block(1 << 20, 'a');
  for (int i = 0; i < 64; ++i) held.append(block);
  const std::string text = held.text();
  EXPECT_EQ(held.total(), 64U << 20);
  // The text is at most the head and tail plus 64 bytes of room for the newline and the left-out
  // line.
  EXPECT_LE(text.size(), pendrake::tex::kHeldHead + pendrake::tex::kHeldTail + 64);
  EXPECT_NE(
      text.find(left_out_line((64U << 20) - pendrake::tex::kHeldHead - pendrake::tex::kHeldTail)),
      std::string::npos);
}

TEST(ReadHeadTailTest, ReadsAFileAsHeadTailHoldsAStream) {
  std::string dir_template = (std::filesystem::temp_directory_path() / "bounded-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
  const std::filesystem::path dir(dir_template);
  // The sizes sit around 1700 = 1000 + 700: a 1700-byte file is held whole, and a 1701-byte file
  // loses one byte.
  for (const std::size_t size : {0UL, 5UL, 1700UL, 1701UL, 50'000UL}) {
    SCOPED_TRACE(size);
    const std::string content = digits(size);
    std::ofstream(dir / "log", std::ios::binary) << content;
    HeadTail held(1000, 700);
    held.append(content);
    const auto read = read_head_tail(dir / "log", 1000, 700);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, held.text());
  }
  EXPECT_FALSE(read_head_tail(dir / "missing").has_value());
  // A missing file and a folder both give no value.
  EXPECT_FALSE(read_head_tail(dir).has_value()) << "a folder is not a log";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pendrake::test
