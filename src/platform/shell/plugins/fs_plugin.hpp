// The file plug-in ("plugin:fs|…"): reads and writes of the paths in the run-time scope.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/serial_executor.hpp"
#include "platform/shell/plugin.hpp"
#include "platform/shell/plugins/fs_scope.hpp"

namespace pendrake::shell {

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(std::shared_ptr<FsScope> scope);
  ~FsPlugin() override;

  [[nodiscard]] std::string_view name() const override { return "fs"; }
  void initialise(PluginHost& host) override;
  // File work runs off the main thread, one call at a time in arrival order, so two quick
  // saves of one file land in the order they were made.
  void handle(std::string_view command, Invoke& call, const Caller& caller) override;

 private:
  std::shared_ptr<FsScope> m_scope;
  runtime::SerialExecutor m_queue{1, runtime::SerialExecutor::Starts::on_pool};
};

}  // namespace pendrake::shell
