// Owns a bus name on a connection of its own, for a peer that is there but
// never does what is asked: it drops every call, or answers each with an empty
// reply and then does nothing more.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/glib/owners.hpp"

namespace keystore_test {

class SilentName {
 public:
  enum class Mode { drop_calls, empty_replies };
  explicit SilentName(const std::string& name, Mode mode = Mode::drop_calls);
  SilentName(const SilentName&) = delete;
  SilentName& operator=(const SilentName&) = delete;
  ~SilentName();

  // False when the name could not be taken; `problem()` says why.
  [[nodiscard]] bool owned() const { return m_owned; }
  [[nodiscard]] const std::string& problem() const { return m_problem; }

 private:
  Mode m_mode;
  pendrake::glib::GRef<GDBusConnection> m_connection;
  bool m_owned = false;
  std::string m_problem;
};

}  // namespace keystore_test
