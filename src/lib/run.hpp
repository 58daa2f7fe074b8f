// Start-up: the shell, its plug-ins, the command bridge and the application context.
#pragma once

#include <memory>

#include "platform/shell/assets.hpp"
#include "platform/shell/context.hpp"

namespace pendrake_lib {

// Configures the shell, builds the context once and runs the event loop until the
// window closes; then ends the process. (C++ cannot have a function and a namespace both
// named `run`, so the context builder is `run_inner`.)
[[noreturn]] void run();

// Builds the application context from the compiled-in manifest and the asset index.
pendrake::shell::Context run_inner(std::unique_ptr<pendrake::shell::Assets> assets);

}  // namespace pendrake_lib
