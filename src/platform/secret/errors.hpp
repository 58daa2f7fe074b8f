// How libsecret's and D-Bus's failures become this layer's Errors.
#pragma once

#include <glib.h>

#include <chrono>

#include "platform/secret/secret_store.hpp"

namespace pendrake::secret::detail {

class Deadline;

// Whether the failure happened while reaching the service, where any error
// means the store is out of reach.
enum class Step { connect, use };

// A call that failed without setting `error` still gets an Error (code 0, no message).
[[nodiscard]] Error from_gerror(const GError* error, Step step, const Deadline& deadline);
// For a D-Bus call made with `limit` as its own time limit (timeout_msec).
[[nodiscard]] Error from_call_error(const GError* error, std::chrono::milliseconds limit);
[[nodiscard]] Error prompt_unanswered(std::chrono::milliseconds limit);
[[nodiscard]] Error service_vanished();
[[nodiscard]] Error unexpected_reply(const char* method);
[[nodiscard]] Error locked_item();
[[nodiscard]] Error locked_collection();
[[nodiscard]] Error no_default_collection();
[[nodiscard]] Error secret_not_loaded();
[[nodiscard]] Error missing_entry_name();
[[nodiscard]] Error value_not_created();

}  // namespace pendrake::secret::detail
