// What the commands look up in a reply body.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pendrake_lib::ocr {

// The string at "error", "message"; nothing for any other shape.
[[nodiscard]] std::optional<std::string> error_message(const nlohmann::json& body);
// The string at "content", element 0, "text"; nothing for any other shape.
[[nodiscard]] std::optional<std::string> recognised_text(const nlohmann::json& body);

}  // namespace pendrake_lib::ocr
