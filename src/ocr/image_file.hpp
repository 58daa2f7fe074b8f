// Reading the image handed to translate_handwriting.
#pragma once

#include <string>

#include "base/result.hpp"

namespace pendrake_lib::ocr {

// The whole file, or the errno of the failed open or read.
[[nodiscard]] pendrake::Result<std::string, int> read_whole_file(const std::string& path);

}  // namespace pendrake_lib::ocr
