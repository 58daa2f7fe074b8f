/*
 * Routes one command call once it passes the permission check. A name with the plug-in prefix is
 * split at its first '|' into a plug-in name and a command, and is handed to the first plug-in
 * with that name. Any other name goes to the program's handler. Each branch that does not hand the
 * call on rejects it through its responder.
 */
#include "platform/shell/dispatcher.hpp"

#include "base/plugin_names.hpp"

namespace pendrake::shell {
namespace {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace

void Dispatcher::dispatch(Invoke call, const Caller& caller) const {
  const auto permitted = check_call(m_table, call.name, caller);
  if (!permitted) {
    call.responder.reject_text(permitted.error());
    return;
  }
  const std::string_view name = call.name;
  if (name.starts_with(kPluginPrefix)) {
    const auto rest = name.substr(kPluginPrefix.size());
    // Without a '|', the whole rest becomes the plug-in name and the command is empty.
    const auto bar = rest.find('|');
    const std::string plugin_name(rest.substr(0, bar));
    // A copy: the plug-in may take the call (and its name) over.
    const std::string command(bar == std::string_view::npos ? std::string_view{}
                                                            : rest.substr(bar + 1));
    for (const auto& plugin : m_plugins) {
      if (plugin->name() == plugin_name) {
        plugin->handle(command, call, caller);
        return;
      }
    }
    call.responder.reject_text("plugin " + plugin_name + " not found");
    return;
  }
  // A missing handler and one that returns false both count as an unknown command.
  if (!m_handler || !m_handler(call)) {
    call.responder.reject_text(command_not_found_text(call.name));
  }
}

}  // namespace pendrake::shell
