// The API key in the desktop's secret store.
#pragma once

#include <string>

#include "base/result.hpp"

namespace pendrake_lib::keystore {

pendrake::Result<std::string> load_api_key();
pendrake::Status<> save_api_key(const std::string& key);
pendrake::Status<> delete_api_key();

}  // namespace pendrake_lib::keystore
