/*
 * Maps GLib errors from libsecret and D-Bus calls into Errors, rating each as unavailable when the
 * service is out of reach and as failure otherwise. A cancellation caused by an expired Deadline,
 * and a D-Bus call that timed out on its own limit, both become a message that names the time
 * limit. The remaining functions build fixed Errors for cases that this layer detects itself.
 */
#include "platform/secret/errors.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string>

#include "platform/glib/owners.hpp"
#include "platform/secret/deadline.hpp"

namespace pendrake::secret::detail {
namespace {

// Errors that mean the service could not be reached or did not answer: D-Bus name, connection,
// timeout and activation failures, closed or timed-out I/O, and a locked store.
bool out_of_reach(const GError& error) {
  if (error.domain == G_DBUS_ERROR) {
    switch (error.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  if (error.domain == G_IO_ERROR) {
    return error.code == G_IO_ERROR_CLOSED || error.code == G_IO_ERROR_TIMED_OUT;
  }
  return error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED;
}

// Remote errors arrive as "GDBus.Error:<name>: <text>"; the text is the description.
std::string description(const GError& error) {
  // Only errors that came from the peer carry a remote name; a local error keeps its message as it
  // is.
  if (const glib::GCharsPtr name(g_dbus_error_get_remote_error(&error)); name == nullptr) {
    return error.message != nullptr ? error.message : "";
  }
  // A copy is stripped because the caller's error is const.
  const glib::GErrorPtr copy(g_error_copy(&error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message != nullptr ? copy->message : "";
}

std::string span(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Example: 5000 ms gives "5 s", and 1500 ms gives "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

Error unanswered(std::chrono::milliseconds limit) {
  return {ErrorKind::unavailable, "The Secret Service did not answer within " + span(limit), 0};
}

Error from_error(const GError* error, Step step) {
  if (error == nullptr) {
    // With no GError, the step alone decides the kind, and the message is empty.
    return {step == Step::connect ? ErrorKind::unavailable : ErrorKind::failure, "", 0};
  }
  // A failure at the connect step is unavailable whatever its code.
  const ErrorKind kind =
      step == Step::connect || out_of_reach(*error) ? ErrorKind::unavailable : ErrorKind::failure;
  return {kind, description(*error), error->code};
}

}  // namespace

Error from_gerror(const GError* error, Step step, const Deadline& deadline) {
  // A cancellation counts as a timeout only when the deadline has expired; any other cancellation
  // goes through the usual mapping.
  if (deadline.expired() && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return unanswered(deadline.limit());
  }
  return from_error(error, step);
}

Error from_call_error(const GError* error, std::chrono::milliseconds limit) {
  // A timed-out call is reported with the limit it was given instead of the generic message.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return unanswered(limit);
  return from_error(error, Step::use);
}

Error prompt_unanswered(std::chrono::milliseconds limit) {
  return {ErrorKind::unavailable, "The unlock prompt was not answered within " + span(limit), 0};
}

Error service_vanished() { return {ErrorKind::unavailable, "The Secret Service left the bus", 0}; }

Error unexpected_reply(const char* method) {
  return {ErrorKind::failure,
          std::string("The Secret Service gave an unexpected reply to ") + method, 0};
}

Error locked_item() {
  return {ErrorKind::unavailable, "The item is locked and could not be unlocked", 0};
}

Error locked_collection() {
  return {ErrorKind::unavailable, "The default collection is locked and could not be unlocked", 0};
}

Error no_default_collection() {
  return {ErrorKind::unavailable, "The Secret Service has no default collection", 0};
}

Error secret_not_loaded() {
  return {ErrorKind::failure, "The Secret Service returned no secret for the item", 0};
}

Error missing_entry_name() {
  return {ErrorKind::failure, "An entry needs a service and an account", 0};
}

Error value_not_created() { return {ErrorKind::failure, "Could not hold the secret in memory", 0}; }

}  // namespace pendrake::secret::detail
