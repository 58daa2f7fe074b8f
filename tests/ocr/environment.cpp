#include "environment.hpp"

#include <cstdlib>

#include "pki.hpp"

namespace pendrake::test {

namespace {

// Before main: the desktop proxy setting comes from an in-memory store the tests control, and
// no proxy variable of the calling shell leaks in.
const bool kIsolated = [] {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  return true;
}();

}  // namespace

http::Settings local(const std::string& url) {
  (void)kIsolated;
  http::Settings s;
  s.endpoint = url;
  s.ca_file = pki().ca_file();
  return s;
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

}  // namespace pendrake::test
