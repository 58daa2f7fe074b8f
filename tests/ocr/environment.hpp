// Process-wide test environment and helpers shared by the exchange tests.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/http.hpp"
#include "support/scoped_env.hpp"

namespace pendrake::http {

// Failure messages show the text and the curl code.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.text() << " (curl code " << error.curl_code << ")";
}

}  // namespace pendrake::http

namespace pendrake::test {

// Client settings that reach `url` and trust the test CA.
[[nodiscard]] http::Settings local(const std::string& url);

// A URL whose host name cannot be resolved, and fails without leaving the machine: its
// first label is longer than DNS allows, so the resolver refuses it before any query (a
// plain "*.invalid" name goes to the configured name server, which may be slow or away).
inline const std::string kUnresolvableUrl =
    "https://" + std::string(64, 'a') + ".invalid/v1/messages";

}  // namespace pendrake::test
