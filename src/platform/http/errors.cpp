#include "platform/http/errors.hpp"

namespace pendrake::http::errors {

std::string builder() { return "builder error"; }
std::string sending(const std::string& url) {
  return "error sending request for url (" + url + ")";
}
std::string redirect(const std::string& url) {
  return "error following redirect for url (" + url + ")";
}
std::string decoding() { return "error decoding response body"; }

}  // namespace pendrake::http::errors
