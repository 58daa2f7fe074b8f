#include "compile/run_gate.hpp"

#include <algorithm>
#include <thread>

namespace pendrake_lib::compile {

RunGate& engine_gate() {
  // Never destroyed: a run may still be leaving while the process exits.
  static RunGate* const gate = new RunGate(  // NOLINT(cppcoreguidelines-owning-memory)
      std::max(2u, std::thread::hardware_concurrency()));
  return *gate;
}

}  // namespace pendrake_lib::compile
