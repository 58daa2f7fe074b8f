// The decoder of one named string argument of a command call.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/invoke.hpp"

namespace pendrake::shell {

// The argument's text, or the whole argument error text
// "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> decode_string_arg(const Invoke& call, std::string_view key);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string argument_error(std::string_view key, std::string_view command,
                           const std::string& reason);

// The reason given when a key is asked of a raw payload.
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// The reason given when a key is asked of a body that does not parse as JSON.
std::string unreadable_body_reason(const UnreadableBody& body);

// How a JSON value is named inside "invalid type: {}, expected a string".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace pendrake::shell
