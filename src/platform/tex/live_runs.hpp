// Everything the runs of this process have out in the world: their folders and the helper
// programs they are waiting for. The program ends them all when it quits, and removes what
// an earlier process could not (it was killed or crashed) when it starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace pendrake::tex {

// Creates a fresh 0700 folder "<prefix><pid>-XXXXXX" in `parent`, with this process's id in
// its name, and keeps it on the list until remove_owned_folder. Fails once end_all_runs ran.
[[nodiscard]] Result<std::filesystem::path> make_owned_folder(const std::filesystem::path& parent,
                                                              std::string_view prefix);
// Removes the folder with all it holds and takes it off the list.
void remove_owned_folder(const std::filesystem::path& folder) noexcept;

// Forks a helper program that end_all_runs can stop: the child runs `child` (which must
// end in exec or _exit and call only async-signal-safe functions) in a process group of its
// own. Fails once end_all_runs ran.
[[nodiscard]] Result<pid_t> fork_tracked(const std::function<void()>& child);
// Takes an ended child off the list; call it before reaping the child, so that its process
// group id is never reused while listed.
void forget_process(pid_t pid) noexcept;

// Stops every listed helper program (SIGKILL to its process group) and removes every listed
// folder. From then on no folder is made and no program started: the process is ending.
void end_all_runs() noexcept;

// Removes the folders "<prefix><pid>-XXXXXX" in `parent` whose process is gone. Only real
// folders (not links) owned by this user are touched; a folder of a live process is kept.
// Gives the number removed.
std::size_t remove_abandoned_folders(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace pendrake::tex
