// Bounds how many engine runs go at once, so a burst of compiles cannot start a TeX
// process for every call and run the machine out of memory.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace pendrake_lib::compile {

// At most `slots` runs hold the gate at a time; the others wait, holding no thread, and
// start in the order they arrived.
class RunGate {
 public:
  explicit RunGate(std::size_t slots);

  // Calls `start` now when a slot is free, otherwise from the leave() that frees one. The
  // run that `start` begins must call leave() exactly once when it is over.
  void enter(std::function<void()> start);
  void leave();

  [[nodiscard]] std::size_t slots() const { return m_slots; }

 private:
  const std::size_t m_slots;
  std::mutex m_mutex;
  std::size_t m_busy = 0;
  std::deque<std::function<void()>> m_waiting;
};

// The gate of every compile_latex call: one slot per processor, at least two.
RunGate& engine_gate();

}  // namespace pendrake_lib::compile
