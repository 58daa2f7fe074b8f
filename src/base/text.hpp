// UTF-8, Unicode white space and base64, shared by every module that handles text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pendrake::text {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes of its UTF-8 sequence
};

// The well-formed UTF-8 sequence starting at `at`, or nothing (overlong forms, surrogates,
// values past U+10FFFF and truncated sequences are malformed).
[[nodiscard]] std::optional<CodePoint> decode_utf8_at(std::string_view text,
                                                      std::size_t at) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Each maximal invalid subpart becomes one U+FFFD, as lossy UTF-8 decoders do.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

// The Unicode White_Space property, all of it.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// True when every character is white space (the empty text too); bytes that are not valid
// UTF-8 count as content.
[[nodiscard]] bool is_blank(std::string_view text) noexcept;

// Removes white space from both ends; the inner part, even invalid UTF-8, is kept.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// RFC 4648 standard alphabet, "=" fill, no line breaks.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace pendrake::text
