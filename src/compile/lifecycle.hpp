// The typesetting service's part in the program's start and end: what an earlier process
// left behind is removed, and nothing of a run outlives the program.
#pragma once

#include <cstddef>

namespace pendrake_lib::compile {

// Removes the run folders (and half-built formats) that processes which no longer exist
// left behind: killed, crashed, or ended by the system for lack of memory. Gives the number
// of folders removed.
std::size_t remove_abandoned_runs();

// Stops the helper programs of every run in progress and removes the runs' folders; no run
// starts after this. For the moment the process is about to end.
void end_runs() noexcept;

}  // namespace pendrake_lib::compile
