/*
 * Builds the error texts of the recognition commands from status codes, client error texts and
 * image read failures. Each function joins a fixed prefix with its inputs. Statuses are formatted
 * by the HTTP layer's status_text, and OS errors by the file layer's error text.
 */
#include "ocr/messages.hpp"

#include <charconv>

#include "base/file.hpp"
#include "platform/http/http.hpp"

namespace pendrake_lib::ocr::messages {

namespace {

// to_chars, unlike printf, ignores the locale that GTK sets: always "32.0", never "32,0".
std::string bytes_text(std::uint64_t bytes) {
  char mib[32];
  // Divides by 1 << 20 and keeps one decimal, so 5,000,000 bytes reads "5000000 bytes (4.8 MiB)".
  const auto end = std::to_chars(mib, mib + sizeof mib, static_cast<double>(bytes) / (1 << 20),
                                 std::chars_format::fixed, 1)
                       .ptr;
  return std::to_string(bytes) + " bytes (" + std::string(mib, end) + " MiB)";
}

}  // namespace

std::string network_error(const std::string& client_text) {
  return "Network error: " + client_text;
}

std::string key_rejected(int status, const std::string& message) {
  return "HTTP " + pendrake::http::status_text(status) + ": " + message;
}

std::string read_failed(const ImageError& error, std::uint64_t limit) {
  const std::string prefix = "Failed to read image: ";
  // Any kind other than os is reported as going over `limit`.
  if (error.kind == ImageError::Kind::os) {
    return prefix + pendrake::file::os_error_text(error.error_number);
  }
  const std::string over = "more than the limit of " + bytes_text(limit);
  // With size 0 only the limit is named, as in "the file holds more than the limit of 1048576
  // bytes (1.0 MiB)".
  if (error.size == 0) return prefix + "the file holds " + over;
  return prefix + "the file is " + bytes_text(error.size) + ", " + over;
}

std::string parse_failed(const std::string& client_text) {
  return "Failed to parse API response: " + client_text;
}

std::string api_error(int status, const std::string& message) {
  return "Anthropic API error " + pendrake::http::status_text(status) + ": " + message;
}

}  // namespace pendrake_lib::ocr::messages
