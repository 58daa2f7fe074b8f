#include "base/text.hpp"

#include <glib.h>

namespace pendrake::text {

std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return std::nullopt;
  const char* const p = text.data() + at;
  const auto lead = static_cast<unsigned char>(*p);
  // U+0000 is well-formed UTF-8; GLib refuses it because its strings end there.
  if (lead < 0x80) return CodePoint{lead, 1};
  const gunichar code = g_utf8_get_char_validated(p, static_cast<gssize>(text.size() - at));
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) return std::nullopt;
  return CodePoint{code, static_cast<std::size_t>(g_utf8_skip[lead])};
}

namespace {

// The length of the valid UTF-8 at the start of `text`, NUL bytes included (GLib stops at
// each, as its strings end there: step over them).
std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const char* end = nullptr;
    const bool valid =
        g_utf8_validate_len(text.data() + at, static_cast<gsize>(text.size() - at), &end);
    at = static_cast<std::size_t>(end - text.data());
    if (valid || text[at] != '\0') break;
    ++at;
  }
  return at;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
  return valid_utf8_prefix(text) == text.size();
}

namespace {

// Bytes of the longest prefix of `bytes` that can still begin a valid sequence (at least
// one): the part a lossy decoder replaces when the sequence breaks there.
std::size_t invalid_subpart(std::string_view bytes) noexcept {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return k;
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return k;
  }
  return 1;
}

}  // namespace

// Not g_utf8_make_valid: it gives one U+FFFD per byte (and turns NUL into one), where
// lossy decoders, and the texts built on them, give one per maximal invalid subpart.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(invalid_subpart(bytes));
  }
  return out;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    if (!decoded || !is_white_space(decoded->value)) return false;
    at += decoded->length;
  }
  return true;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode_utf8_at(text, begin);
    if (!d || !is_white_space(d->value)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // A sequence is at most four bytes long: find the one that ends exactly at `end`.
    std::optional<CodePoint> last;
    for (std::size_t length = 1; length <= 4 && length <= end - begin; ++length) {
      const auto d = decode_utf8_at(text, end - length);
      if (d && d->length == length) {
        last = d;
        break;
      }
    }
    if (!last || !is_white_space(last->value)) break;
    end -= last->length;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Encoded straight into the answer: GLib's own size rule, without line breaks.
  std::string out((bytes.size() / 3 + 1) * 4 + 4, '\0');
  gint state = 0;
  gint save = 0;
  gsize length = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, out.data(), &state, &save);
  length += g_base64_encode_close(FALSE, out.data() + length, &state, &save);
  out.resize(length);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pendrake::text
