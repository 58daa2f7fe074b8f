#include "platform/shell/percent.hpp"

#include "platform/glib/owners.hpp"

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

// By hand: GLib's decoder has no lenient form, and asset paths keep a stray "%" as written.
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
  const glib::GBytesPtr bytes(
      g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr));
  if (bytes) {
    gsize size = 0;
    const auto* const data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
  }
  // GLib refuses both alike ("Invalid %-encoding in URI"); the texts tell them apart.
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    std::string ignored;
    switch (decode_escape(text, i, ignored)) {
      case Escape::Decoded:
        break;
      case Escape::Incomplete:
        return err("incomplete percent escape");
      case Escape::Malformed:
        return err("malformed percent escape");
    }
  }
  return err("malformed percent escape");
}

}  // namespace pendrake::shell
