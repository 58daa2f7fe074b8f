// The texts the key store commands answer with when they fail.
#pragma once

#include <string>
#include <string_view>

#include "platform/secret/secret_store.hpp"

namespace pendrake_lib::keystore {

inline constexpr std::string_view kNotFound = "No matching entry found in secure storage";
inline constexpr std::string_view kNotUtf8 = "Data is not UTF-8 encoded";

// "Couldn't access platform secure storage: …" or "Platform secure storage failure: …".
[[nodiscard]] std::string error_text(const pendrake::secret::Error& error);

}  // namespace pendrake_lib::keystore
