// The command bridge: the six program commands, their arguments and their answers.
#pragma once

#include <memory>

#include "platform/shell/invoke.hpp"
#include "platform/shell/plugins/fs_scope.hpp"

namespace pendrake_lib {

// The handler takes the call over and returns true for the six program commands: an argument
// error is answered at once, anything else is answered later from another thread. It returns
// false, leaving the call untouched, for any other name, and never blocks. `files` is the
// run-time file scope (not null): translate_handwriting reads only an image that it allows.
[[nodiscard]] pendrake::shell::CommandHandler command_bridge(
    std::shared_ptr<const pendrake::shell::FsScope> files);

}  // namespace pendrake_lib
