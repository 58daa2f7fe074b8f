/*
 * Hands the service's start-up cleanup and shutdown to the tex platform layer, which finds the
 * folders and stops the runs.
 */
#include "compile/lifecycle.hpp"

#include <filesystem>
#include <system_error>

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
    // The error_code keeps an unreadable cache from throwing; it then counts as having no formats
    // folder.
    if (std::filesystem::is_directory(formats, ec)) {
      removed += pendrake::tex::remove_abandoned_build_folders(formats);
    }
  }
  return removed;
}

void end_runs() noexcept { pendrake::tex::end_all_runs(); }

}  // namespace pendrake_lib::compile
