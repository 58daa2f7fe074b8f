#include "compile/lifecycle.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <system_error>
#include <utility>

#include "platform/tex/bundle.hpp"
#include "platform/tex/format.hpp"
#include "platform/tex/live_runs.hpp"
#include "platform/tex/scratch.hpp"

namespace pendrake_lib::compile {

std::size_t remove_abandoned_runs() {
  std::size_t removed = pendrake::tex::remove_abandoned_run_folders();
  if (auto cache = pendrake::tex::cache_folder()) {
    std::error_code ec;
    const auto formats = *cache / "formats";
    if (std::filesystem::is_directory(formats, ec)) {
      removed += pendrake::tex::remove_abandoned_build_folders(formats);
    }
  }
  return removed;
}

void end_runs() noexcept { pendrake::tex::end_all_runs(); }

void end_runs_on_quit_signals(std::function<void()> quit) {
  // One handler for the three signals, kept for the rest of the process.
  static std::function<void()> on_quit;
  on_quit = [quit = std::move(quit)] {
    end_runs();
    quit();
  };
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // The callback runs on the main loop, not in the signal handler: any work is safe there.
    g_unix_signal_add(
        signal_number,
        [](gpointer) -> gboolean {
          on_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

}  // namespace pendrake_lib::compile
