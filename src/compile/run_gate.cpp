#include "compile/run_gate.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace pendrake_lib::compile {

RunGate::RunGate(std::size_t slots) : m_slots(std::max<std::size_t>(1, slots)) {}

void RunGate::enter(std::function<void()> start) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_busy == m_slots) {
      m_waiting.push_back(std::move(start));
      return;
    }
    ++m_busy;
  }
  start();
}

void RunGate::leave() {
  std::function<void()> next;
  {
    const std::lock_guard lock(m_mutex);
    if (m_waiting.empty()) {
      --m_busy;
      return;
    }
    // The freed slot passes straight to the oldest waiting run.
    next = std::move(m_waiting.front());
    m_waiting.pop_front();
  }
  next();
}

RunGate& engine_gate() {
  // Never destroyed: a run may still be leaving while the process exits.
  static RunGate* const gate = new RunGate(  // NOLINT(cppcoreguidelines-owning-memory)
      std::max(2u, std::thread::hardware_concurrency()));
  return *gate;
}

}  // namespace pendrake_lib::compile
