#include "ocr/media_type.hpp"

#include <optional>

#include "ocr/text.hpp"

namespace pendrake_lib::ocr {

namespace {

// The part of the last path component after its final ".", if it has one: ".png" alone has
// none, "x." has an empty one.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return path.substr(dot + 1);
}

}  // namespace

std::string media_type_for(std::string_view path) {
  const auto extension = extension_of(path);
  const std::string lowered = extension ? to_lower(*extension).value_or("jpeg") : "jpeg";
  if (lowered == "png") return "image/png";
  if (lowered == "gif") return "image/gif";
  if (lowered == "webp") return "image/webp";
  return "image/jpeg";
}

}  // namespace pendrake_lib::ocr
