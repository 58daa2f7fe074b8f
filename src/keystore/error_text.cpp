/*
 * Turns a secret-store error into the text a key store command answers with, naming the numeric
 * code when the error carries no message.
 */
#include "keystore/error_text.hpp"

namespace pendrake_lib::keystore {

std::string error_text(const pendrake::secret::Error& error) {
  const std::string description =
      error.message.empty() ? "error code " + std::to_string(error.code) : error.message;
  switch (error.kind) {
    case pendrake::secret::ErrorKind::unavailable:
      return "Couldn't access platform secure storage: " + description;
    case pendrake::secret::ErrorKind::failure:
      break;
  }
  return "Platform secure storage failure: " + description;
}

}  // namespace pendrake_lib::keystore
