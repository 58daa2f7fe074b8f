// Every error text of the recognition commands.
#pragma once

#include <cstdint>
#include <string>

#include "ocr/image_file.hpp"

namespace pendrake_lib::ocr::messages {

// Fixed texts, used as they stand, unlike the formatted ones below.
inline constexpr char kUnknownApiError[] = "Unknown API error";
inline constexpr char kUnexpectedStructure[] = "Unexpected response structure from API";

// Each returns the whole sentence; status codes read like "401 Unauthorized".
[[nodiscard]] std::string network_error(const std::string& client_text);
[[nodiscard]] std::string key_rejected(int status, const std::string& message);
// `limit` is in bytes and is shown as bytes and MiB unless the error is an OS one.
[[nodiscard]] std::string read_failed(const ImageError& error, std::uint64_t limit);
[[nodiscard]] std::string parse_failed(const std::string& client_text);
[[nodiscard]] std::string api_error(int status, const std::string& message);

}  // namespace pendrake_lib::ocr::messages
