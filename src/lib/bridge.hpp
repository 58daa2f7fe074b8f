// The command bridge: the six program commands, their arguments and their answers.
#pragma once

#include "platform/shell/invoke.hpp"

namespace pendrake_lib {

// Takes the call over and returns true for the six program commands: an argument error is
// answered at once, anything else is answered later from another thread. Returns false,
// leaving the call untouched, for any other name. Never blocks.
bool invoke_handler(pendrake::shell::Invoke& call);

}  // namespace pendrake_lib
