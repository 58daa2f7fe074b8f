// Strict UTF-8 validation (no overlong forms, no surrogates, nothing past U+10FFFF).
#pragma once

#include <string_view>

namespace pendrake_lib::keystore {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace pendrake_lib::keystore
