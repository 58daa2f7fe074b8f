// Shell-style wildcard patterns, as the permission table, the file scope and the URL opener
// write them.
#pragma once

#include <string_view>

namespace pendrake::shell {

// Shell-style wildcard match of a whole text: "*" any run of characters ("/" included),
// "?" one character, "[…]" a class with ranges ("[!…]" or "[^…]" negates), "\\" quotes the
// next character. Characters are UTF-8 code points. A malformed pattern matches nothing.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a pattern is well formed (every "[" closed).
bool glob_valid(std::string_view pattern);

}  // namespace pendrake::shell
