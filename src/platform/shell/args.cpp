/*
 * Builds the error texts for a command call's arguments and decodes one string argument from the
 * call's JSON payload. decode_string_arg checks the payload in a fixed order: first a raw bytes
 * payload, then a body that failed to parse, then a missing key or a non-object body, then a
 * non-string value. Each failure is wrapped in argument_error's frame, and describe_json_value,
 * with float_text for doubles, names the offending value inside that frame.
 */
#include "platform/shell/args.hpp"

#include <cstdio>

namespace pendrake::shell {
namespace {

// Shortest text that reads back as the same double, with a ".0" for whole numbers.
std::string float_text(double v) {
  char buf[64];
  // Tries precisions 1 through 17 and stops at the first text that reads back equal, so 0.1
  // becomes "0.1" at precision 1; 17 digits round-trip any finite double, and a NaN leaves the
  // precision-17 text in the buffer.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string text = buf;
  // A point, an exponent or an 'n' (as in "nan" or "inf") already marks the text as non-integral,
  // so only a plain digit run such as "3" becomes "3.0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string argument_error(std::string_view key, std::string_view command,
                           const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + reason;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string unreadable_body_reason(const UnreadableBody& body) {
  return "invalid JSON body: " + body.reason;
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      // Kept apart from the signed case so values above the int64 range print exactly instead of
      // wrapping.
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + to_json_text(value);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<std::string> decode_string_arg(const Invoke& call, std::string_view key) {
  // A bytes payload has no keys at all, so it is rejected before any lookup.
  if (call.is_raw()) {
    return err(argument_error(key, call.name, bytes_payload_reason(call.name, key)));
  }
  if (const auto* body = call.unreadable()) {
    return err(argument_error(key, call.name, unreadable_body_reason(*body)));
  }
  const auto& args = *call.arguments();
  // find is only asked of an object, so an array or a scalar body is reported as a missing key,
  // the same as an object without it.
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return err(argument_error(
        key, call.name, "command " + call.name + " missing required key " + std::string(key)));
  }
  if (!found->is_string()) {
    return err(argument_error(
        key, call.name, "invalid type: " + describe_json_value(*found) + ", expected a string"));
  }
  // Only reached with an object that holds `key` as a JSON string.
  return found->get<std::string>();
}

}  // namespace pendrake::shell
