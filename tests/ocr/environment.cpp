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

}  // namespace pendrake::test
