// Owns a bus name on a connection of its own, for a peer that does not do what is asked:
// it drops every call, answers each with an empty reply and then does nothing more, or
// answers as a script says.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/glib/owners.hpp"

namespace pendrake::test {

class SilentName {
 public:
  enum class Mode { drop_calls, empty_replies };
  // Called on GDBus's worker thread for every method call that arrives; it sends whatever
  // reply it wants through the connection (or none).
  using Script = std::function<void(GDBusConnection* connection, GDBusMessage* call)>;

  explicit SilentName(const std::string& name, Mode mode = Mode::drop_calls);
  SilentName(const std::string& name, Script script);
  SilentName(const SilentName&) = delete;
  SilentName& operator=(const SilentName&) = delete;
  ~SilentName();

  // False when the name could not be taken; `problem()` says why.
  [[nodiscard]] bool owned() const { return m_owned; }
  [[nodiscard]] const std::string& problem() const { return m_problem; }

  // Leaves the bus without waiting (callable from a script): the connection closes once
  // the messages sent before it have gone out.
  static void leave(GDBusConnection* connection);

 private:
  Script m_script;
  pendrake::glib::GRef<GDBusConnection> m_connection;
  bool m_owned = false;
  std::string m_problem;
};

}  // namespace pendrake::test
