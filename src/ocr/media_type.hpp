// The image's media type, from its file name alone.
#pragma once

#include <string>
#include <string_view>

namespace pendrake_lib::ocr {

[[nodiscard]] std::string media_type_for(std::string_view path);

}  // namespace pendrake_lib::ocr
