/*
 * Turns one request to the application's origin into a command call, or drops it.
 * decode_channel_request applies its gates in order: a POST under the channel prefix, a sending
 * page on the app origin, a token header equal to the expected one, and a decodable command name.
 * Only then does it pick the payload: the raw body as bytes when the last content-type header
 * begins with application/octet-stream, otherwise the body parsed as JSON. An empty body stands
 * for an empty object, and a parse failure is kept as an UnreadableBody with a trimmed message.
 */
#include "platform/shell/channel.hpp"

#include "platform/shell/percent.hpp"

namespace pendrake::shell {
namespace {

// Of a repeated header, the last one counts.
const std::string* last_header(const Headers& headers, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [header, value] : headers) {
    // Keeps overwriting, so the pointer ends on the last match; names are compared exactly, which
    // relies on them arriving in lower case.
    if (header == name) found = &value;
  }
  return found;
}

// The parser's message without its exception tag and without the text it last read: that
// may be a piece of a document or of a key, and of any length.
std::string parse_failure(const nlohmann::json::exception& error) {
  std::string text = error.what();
  // Drops the leading "[json.exception.…] " tag only when the text really starts with one.
  if (const auto tag = text.find("] ");
      text.starts_with("[json.exception.") && tag != std::string::npos) {
    text.erase(0, tag + 2);
  }
  if (const auto read = text.find("; last read: '"); read != std::string::npos) {
    // The last "; expected " is the parser's own suffix, so one that appears inside the quoted
    // read text cannot end the cut early; without a suffix the cut runs to the end.
    const auto expected = text.rfind("; expected ");
    text.erase(read, expected != std::string::npos && expected > read ? expected - read
                                                                      : std::string::npos);
  }
  return text;
}

std::variant<nlohmann::json, Bytes, UnreadableBody> json_payload(const std::string& body) {
  // An empty body decodes as "{}", so an argument-less call looks the same as one sending an empty
  // object.
  if (body.empty()) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    // Parse errors, and numbers too large for a double.
    return UnreadableBody{parse_failure(error)};
  }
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
  // Malformed escapes fail strict decoding, and a name that decodes to a NUL byte, from "%00", is
  // refused as well.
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
  // The headers move into the call first because the token is then looked up through the call
  // itself.
  call.headers = std::move(request.headers);
  const std::string* token = call.header(kTokenHeader);
  if (token == nullptr || *token != expected_token) return std::nullopt;
  auto name = command_from_channel_path(request.path);
  if (!name) return std::nullopt;
  call.name = std::move(*name);

  const std::string* content_type = last_header(call.headers, "content-type");
  const std::string& body = request.body;
  // A prefix match, so a type carrying parameters such as "; charset=…" still counts as bytes.
  if (content_type != nullptr && content_type->starts_with("application/octet-stream")) {
    call.payload = Bytes(body.begin(), body.end());
  } else {
    call.payload = json_payload(body);
  }
  return call;
}

}  // namespace pendrake::shell
