#include "platform/shell/percent.hpp"

namespace pendrake::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Escape { Decoded, Incomplete, Malformed };

// Decodes the escape at text[i] (a "%") into `out`.
Escape decode_escape(std::string_view text, std::size_t i, std::string& out) {
  if (i + 2 >= text.size()) return Escape::Incomplete;
  const int high = hex_value(text[i + 1]);
  const int low = hex_value(text[i + 2]);
  if (high < 0 || low < 0) return Escape::Malformed;
  out.push_back(static_cast<char>(high * 16 + low));
  return Escape::Decoded;
}

}  // namespace

std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && decode_escape(text, i, out) == Escape::Decoded) {
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Result<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    switch (decode_escape(text, i, out)) {
      case Escape::Decoded:
        i += 2;
        break;
      case Escape::Incomplete:
        return err("incomplete percent escape");
      case Escape::Malformed:
        return err("malformed percent escape");
    }
  }
  return out;
}

}  // namespace pendrake::shell
