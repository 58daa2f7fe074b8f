/*
 * Checks the runtime's job helpers. spawn_blocking hands a job's value or a JobFailure to a
 * callback, and describe_panic and describe_cancelled format the failure text. Tasks that throw
 * under spawn or a SerialExecutor are reported, and the thread then runs the next task.
 * run_and_wait turns the callback into a blocking call through a promise, so each test reads its
 * outcome synchronously.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <regex>
#include <stdexcept>

#include "platform/runtime/serial_executor.hpp"

namespace pendrake::test {
namespace {

using pendrake::Result;
using pendrake::runtime::JobFailure;
using pendrake::runtime::SerialExecutor;

template <class T>
Result<T, JobFailure> run_and_wait(std::function<T()> job) {
  // The callback may run on another thread. The promise stays alive because get() blocks until the
  // callback has set it.
  std::promise<Result<T, JobFailure>> outcome;
  pendrake::runtime::spawn_blocking<T>(
      std::move(job), [&outcome](Result<T, JobFailure> r) { outcome.set_value(std::move(r)); });
  return outcome.get_future().get();
}

TEST(RuntimeDescriptions, QuoteMessagesLikeADebugPrint) {
  const std::pair<std::string, std::string> cases[] = {
      {"boom", R"(task 7 panicked with message "boom")"},
      {"say \"hi\"", R"(task 7 panicked with message "say \"hi\"")"},
      {"a\\b\nc\td", R"(task 7 panicked with message "a\\b\nc\td")"},
      {std::string("bell\x07", 5), R"(task 7 panicked with message "bell\u{7}")"},
      {"gr\xc3\xbc\xc3\x9f", "task 7 panicked with message \"gr\xc3\xbc\xc3\x9f\""},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(pendrake::runtime::describe_panic(7, &message), expected);
  }
  // Without a message, the "with message" part is dropped.
  EXPECT_EQ(pendrake::runtime::describe_panic(7, nullptr), "task 7 panicked");
  EXPECT_EQ(pendrake::runtime::describe_cancelled(9), "task 9 was cancelled");
}

TEST(BlockingPool, DeliversValuesAndFaults) {
  const auto value = run_and_wait<int>([] { return 42; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  const auto fault = run_and_wait<int>([]() -> int { throw std::runtime_error("bad \"input\""); });
  ASSERT_FALSE(fault.ok());
  // The task number varies, hence \d+. Each quote inside the message appears as backslash-quote,
  // which \\" matches.
  EXPECT_TRUE(std::regex_match(fault.error().description,
                               std::regex(R"(task \d+ panicked with message "bad \\"input\\"")")))
      << fault.error().description;

  // A thrown value that is not an exception yields a description with no message.
  const auto silent = run_and_wait<int>([]() -> int { throw 3; });
  ASSERT_FALSE(silent.ok());
  EXPECT_TRUE(std::regex_match(silent.error().description, std::regex(R"(task \d+ panicked)")));
}

TEST(BlockingPool, BlockingJobsDoNotHoldTheWorkers) {
  // More blocking jobs than workers, each waiting for all the others: only a pool that
  // grows instead of borrowing worker threads finishes.
  constexpr int kJobs = 64;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::promise<void> finished;
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    pendrake::runtime::spawn_blocking<int>(
        [&] {
          std::unique_lock lock(mutex);
          ++started;
          all_started.notify_all();
          // wait releases the mutex, so every job can enter. Each job returns only once all 64 are
          // running at the same time.
          all_started.wait(lock, [&] { return started == kJobs; });
          return 0;
        },
        [&](Result<int, JobFailure>) {
          // done is atomic because the callbacks may run on different threads. The job that
          // reaches 64 sets the promise exactly once.
          if (++done == kJobs) finished.set_value();
        });
  }
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// A task that throws on a worker or on a serial executor is reported as a failure, and the
// thread goes on with what comes next instead of ending the process.
TEST(Workers, ThrowingTasksAreReportedAndTheWorkersGoOn) {
  using Run = void (*)(std::function<void()>, std::function<void(JobFailure)>);
  const std::pair<const char*, Run> runners[] = {
      {"spawn", [](auto task, auto fault) { pendrake::runtime::spawn(task, fault); }},
      {"serial executor",
       [](auto task, auto fault) {
         // Being static, one executor serves both calls. The second task therefore runs on the
         // same executor right after the one that threw.
         static SerialExecutor serial(1, SerialExecutor::Starts::on_pool);
         serial.post(task, fault);
       }},
  };
  for (const auto& [name, run] : runners) {
    SCOPED_TRACE(name);
    std::promise<std::string> fault;
    run([] { throw std::runtime_error("no key"); },
        [&fault](JobFailure f) { fault.set_value(f.description); });
    const std::string description = fault.get_future().get();
    EXPECT_TRUE(
        std::regex_match(description, std::regex(R"(task \d+ panicked with message "no key")")))
        << description;
    // panic_text prefixes the description with "Thread panic: ".
    EXPECT_EQ(pendrake::runtime::panic_text(JobFailure{description}),
              "Thread panic: " + description);

    std::promise<void> next;
    bool faulted = false;
    // A task that succeeds must not reach the fault callback. faulted is read only after next is
    // ready.
    run([&next] { next.set_value(); }, [&faulted](JobFailure) { faulted = true; });
    EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(faulted);
  }
}

}  // namespace
}  // namespace pendrake::test
