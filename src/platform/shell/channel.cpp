#include "platform/shell/channel.hpp"

#include "platform/shell/percent.hpp"

namespace pendrake::shell {
namespace {

// Of a repeated header, the last one counts.
const std::string* last_header(const Headers& headers, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [header, value] : headers) {
    if (header == name) found = &value;
  }
  return found;
}

}  // namespace

bool is_app_url(const char* url) {
  if (url == nullptr) return false;
  const std::string_view text = url;
  return text == kAppOrigin ||
         (text.starts_with(kAppOrigin) && text.substr(kAppOrigin.size()).starts_with('/'));
}

std::optional<std::string> command_from_channel_path(std::string_view path) {
  if (!path.starts_with(kIpcPathPrefix)) return std::nullopt;
  auto name = percent_decode_strict(path.substr(kIpcPathPrefix.size()));
  if (!name || name->find('\0') != std::string::npos) return std::nullopt;
  return std::move(*name);
}

bool is_channel_request(std::string_view method, std::string_view path) {
  return method == "POST" && path.starts_with(kIpcPathPrefix);
}

std::optional<Invoke> decode_channel_request(ChannelRequest request,
                                             std::string_view expected_token) {
  if (!is_channel_request(request.method, request.path)) return std::nullopt;
  if (!is_app_url(request.page_url.c_str())) return std::nullopt;
  Invoke call;
  call.headers = std::move(request.headers);
  const std::string* token = call.header(kTokenHeader);
  if (token == nullptr || *token != expected_token) return std::nullopt;
  auto name = command_from_channel_path(request.path);
  if (!name) return std::nullopt;
  call.name = std::move(*name);

  const std::string* content_type = last_header(call.headers, "content-type");
  const std::string& body = request.body;
  if (content_type != nullptr && content_type->starts_with("application/octet-stream")) {
    call.payload = Bytes(body.begin(), body.end());
  } else if (body.empty()) {
    call.payload = nlohmann::json::object();
  } else {
    // A body that is not JSON counts as arguments that are not an object.
    call.payload = nlohmann::json::parse(body, nullptr, false);
    if (std::get<nlohmann::json>(call.payload).is_discarded()) call.payload = nlohmann::json();
  }
  return call;
}

}  // namespace pendrake::shell
