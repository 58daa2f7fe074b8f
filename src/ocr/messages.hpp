// Every error text of the recognition commands.
#pragma once

#include <string>

namespace pendrake_lib::ocr::messages {

inline constexpr char kUnknownApiError[] = "Unknown API error";
inline constexpr char kUnexpectedStructure[] = "Unexpected response structure from API";

[[nodiscard]] std::string network_error(const std::string& client_text);
[[nodiscard]] std::string key_rejected(int status, const std::string& message);
[[nodiscard]] std::string read_failed(int error_number);
[[nodiscard]] std::string parse_failed(const std::string& client_text);
[[nodiscard]] std::string api_error(int status, const std::string& message);

}  // namespace pendrake_lib::ocr::messages
