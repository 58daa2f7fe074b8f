// Text helpers of the recognition commands: Unicode-aware trimming, lower-casing, base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pendrake_lib::ocr {

// Removes Unicode White_Space from both ends; the inner part, even invalid UTF-8, is kept.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// Full Unicode lower-casing, independent of the locale; nullopt for invalid UTF-8.
[[nodiscard]] std::optional<std::string> to_lower(std::string_view text);

// RFC 4648 standard alphabet, "=" padding, no line breaks.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace pendrake_lib::ocr
