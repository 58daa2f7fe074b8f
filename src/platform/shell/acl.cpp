/*
 * Checks one command call against a PermissionTable. A deny entry, or no allow entry, refuses the
 * call with the rejection text. Otherwise the allow entries are filtered to those whose context
 * and label patterns fit the caller; none fitting also refuses.
 */
#include "platform/shell/acl.hpp"

#include "base/plugin_names.hpp"
#include "platform/shell/glob.hpp"

namespace pendrake::shell {
namespace {

// Applies when the local flag equals the caller's, a remote entry's URL pattern matches the page,
// and at least one webview or window pattern matches. An entry with both lists empty never
// applies.
bool entry_applies(const ResolvedCommand& entry, const Caller& caller) {
  if (entry.context.local != caller.local) return false;
  if (!entry.context.local && !glob_match(entry.context.remote_url_pattern, caller.page_url)) {
    return false;
  }
  for (const auto& pattern : entry.webviews) {
    if (glob_match(pattern, caller.webview_label)) return true;
  }
  for (const auto& pattern : entry.windows) {
    if (glob_match(pattern, caller.window_label)) return true;
  }
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace

Result<std::vector<const ResolvedCommand*>> check_call(const PermissionTable& table,
                                                       std::string_view command,
                                                       const Caller& caller) {
  // Only non-plugin commands from local pages skip the table, and only when the app has no ACL of
  // its own. Plugin commands are always checked.
  const bool plugin_command = command.starts_with(kPluginPrefix);
  if (!plugin_command && caller.local && !table.has_app_acl) {
    return std::vector<const ResolvedCommand*>{};
  }
  const std::string key(command);
  // Deny is checked first, so a command in both maps is refused.
  if (table.denied_commands.contains(key)) return err(not_allowed_text(command));
  const auto found = table.allowed_commands.find(key);
  if (found == table.allowed_commands.end()) return err(not_allowed_text(command));
  std::vector<const ResolvedCommand*> applying;
  for (const auto& entry : found->second) {
    if (entry_applies(entry, caller)) applying.push_back(&entry);
  }
  if (applying.empty()) return err(not_allowed_text(command));
  return applying;
}

}  // namespace pendrake::shell
