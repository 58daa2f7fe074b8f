/*
 * Looks up strings in a parsed reply body by walking fixed paths. Each helper takes a pointer that
 * may be null and returns null when that level is missing or has the wrong type. A chain of
 * lookups therefore gives nothing, instead of throwing, for any unexpected shape.
 */
#include "ocr/reply.hpp"

namespace pendrake_lib::ocr {

namespace {

using nlohmann::json;

const json* member(const json* value, const char* key) {
  if (!value || !value->is_object()) return nullptr;
  const auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

const json* element(const json* value, std::size_t index) {
  if (!value || !value->is_array() || index >= value->size()) return nullptr;
  return &(*value)[index];
}

std::optional<std::string> string_of(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::optional<std::string> error_message(const json& body) {
  return string_of(member(member(&body, "error"), "message"));
}

std::optional<std::string> recognised_text(const json& body) {
  return string_of(member(element(member(&body, "content"), 0), "text"));
}

}  // namespace pendrake_lib::ocr
