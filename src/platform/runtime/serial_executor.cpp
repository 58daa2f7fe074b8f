#include "platform/runtime/serial_executor.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace pendrake::runtime {

struct SerialExecutor::State : std::enable_shared_from_this<SerialExecutor::State> {
  struct Entry {
    std::function<void()> run;  // guarded: never throws
    bool keeps_slot = false;    // true for enter(): the slot is freed by leave()
  };

  State(std::size_t slot_count, Starts where)
      : slots(std::max<std::size_t>(1, slot_count)), starts(where) {}

  void hand_over(Entry entry) {
    {
      const std::lock_guard lock(mutex);
      if (busy == slots) {
        waiting.push_back(std::move(entry));
        return;
      }
      ++busy;
    }
    launch(std::move(entry));
  }

  void leave() {
    std::optional<Entry> next = pass_on();
    if (next) launch(std::move(*next));
  }

  // The oldest waiting entry, which takes over the freed slot; none frees it.
  std::optional<Entry> pass_on() {
    const std::lock_guard lock(mutex);
    if (waiting.empty()) {
      --busy;
      return std::nullopt;
    }
    Entry next = std::move(waiting.front());
    waiting.pop_front();
    return next;
  }

  void launch(Entry entry) {
    if (starts == Starts::on_caller) return run_from(std::move(entry));
    std::function<void()> job = [self = shared_from_this(), entry = std::move(entry)] {
      self->run_from(entry);
    };
    // The pool could not grow: the entry must still run, or every later one would wait forever.
    detail::run_blocking(job, [job](const JobFailure&) { spawn(job); });
  }

  // Runs `entry`, then whatever waits, on this thread for as long as the slot passes on: a
  // loop rather than a call per task, so a long list does not deepen the stack.
  void run_from(Entry entry) {
    for (;;) {
      entry.run();
      if (entry.keeps_slot) return;
      std::optional<Entry> next = pass_on();
      if (!next) return;
      entry = std::move(*next);
    }
  }

  const std::size_t slots;
  const Starts starts;
  std::mutex mutex;
  std::size_t busy = 0;
  std::deque<Entry> waiting;
};

SerialExecutor::SerialExecutor(std::size_t slots, Starts starts)
    : m_state(std::make_shared<State>(slots, starts)) {}

SerialExecutor::~SerialExecutor() = default;

void SerialExecutor::post(std::function<void()> task, std::function<void(JobFailure)> on_fault) {
  m_state->hand_over({detail::guarded(std::move(task), std::move(on_fault)), false});
}

void SerialExecutor::enter(std::function<void()> start) {
  // A start that throws has begun no work that would leave, so its slot is freed here.
  std::weak_ptr<State> state = m_state;
  m_state->hand_over({detail::guarded(std::move(start),
                                      [state](const JobFailure&) {
                                        if (const auto live = state.lock()) live->leave();
                                      }),
                      true});
}

void SerialExecutor::leave() { m_state->leave(); }

std::size_t SerialExecutor::slots() const { return m_state->slots; }

}  // namespace pendrake::runtime
