/*
 * Writes a string as a quoted JSON string by decoding it one UTF-8 character at a time, so escapes
 * apply to whole characters and malformed bytes are replaced rather than copied.
 */
#include "compile/text.hpp"

#include "base/text.hpp"

#include <array>
#include <cstdio>

namespace pendrake_lib::compile {
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const auto decoded = pendrake::text::decode_utf8_at(text, 0);
    if (!decoded) {
      // An undecodable byte becomes U+FFFD, and only that one byte is skipped before decoding
      // resumes.
      out.append("\xEF\xBF\xBD");
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->value;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20) {
          std::array<char, 8> buf{};
          std::snprintf(buf.data(), buf.size(), "\\u%04x", static_cast<unsigned>(c));
          out.append(buf.data());
        } else {
          // Copies the character's original bytes rather than re-encoding it.
          out.append(text.substr(0, decoded->length));
        }
    }
    text.remove_prefix(decoded->length);
  }
  out.push_back('"');
}

}  // namespace pendrake_lib::compile
