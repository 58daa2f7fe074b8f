// The command channel: how a request of the page to the application's own origin becomes a
// command call. Plain values only; the web view's adapter builds the request and answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/invoke.hpp"

namespace pendrake::shell {

inline constexpr std::string_view kAppOrigin = "pendrake://localhost";
inline constexpr std::string_view kIpcPathPrefix = "/__pendrake_ipc/";
inline constexpr std::string_view kTokenHeader = "pendrake-invoke-key";

// Whether a URL lies on the application's own origin.
bool is_app_url(const char* url);

// The percent-decoded command name of a channel path, or nothing when it is not one.
std::optional<std::string> command_from_channel_path(std::string_view path);

// Whether a request goes to the channel (a POST under the channel path); every other request
// to the origin asks for a file.
bool is_channel_request(std::string_view method, std::string_view path);

// One request to the channel, as it arrived.
struct ChannelRequest {
  std::string method;
  std::string path;
  std::string page_url;  // the address of the page that sent it
  Headers headers;       // lower-case names, in arrival order
  std::string body;
};

// The call a request carries, its responder still unset. Nothing when the request must be
// dropped unanswered: not a channel request, a page off the application's origin, a token
// that is missing or is not `expected_token`, or a path that names no command.
std::optional<Invoke> decode_channel_request(ChannelRequest request,
                                             std::string_view expected_token);

}  // namespace pendrake::shell
