#include "platform/shell/acl.hpp"

#include <cstdint>

namespace pendrake::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// One character of a pattern or text: a Unicode code point, or a lone byte where the
// UTF-8 is malformed (so every input matches deterministically).
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  [[nodiscard]] bool done() const { return pos >= text.size(); }

  // Reads the character at pos without consuming it; sets `length` to its byte count.
  [[nodiscard]] std::uint32_t peek(std::size_t& length) const {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t need = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      length = 1;
      return lead;
    } else if ((lead & 0xE0) == 0xC0) {
      need = 1;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      need = 2;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      need = 3;
      value = lead & 0x07;
    } else {
      length = 1;
      return 0x110000 + lead;  // outside Unicode: a raw byte
    }
    if (pos + need >= text.size()) {
      length = 1;
      return 0x110000 + lead;
    }
    for (std::size_t i = 1; i <= need; ++i) {
      const auto next = static_cast<unsigned char>(text[pos + i]);
      if ((next & 0xC0) != 0x80) {
        length = 1;
        return 0x110000 + lead;
      }
      value = (value << 6) | (next & 0x3F);
    }
    length = need + 1;
    return value;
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

bool entry_applies(const ResolvedCommand& entry, const Caller& caller) {
  if (entry.context.local != caller.local) return false;
  if (!entry.context.local && !glob_match(entry.context.remote_url_pattern, caller.page_url)) {
    return false;
  }
  for (const auto& pattern : entry.webviews) {
    if (glob_match(pattern, caller.webview_label)) return true;
  }
  for (const auto& pattern : entry.windows) {
    if (glob_match(pattern, caller.window_label)) return true;
  }
  return false;
}

}  // namespace

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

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

Result<std::vector<const ResolvedCommand*>> check_call(const PermissionTable& table,
                                                       std::string_view command,
                                                       const Caller& caller) {
  const bool plugin_command = command.starts_with(kPluginPrefix);
  if (!plugin_command && caller.local && !table.has_app_acl) {
    return std::vector<const ResolvedCommand*>{};
  }
  const std::string key(command);
  if (table.denied_commands.contains(key)) return err(not_allowed_text(command));
  const auto found = table.allowed_commands.find(key);
  if (found == table.allowed_commands.end()) return err(not_allowed_text(command));
  std::vector<const ResolvedCommand*> applying;
  for (const auto& entry : found->second) {
    if (entry_applies(entry, caller)) applying.push_back(&entry);
  }
  if (applying.empty()) return err(not_allowed_text(command));
  return applying;
}

}  // namespace pendrake::shell
