/*
 * Turns an HTTP error into its fixed message, naming only the kind and the URL.
 */
#include "platform/http/errors.hpp"

namespace pendrake::http {

std::string Error::text() const {
  switch (kind) {
    case Kind::builder:
      return "builder error";
    case Kind::sending:
      return "error sending request for url (" + url + ")";
    case Kind::redirect:
      return "error following redirect for url (" + url + ")";
    case Kind::insecure_redirect:
      return "error following redirect for url (" + url + "): it leads to " + location +
             ", which is not https";
    case Kind::decoding:
      return "error decoding response body";
  }
  // Reached only for a kind value outside the enum; it falls back to the builder text.
  return "builder error";
}

}  // namespace pendrake::http
