#include "ocr/messages.hpp"

#include "base/file.hpp"
#include "platform/http/http.hpp"

namespace pendrake_lib::ocr::messages {

std::string network_error(const std::string& client_text) {
  return "Network error: " + client_text;
}

std::string key_rejected(int status, const std::string& message) {
  return "HTTP " + pendrake::http::status_text(status) + ": " + message;
}

std::string read_failed(int error_number) {
  return "Failed to read image: " + pendrake::file::os_error_text(error_number);
}

std::string parse_failed(const std::string& client_text) {
  return "Failed to parse API response: " + client_text;
}

std::string api_error(int status, const std::string& message) {
  return "Anthropic API error " + pendrake::http::status_text(status) + ": " + message;
}

}  // namespace pendrake_lib::ocr::messages
