// Bounds how many engine runs go at once, so a burst of compiles cannot start a TeX
// process for every call and run the machine out of memory.
#pragma once

#include "platform/runtime/serial_executor.hpp"

namespace pendrake_lib::compile {

// At most `slots` runs hold the gate at a time; the others wait, holding no thread, and
// start in the order they arrived. enter() starts a run now when a slot is free, otherwise
// from the leave() that frees one; the run must call leave() exactly once when it is over.
using RunGate = pendrake::runtime::SerialExecutor;

// The gate of every compile_latex call: one slot per processor, at least two.
RunGate& engine_gate();

}  // namespace pendrake_lib::compile
