// Unlocking an item or collection, prompting the user only when allowed.
//
// libsecret's own unlock cannot be bounded: cancelling its prompt wait can
// leave the call waiting forever. This drives the Secret Service's Unlock and
// Prompt calls directly, with a deadline on the prompt.
#pragma once

#include <libsecret/secret.h>

#include "platform/secret/secret_store.hpp"

namespace pendrake::secret::detail {

// True when `object_path` is unlocked afterwards; false when it stays locked
// (no prompt allowed, or the user dismissed it).
[[nodiscard]] Result<bool> unlock(SecretService* service, const char* object_path,
                                  const Options& options);

}  // namespace pendrake::secret::detail
