// The dialog plug-in ("plugin:dialog|…"): native open/save file dialogs and message boxes.
#pragma once

#include <memory>
#include <string_view>

#include "platform/shell/plugin.hpp"
#include "platform/shell/plugins/fs_scope.hpp"

namespace pendrake::shell {

class DialogPlugin final : public Plugin {
 public:
  // Picked paths go into `scope` before the answer leaves.
  explicit DialogPlugin(std::shared_ptr<FsScope> scope);
  ~DialogPlugin() override;

  [[nodiscard]] std::string_view name() const override { return "dialog"; }
  void initialise(PluginHost& host) override;
  // Shows one dialog at a time: a request made while one is showing waits its turn, and
  // every request gets its own answer.
  void handle(std::string_view command, Invoke& call, const Caller& caller) override;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace pendrake::shell
