#include "ocr/request_body.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace pendrake_lib::ocr {

namespace {

using nlohmann::json;  // std::map objects: members come out in ascending byte order of keys

json request(int max_tokens, json content) {
  json message = json::object();
  message["content"] = std::move(content);
  message["role"] = "user";
  json body = json::object();
  body["max_tokens"] = max_tokens;
  body["messages"] = json::array({std::move(message)});
  body["model"] = kModel;
  return body;
}

std::string compact(const json& body) {
  // Raw UTF-8 (ensure_ascii off); nlohmann never escapes "/".
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string key_check_body() { return compact(request(1, "hi")); }

std::string recognition_body(const std::string& media_type, std::string base64_data) {
  json source = json::object();
  source["data"] = std::move(base64_data);  // can be large: moved, not copied
  source["media_type"] = media_type;
  source["type"] = "base64";
  json image = json::object();
  image["source"] = std::move(source);
  image["type"] = "image";
  json text = json::object();
  text["text"] = kPrompt;
  text["type"] = "text";
  return compact(request(2048, json::array({std::move(image), std::move(text)})));
}

RecognitionFrame recognition_frame(const std::string& media_type) {
  const std::string whole = recognition_body(media_type, "");
  // "data" is the first member written, so its empty value is the first of its kind.
  constexpr std::string_view kData = R"("data":")";
  const auto at = whole.find(kData) + kData.size();
  return RecognitionFrame{whole.substr(0, at), whole.substr(at)};
}

}  // namespace pendrake_lib::ocr
