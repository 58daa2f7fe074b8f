// The JSON bodies of the two recognition requests.
#pragma once

#include <string>

namespace pendrake_lib::ocr {

inline constexpr char kModel[] = "claude-haiku-4-5";

// 228 bytes of UTF-8; the dash is U+2014, sent raw.
inline constexpr char kPrompt[] =
    "Convert this handwritten mathematical equation or expression to LaTeX. Return ONLY the "
    "LaTeX markup \xE2\x80\x94 no explanation, no markdown code fences, no surrounding text. If "
    "there are multiple equations, separate them with a newline.";

// Compact JSON, members sorted by key at every level.
[[nodiscard]] std::string key_check_body();
[[nodiscard]] std::string recognition_body(const std::string& media_type, std::string base64_data);

}  // namespace pendrake_lib::ocr
