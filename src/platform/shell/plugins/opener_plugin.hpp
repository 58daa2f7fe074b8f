// The URL-opener plug-in ("plugin:opener|…"): link clicks that would open a new window go
// to the desktop's default handler instead, for the URLs the opener's scope allows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/acl.hpp"
#include "platform/shell/plugin.hpp"

namespace pendrake::shell {

class OpenerPlugin final : public Plugin {
 public:
  // Without a scope of its own the plug-in takes the table's global scope "opener" at
  // initialise(); with neither it opens nothing.
  explicit OpenerPlugin(std::optional<ScopeSet> scope = std::nullopt);

  [[nodiscard]] std::string_view name() const override { return "opener"; }
  void initialise(PluginHost& host) override;
  [[nodiscard]] std::string page_script() const override;
  void handle(std::string_view command, Invoke& call, const Caller& caller) override;

 private:
  std::optional<ScopeSet> m_scope;
};

// Whether the scope's "url" values let `url` be opened (a deny value wins).
[[nodiscard]] bool url_allowed(const ScopeSet& scope, std::string_view url);

}  // namespace pendrake::shell
