#include "keystore/keystore.hpp"

namespace pendrake_lib::keystore {
// Placeholders until the key store lands.
pendrake::Result<std::string> load_api_key() { return pendrake::err("the key store is not available in this build"); }
pendrake::Status<> save_api_key(const std::string&) { return pendrake::err("the key store is not available in this build"); }
pendrake::Status<> delete_api_key() { return pendrake::err("the key store is not available in this build"); }
}  // namespace pendrake_lib::keystore
