// The process-wide task runtime: worker threads for short tasks and a growable
// pool for blocking work. Started on first use; lives until the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace pendrake::runtime {

// A job that ended in a fault or never ran, described in one line.
struct JobFailure {
  std::string description;
};

// Descriptions of a job's failure, numbered with the runtime's task id.
std::string describe_panic(std::uint64_t task_id, const std::string* message);
std::string describe_cancelled(std::uint64_t task_id);
// The error text a caller gets for a job that failed: "Thread panic: " and the description.
std::string panic_text(const JobFailure& failure);

// Runs `task` on one of the runtime's worker threads.
void spawn(std::function<void()> task);

// The same, for a task that may throw: its failure goes to `on_fault`, on the same thread,
// and the process goes on.
void spawn(std::function<void()> task, std::function<void(JobFailure)> on_fault);

// Runs `job` on the blocking pool and hands its outcome to `then`, which runs on a
// worker thread. A job that throws yields its failure description instead of a value.
template <class T>
void spawn_blocking(std::function<T()> job, std::function<void(Result<T, JobFailure>)> then);

namespace detail {
using Outcome = std::function<void()>;
// Runs `job` on the blocking pool; `on_fault` receives the failure when `job` throws or
// cannot be started, otherwise `job` itself has delivered its value.
void run_blocking(std::function<void()> job, std::function<void(JobFailure)> on_fault);
// `job` numbered with the next task id, with whatever it throws described and handed to
// `on_fault` (when there is one) instead of leaving the thread.
std::function<void()> guarded(std::function<void()> job, std::function<void(JobFailure)> on_fault);
}  // namespace detail

template <class T>
void spawn_blocking(std::function<T()> job, std::function<void(Result<T, JobFailure>)> then) {
  auto shared_then = std::make_shared<std::function<void(Result<T, JobFailure>)>>(std::move(then));
  detail::run_blocking(
      [job = std::move(job), shared_then]() mutable {
        auto value = std::make_shared<T>(job());
        spawn([value, shared_then] { (*shared_then)(Result<T, JobFailure>(std::move(*value))); });
      },
      [shared_then](JobFailure failure) {
        spawn([failure = std::move(failure), shared_then]() mutable {
          (*shared_then)(Result<T, JobFailure>(Err<JobFailure>{std::move(failure)}));
        });
      });
}

}  // namespace pendrake::runtime
