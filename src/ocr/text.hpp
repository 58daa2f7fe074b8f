// Locale-independent lower-casing for the media-type rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pendrake_lib::ocr {

// Full Unicode lower-casing, independent of the locale; nullopt for invalid UTF-8.
[[nodiscard]] std::optional<std::string> to_lower(std::string_view text);

}  // namespace pendrake_lib::ocr
