// Routes one command call: plug-in calls through the permission check to their plug-in,
// every other name to the program's command handler.
#pragma once

#include <memory>
#include <vector>

#include "platform/shell/acl.hpp"
#include "platform/shell/invoke.hpp"
#include "platform/shell/plugin.hpp"

namespace pendrake::shell {

class Dispatcher {
 public:
  Dispatcher(const PermissionTable& table, const std::vector<std::unique_ptr<Plugin>>& plugins,
             CommandHandler handler)
      : m_table(table), m_plugins(plugins), m_handler(std::move(handler)) {}

  void dispatch(Invoke call, const Caller& caller) const;

 private:
  const PermissionTable& m_table;
  const std::vector<std::unique_ptr<Plugin>>& m_plugins;
  CommandHandler m_handler;
};

}  // namespace pendrake::shell
