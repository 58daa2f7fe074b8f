// The ordered hand-off behind the serial commands, the file plug-in's queue and the engine gate.
#include "platform/runtime/serial_executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pendrake::test {
namespace {

using namespace std::chrono_literals;
using pendrake::runtime::JobFailure;
using pendrake::runtime::SerialExecutor;
using Starts = SerialExecutor::Starts;

// Counts what each task saw, and lets the test wait for the last of them.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  int running = 0;
  int peak = 0;
  bool off_caller = true;

  void enter() {
    const std::lock_guard lock(mutex);
    peak = std::max(peak, ++running);
  }
  void leave(int id, std::thread::id caller) {
    const std::lock_guard lock(mutex);
    --running;
    order.push_back(id);
    if (std::this_thread::get_id() == caller) off_caller = false;
    changed.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return order.size() >= count; });
  }
};

TEST(SerialExecutor, OnThePoolOneSlotRunsTasksOneAtATimeInOrderOffTheCallersThread) {
  for (const bool destroyed_early : {false, true}) {
    SCOPED_TRACE(destroyed_early ? "executor destroyed with tasks waiting" : "executor alive");
    Log log;
    constexpr int kTasks = 20;
    const auto caller = std::this_thread::get_id();
    {
      auto serial = std::make_unique<SerialExecutor>(1, Starts::on_pool);
      for (int i = 0; i < kTasks; ++i) {
        serial->post([&log, i, caller] {
          log.enter();
          // Early tasks take longest: tasks run side by side would end out of order.
          std::this_thread::sleep_for(std::chrono::milliseconds(2 * (kTasks - i)));
          log.leave(i, caller);
        });
      }
      if (!destroyed_early) {
        ASSERT_TRUE(log.wait_for(kTasks));
      }
    }
    ASSERT_TRUE(log.wait_for(kTasks));
    std::vector<int> expected(kTasks);
    for (int i = 0; i < kTasks; ++i) expected[i] = i;
    EXPECT_EQ(log.order, expected);
    EXPECT_EQ(log.peak, 1);
    EXPECT_TRUE(log.off_caller);
  }
}

TEST(SerialExecutor, OnThePoolSeveralSlotsOverlapUpToTheirNumber) {
  Log log;
  SerialExecutor executor(3, Starts::on_pool);
  constexpr int kTasks = 12;
  for (int i = 0; i < kTasks; ++i) {
    executor.post([&log, i] {
      log.enter();
      std::this_thread::sleep_for(50ms);
      log.leave(i, {});
    });
  }
  ASSERT_TRUE(log.wait_for(kTasks));
  EXPECT_EQ(log.peak, 3);
}

TEST(SerialExecutor, AThrowingTaskIsReportedAndTheNextOneStarts) {
  for (const Starts starts : {Starts::on_pool, Starts::on_caller}) {
    SCOPED_TRACE(starts == Starts::on_pool ? "on the pool" : "on the caller");
    SerialExecutor serial(1, starts);
    std::promise<std::string> fault;
    std::promise<void> next;
    serial.post([] { throw std::runtime_error("disk gone"); },
                [&fault](const JobFailure& f) { fault.set_value(f.description); });
    serial.post([&next] { next.set_value(); });
    // Without a fault handler the fault is only logged, and the list goes on too.
    serial.post([] { throw 1; });
    std::promise<void> last;
    serial.post([&last] { last.set_value(); });
    auto description = fault.get_future();
    ASSERT_EQ(description.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(description.get().ends_with("panicked with message \"disk gone\""));
    EXPECT_EQ(next.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(last.get_future().wait_for(30s), std::future_status::ready);
  }
}

// A task handed over from inside a running one waits for it; a long list is then run in a loop,
// not by a call per task, which would overflow the stack.
TEST(SerialExecutor, OnTheCallerALongListRunsWithoutDeepeningTheStack) {
  SerialExecutor serial(1, Starts::on_caller);
  constexpr int kTasks = 200000;
  int ran = 0;
  bool nested = false;
  serial.post([&] {
    for (int i = 0; i < kTasks; ++i) serial.post([&] { ++ran; });
    nested = ran > 0;
  });
  EXPECT_FALSE(nested) << "a task started inside the one that handed it over";
  EXPECT_EQ(ran, kTasks);
}

TEST(SerialExecutor, AStartThatThrowsFreesItsSlot) {
  SerialExecutor gate(1, Starts::on_caller);
  bool second = false;
  gate.enter([] { throw std::runtime_error("could not begin"); });
  gate.enter([&second] { second = true; });
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace pendrake::test
