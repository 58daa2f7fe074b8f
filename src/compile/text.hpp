// Text helpers of the compile service: UTF-8 checks, white space, base64, JSON strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pendrake_lib::compile {

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// True when every character has the Unicode White_Space property (the empty text too).
// Bytes that are not valid UTF-8 count as content.
[[nodiscard]] bool is_blank(std::string_view text) noexcept;

// Standard alphabet, "=" fill, no line breaks.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Appends `text` as a JSON string: quotation mark, backslash and control characters
// escaped, everything else unchanged; malformed UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pendrake_lib::compile
