#include "ocr/text.hpp"

#include "base/text.hpp"

#include <glib.h>

#include <cstdint>

namespace pendrake_lib::ocr {

namespace {

void append_utf8(std::string& out, char32_t cp) {
  char buffer[6];
  const gint length = g_unichar_to_utf8(static_cast<gunichar>(cp), buffer);
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<std::string> to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto d = pendrake::text::decode_utf8_at(text, at);
    if (!d) return std::nullopt;
    at += d->length;
    if (d->value == 0x0130) {
      // The one unconditional mapping to more than one code point: dotted capital I.
      out += "i\xCC\x87";
    } else {
      // GLib's per-character mapping does not depend on the locale, unlike g_utf8_strdown,
      // which lower-cases "I" to a dotless i under Turkish locales. The context-dependent final
      // sigma form is not applied: the lowered text is only compared with ASCII names.
      append_utf8(out, g_unichar_tolower(static_cast<gunichar>(d->value)));
    }
  }
  return out;
}

}  // namespace pendrake_lib::ocr
