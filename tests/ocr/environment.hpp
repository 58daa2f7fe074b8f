// Process-wide test environment and helpers shared by the exchange tests.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/http.hpp"

namespace pendrake::http {

// Failure messages show the text and the curl code.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.text() << " (curl code " << error.curl_code << ")";
}

}  // namespace pendrake::http

namespace pendrake::test {

// Client settings that reach `url` and trust the test CA.
[[nodiscard]] http::Settings local(const std::string& url);

// Sets (or, with nullopt, unsets) environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace pendrake::test
