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

// The recognition body split where the image's base64 text goes: head + text + tail is the
// body. Base64 needs no escaping, so the text can be written in place, without the copies that
// a JSON value holding it would cost.
struct RecognitionFrame {
  std::string head;
  std::string tail;
};
[[nodiscard]] RecognitionFrame recognition_frame(const std::string& media_type);

}  // namespace pendrake_lib::ocr
