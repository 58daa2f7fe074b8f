// An ordered hand-off of tasks: they start in the order they were handed over, at most a fixed
// number at a time, and the rest wait in a list that holds no thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/runtime/runtime.hpp"

namespace pendrake::runtime {

// Threading contract, for every use:
// - post(), enter() and leave() may be called from any thread, also from inside a task. None
//   of them waits for a task to end.
// - Tasks start in the order they were handed over; at most `slots` hold the executor at once.
//   With one slot, each task ends (or leaves) before the next one starts.
// - Where a task runs:
//   Starts::on_pool: on the runtime's blocking pool, so it may block on the network, the
//     disk or a prompt; when the pool cannot grow, on one of the runtime's worker threads.
//   Starts::on_caller: on the thread that handed it over when a slot is free, otherwise on
//     the thread whose task or leave() freed one.
// - A task that throws is reported to its `on_fault` (on the thread that ran it) and the
//   next task starts; the process goes on.
// - The executor may be destroyed while tasks wait or run: they still run, in order. Only
//   leave() needs the executor alive.
class SerialExecutor {
 public:
  enum class Starts { on_pool, on_caller };

  explicit SerialExecutor(std::size_t slots = 1, Starts starts = Starts::on_caller);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Runs `task` in its turn; its slot is free again when it returns or throws. Without an
  // `on_fault`, a fault is only written to standard error.
  void post(std::function<void()> task, std::function<void(JobFailure)> on_fault = {});

  // Calls `start` in its turn. The work that `start` begins keeps the slot until it calls
  // leave(), exactly once, when it is over.
  void enter(std::function<void()> start);
  void leave();

  [[nodiscard]] std::size_t slots() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace pendrake::runtime
