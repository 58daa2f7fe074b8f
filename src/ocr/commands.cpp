#include <utility>

#include "base/text.hpp"
#include "ocr/image_file.hpp"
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

// The body with the image's base64 text written straight into it: the bytes are held a piece at
// a time and the text once, instead of the file, its text and a JSON copy of it side by side.
pendrake::Result<std::string> image_body(const std::string& path, const std::string& media_type) {
  auto image = ImageFile::open(path, kImageLimit);
  if (!image) return pendrake::err(messages::read_failed(image.error(), kImageLimit));
  const auto frame = recognition_frame(media_type);
  std::string body;
  body.reserve(frame.head.size() + base64_length(image->size()) + frame.tail.size());
  body += frame.head;
  if (auto read = image->append_base64(body); !read) {
    return pendrake::err(messages::read_failed(read.error(), kImageLimit));
  }
  body += frame.tail;
  return body;
}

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
                                const ImageAccess& access, const http::Settings& settings) {
  // Before anything else: an image outside the scope is not even opened.
  const auto target = access(image_path);
  if (!target) return failure(target.error());
  auto body = image_body(*target, media_type_for(image_path));
  if (!body) return failure(std::move(body.error()));

  auto reply = http::post(recognition_request(api_key, std::move(*body)), settings);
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
