// The commands with the client settings exposed; the public commands use the defaults.
#pragma once

#include <string>

#include "ocr/ocr.hpp"
#include "platform/http/http.hpp"

namespace pendrake_lib::ocr::detail {

pendrake::Status<> test_api_key(const std::string& key, const pendrake::http::Settings& settings);

OcrResult translate_handwriting(const std::string& image_path, const std::string& api_key,
                                const ImageAccess& access,
                                const pendrake::http::Settings& settings);

}  // namespace pendrake_lib::ocr::detail
