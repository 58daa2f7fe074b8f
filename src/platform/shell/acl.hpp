// The resolved permission table and the check of one call against it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/plugin.hpp"

namespace pendrake::shell {

struct ExecutionContext {
  bool local = true;
  std::string remote_url_pattern;  // used when !local
};

struct ResolvedCommand {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over webview labels
  std::optional<std::uint64_t> scope_id;
};

using ScopeValue = std::map<std::string, std::string>;

struct ScopeSet {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<ResolvedCommand>> allowed_commands;
  std::map<std::string, std::vector<ResolvedCommand>> denied_commands;
  std::map<std::uint64_t, ScopeSet> command_scope;
  std::map<std::string, ScopeSet> global_scope;
  bool has_app_acl = false;
};

// Checks one call. A program command from a local page passes with no entries; a refusal
// carries the rejection text.
Result<std::vector<const ResolvedCommand*>> check_call(const PermissionTable& table,
                                                       std::string_view command,
                                                       const Caller& caller);

}  // namespace pendrake::shell
