// The JSON string writer of the compile service's answer.
#pragma once

#include <string>
#include <string_view>

namespace pendrake_lib::compile {

// Appends `text` as a JSON string: quotation mark, backslash and control characters
// escaped, everything else unchanged; malformed UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pendrake_lib::compile
