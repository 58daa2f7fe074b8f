// Handwriting recognition through Anthropic's Messages API.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace pendrake_lib::ocr {

struct OcrResult {
  bool success = false;
  std::optional<std::string> latex;
  std::optional<std::string> error;

  // Compact JSON with the keys "success", "latex", "error" in that order.
  [[nodiscard]] std::string to_json() const;
};

// Checks that the service accepts `key` (trimmed before sending).
pendrake::Status<> test_api_key(const std::string& key);

// Which image files may be read: the path to open for `path`, or the text of the refusal.
using ImageAccess = std::function<pendrake::Result<std::string>(const std::string& path)>;

// Sends the image at `image_path` with the fixed prompt; every failure is inside the result.
// Nothing is read or sent unless `access` allows the path.
OcrResult translate_handwriting(const std::string& image_path, const std::string& api_key,
                                const ImageAccess& access);

}  // namespace pendrake_lib::ocr
