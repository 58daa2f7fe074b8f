#include <utility>

#include "base/file.hpp"
#include "base/text.hpp"
#include "ocr/media_type.hpp"
#include "ocr/messages.hpp"
#include "ocr/reply.hpp"
#include "ocr/request_body.hpp"
#include "ocr/service.hpp"

namespace pendrake_lib::ocr::detail {

namespace http = pendrake::http;

namespace {

http::Request recognition_request(std::string key, std::string body) {
  http::Request request;
  request.headers = {
      {"x-api-key", std::move(key), true},
      {"anthropic-version", "2023-06-01"},
      {"content-type", "application/json"},
  };
  request.body = std::move(body);
  return request;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

OcrResult failure(std::string text) { return OcrResult{false, std::nullopt, std::move(text)}; }

}  // namespace

pendrake::Status<> test_api_key(const std::string& key, const http::Settings& settings) {
  auto reply = http::post(
      recognition_request(pendrake::text::trim_white_space(key), key_check_body()), settings);
  if (!reply) return pendrake::err(messages::network_error(reply.error().text()));
  const int status = reply->status();
  if (is_success(status)) return pendrake::ok();  // the body is never read

  // Any failure to read the body counts as no message.
  const auto body = reply->read_json();
  const auto message = body ? error_message(*body) : std::nullopt;
  return pendrake::err(
      messages::key_rejected(status, message.value_or(messages::kUnknownApiError)));
}

OcrResult translate_handwriting(const std::string& image_path, const std::string& api_key,
                                const http::Settings& settings) {
  // Each stage frees the one before it: the file's bytes, then their base64 text.
  std::string encoded;
  {
    const auto bytes = pendrake::file::read_whole(image_path);
    if (!bytes) return failure(messages::read_failed(bytes.error().error_number));
    encoded = pendrake::text::base64_encode(*bytes);
  }
  std::string body = recognition_body(media_type_for(image_path), std::move(encoded));

  auto reply = http::post(recognition_request(api_key, std::move(body)), settings);
  if (!reply) return failure(messages::network_error(reply.error().text()));
  const int status = reply->status();

  const auto parsed = reply->read_json();
  if (!parsed) return failure(messages::parse_failed(parsed.error().text()));
  if (!is_success(status)) {
    return failure(
        messages::api_error(status, error_message(*parsed).value_or(messages::kUnknownApiError)));
  }
  if (const auto text = recognised_text(*parsed)) {
    return OcrResult{true, pendrake::text::trim_white_space(*text), std::nullopt};
  }
  return failure(messages::kUnexpectedStructure);
}

}  // namespace pendrake_lib::ocr::detail
