// The libsecret owner beside the GLib ones.
#pragma once

#include <libsecret/secret.h>

#include "platform/glib/owners.hpp"

namespace pendrake::secret {

using SecretValuePtr = CPtr<SecretValue, secret_value_unref>;

}  // namespace pendrake::secret
