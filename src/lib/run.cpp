/*
 * Starts the application. It clears abandoned compile folders in the background, installs the quit
 * signals, and configures the shell with plug-ins and the command bridge sharing one file scope.
 * It then builds the context on a large-stack thread and runs the event loop. Once the loop
 * returns, it ends every compile run and leaves the process without running exit handlers.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/file.hpp"
#include "compile/lifecycle.hpp"
#include "embedded_assets_table.hpp"
#include "lib/bridge.hpp"
#include "lib/quit_signals.hpp"
#include "manifest/manifest.hpp"
#include "platform/shell/glob.hpp"
#include "platform/shell/gtk/application.hpp"
#include "platform/shell/gtk/test_hooks.hpp"
#include "platform/shell/plugins/dialog_plugin.hpp"
#include "platform/shell/plugins/fs_plugin.hpp"
#include "platform/shell/plugins/opener_plugin.hpp"

namespace pendrake_lib {
namespace {

using pendrake::shell::fatal_startup_error;

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::unique_ptr<pendrake::shell::Assets> assets;
  std::optional<pendrake::shell::Context> context;
};

// Catches every exception so that none leaves the thread entry; an empty context tells the joining
// thread that creation failed.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(run_inner(std::move(job->assets)));
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
pendrake::shell::Context build_context_on_thread(std::unique_ptr<pendrake::shell::Assets> assets) {
  // The job lives on this stack, which only works because the join below waits for the thread
  // before the job goes out of scope.
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal_startup_error("unable to create thread with 8MiB stack: " +
                        pendrake::file::os_error_text(rc));
  }
  pthread_setname_np(thread, "context-create");
  pthread_join(thread, nullptr);
  // An exception from run_inner, including the one the test hook forces, ends start-up here.
  if (!job.context) fatal_startup_error("pendrake shell: `Context` panicked during creation");
  return std::move(*job.context);
}

}  // namespace

pendrake::shell::Context run_inner(std::unique_ptr<pendrake::shell::Assets> assets) {
  if (pendrake::shell::test_hooks::context_should_fail()) {
    throw std::runtime_error("context creation failed on request");
  }
  pendrake::shell::Context context;
  context.manifest = manifest::build_manifest();
  context.package = manifest::build_package_info();
  context.assets = std::move(assets);
  context.default_window_icon = manifest::default_window_icon();
  context.permissions = manifest::build_permission_table();
  // Each window pattern of each allowed command is checked now, so a malformed pattern fails
  // context creation with the command and pattern named.
  for (const auto& [command, entries] : context.permissions.allowed_commands) {
    for (const auto& entry : entries) {
      for (const auto& pattern : entry.windows) {
        if (!pendrake::shell::glob_valid(pattern)) {
          throw std::runtime_error("window pattern " + pattern + " of " + command +
                                   " does not parse");
        }
      }
    }
  }
  return context;
}

void run() {
  // Off the main thread: a folder a killed run left can hold gigabytes to free.
  std::thread(compile::remove_abandoned_runs).detach();
  quit_on_signals();
  pendrake::shell::AppBuilder builder;
  // The same scope object goes to the dialog plug-in, the file plug-in and the command bridge.
  auto scope = std::make_shared<pendrake::shell::FsScope>();
  builder.plugin(std::make_unique<pendrake::shell::OpenerPlugin>())
      .plugin(std::make_unique<pendrake::shell::DialogPlugin>(scope))
      .plugin(std::make_unique<pendrake::shell::FsPlugin>(scope))
      .invoke_handler(command_bridge(scope))
      .default_menu(true);
  builder.launch_options({.automation = pendrake::shell::test_hooks::automation_requested()});
  auto assets = std::make_unique<pendrake::shell::EmbeddedAssets>(pendrake_lib_embedded_assets());
  // The context is complete before the loop starts, and the exit status comes back only when the
  // loop ends.
  const int status = builder.run(build_context_on_thread(std::move(assets)));
  // A compile may still be in a pass: its program is stopped and its folder removed.
  compile::end_runs();
  // Nothing of ours runs at exit; an abandoned compile's threads must not see teardown.
  std::fflush(nullptr);
  // std::_Exit runs no atexit handlers or static destructors and does not flush stdio, which is
  // why the fflush comes first.
  std::_Exit(status);
}

}  // namespace pendrake_lib
