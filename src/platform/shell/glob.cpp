#include "platform/shell/glob.hpp"

#include <cstdint>
#include <optional>

#include "base/text.hpp"

namespace pendrake::shell {
namespace {

// One character of a pattern or text: a Unicode code point, or a lone byte where the
// UTF-8 is malformed (so every input matches deterministically). Overlong forms count as
// malformed: an overlong "/" is no separator to the file system, so no pattern's "/" may
// match it.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  [[nodiscard]] bool done() const { return pos >= text.size(); }

  // Reads the character at pos without consuming it; sets `length` to its byte count.
  [[nodiscard]] std::uint32_t peek(std::size_t& length) const {
    if (const auto decoded = pendrake::text::decode_utf8_at(text, pos)) {
      length = decoded->length;
      return decoded->value;
    }
    length = 1;
    return 0x110000 + static_cast<unsigned char>(text[pos]);  // outside Unicode: a raw byte
  }

  std::uint32_t next() {
    std::size_t length = 1;
    const auto value = peek(length);
    pos += length;
    return value;
  }
};

// Matches the bracket expression starting just after "[" at `pattern.pos` against `c`.
// Leaves `pattern` after the closing "]". Returns nullopt when the bracket never closes.
std::optional<bool> match_class(Cursor& pattern, std::uint32_t c) {
  bool negated = false;
  if (!pattern.done() && (pattern.text[pattern.pos] == '!' || pattern.text[pattern.pos] == '^')) {
    negated = true;
    ++pattern.pos;
  }
  bool matched = false;
  bool first = true;
  while (true) {
    if (pattern.done()) return std::nullopt;
    // A "]" right after the opening (or its negation) is a member, not the end.
    if (pattern.text[pattern.pos] == ']' && !first) {
      ++pattern.pos;
      break;
    }
    first = false;
    const auto low = pattern.next();
    std::uint32_t high = low;
    if (pattern.pos + 1 < pattern.text.size() && pattern.text[pattern.pos] == '-' &&
        pattern.text[pattern.pos + 1] != ']') {
      ++pattern.pos;
      high = pattern.next();
    }
    if (low <= c && c <= high) matched = true;
  }
  return matched != negated;
}

// Shell-style matching of a well-formed pattern, backtracking to the last "*" only:
// no recursion, and quadratic at worst.
bool match(std::string_view pattern_text, std::string_view text_view) {
  Cursor pattern{pattern_text};
  Cursor text{text_view};
  std::optional<std::size_t> star_pattern;
  std::size_t star_text = 0;

  while (!text.done()) {
    if (!pattern.done()) {
      const char p = pattern.text[pattern.pos];
      if (p == '*') {
        while (!pattern.done() && pattern.text[pattern.pos] == '*') ++pattern.pos;
        star_pattern = pattern.pos;
        star_text = text.pos;
        continue;
      }
      const std::size_t text_before = text.pos;
      const std::size_t pattern_before = pattern.pos;
      bool step = false;
      if (p == '?') {
        ++pattern.pos;
        text.next();
        step = true;
      } else if (p == '[') {
        ++pattern.pos;
        step = match_class(pattern, text.next()).value_or(false);
      } else {
        if (p == '\\' && pattern.pos + 1 < pattern.text.size()) ++pattern.pos;
        step = pattern.next() == text.next();
      }
      if (step) continue;
      text.pos = text_before;
      pattern.pos = pattern_before;
    }
    if (!star_pattern) return false;
    // Let the last "*" swallow one more character and retry from there.
    text.pos = star_text;
    text.next();
    star_text = text.pos;
    pattern.pos = *star_pattern;
  }
  while (!pattern.done() && pattern.text[pattern.pos] == '*') ++pattern.pos;
  return pattern.done();
}

}  // namespace

bool glob_valid(std::string_view pattern) {
  Cursor cursor{pattern};
  while (!cursor.done()) {
    const char c = cursor.text[cursor.pos];
    if (c == '[') {
      ++cursor.pos;
      if (!match_class(cursor, 0)) return false;
    } else if (c == '\\' && cursor.pos + 1 < cursor.text.size()) {
      cursor.pos += 1;
      cursor.next();
    } else {
      cursor.next();
    }
  }
  return true;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  return glob_valid(pattern) && match(pattern, text);
}

}  // namespace pendrake::shell
