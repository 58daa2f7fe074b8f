#include "ocr/messages.hpp"

#include <cstring>

#include "platform/http/http.hpp"

namespace pendrake_lib::ocr::messages {

std::string network_error(const std::string& client_text) {
  return "Network error: " + client_text;
}

std::string key_rejected(int status, const std::string& message) {
  return "HTTP " + pendrake::http::status_text(status) + ": " + message;
}

std::string read_failed(int error_number) {
  char buffer[256];
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return "Failed to read image: " + std::string(description) + " (os error " +
         std::to_string(error_number) + ")";
}

std::string parse_failed(const std::string& client_text) {
  return "Failed to parse API response: " + client_text;
}

std::string api_error(int status, const std::string& message) {
  return "Anthropic API error " + pendrake::http::status_text(status) + ": " + message;
}

}  // namespace pendrake_lib::ocr::messages
