// Percent-decoding of URL paths and request headers.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pendrake::shell {

// "%XX" becomes its byte; a "%" without two hex digits stays as written.
[[nodiscard]] std::string percent_decode_lenient(std::string_view text);

// "%XX" becomes its byte; a "%" without two hex digits is an error
// ("incomplete percent escape" or "malformed percent escape").
[[nodiscard]] Result<std::string> percent_decode_strict(std::string_view text);

}  // namespace pendrake::shell
