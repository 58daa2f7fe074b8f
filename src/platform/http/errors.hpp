// The client error texts: the kind of failure only, never its cause.
#pragma once

#include <string>

namespace pendrake::http::errors {

[[nodiscard]] std::string builder();
[[nodiscard]] std::string sending(const std::string& url);
[[nodiscard]] std::string redirect(const std::string& url);
[[nodiscard]] std::string decoding();

}  // namespace pendrake::http::errors
