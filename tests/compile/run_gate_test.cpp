// The engine gate: a bounded number of runs at once, the rest started in arrival order.
#include "compile/run_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compile/job.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake_lib::compile;

using namespace std::chrono_literals;

// Six runs enter a gate of two slots. enter starts a run on the calling thread when a slot is
// free, so runs 0 and 1 are recorded at once. Each leave starts the oldest waiting run.
TEST(RunGateTest, StartsAtMostItsSlotsAndTheRestInArrivalOrder) {
  RunGate gate(2);
  std::vector<int> started;
  for (int i = 0; i < 6; ++i) gate.enter([&started, i] { started.push_back(i); });
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  gate.leave();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  gate.leave();
  gate.leave();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  gate.leave();
  // Of these three leaves only the first starts a run (5). The other two find no one waiting and
  // free both slots.
  gate.leave();
  gate.leave();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Every slot is free again: the next two start at once, the third waits.
  for (int i = 6; i < 9; ++i) gate.enter([&started, i] { started.push_back(i); });
  EXPECT_EQ(started.size(), 8U);
}

TEST(RunGateTest, EngineGateHasASlotPerProcessorAndAtLeastTwo) {
  // hardware_concurrency may report 0 when the count is unknown, and the max with 2 keeps the gate
  // at two slots or more.
  EXPECT_EQ(engine_gate().slots(), std::max(2u, std::thread::hardware_concurrency()));
}

TEST(RunGateTest, ABurstOfCompilesIsBoundedAndEveryCallIsAnswered) {
  const int slots = static_cast<int>(engine_gate().slots());
  // One more call than three times the slots, so many calls queue. With 4 slots that is 13 calls,
  // and i % 3 == 2 picks i = 2, 5, 8, 11: 4 faults, which is 13 / 3.
  const int calls = 3 * slots + 1;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::mutex mutex;
  std::condition_variable all_answered;
  std::vector<CompileResult> answers;

  for (int i = 0; i < calls; ++i) {
    run_compile(
        [&, i]() -> CompileOutcome {
          const int now = ++running;
          int seen = peak.load();
          // Raises peak to now unless another thread has already stored a higher value. On failure
          // compare_exchange_weak reloads seen, and the loop checks again.
          while (now > seen && !peak.compare_exchange_weak(seen, now)) {
          }
          // Holding each slot for 150 ms makes the runs overlap, so peak reaches the gate's bound.
          std::this_thread::sleep_for(150ms);
          --running;
          // A run that ends in a fault frees its slot like any other.
          if (i % 3 == 2) throw std::runtime_error("fault " + std::to_string(i));
          return PdfBytes{'%', 'P', 'D', 'F'};
        },
        [&](CompileResult result) {
          const std::lock_guard lock(mutex);
          answers.push_back(std::move(result));
          all_answered.notify_all();
        });
  }
  std::unique_lock lock(mutex);
  // With the predicate, wait_for returns false only if 120 s pass before every call is answered.
  ASSERT_TRUE(all_answered.wait_for(
      lock, 120s, [&] { return answers.size() == static_cast<std::size_t>(calls); }))
      << answers.size() << " of " << calls << " answered";
  EXPECT_LE(peak.load(), slots);
  EXPECT_GE(peak.load(), 2) << "runs still overlap";
  const auto faults = std::count_if(answers.begin(), answers.end(), [](const CompileResult& r) {
    return !r.success && r.error->starts_with("Thread panic: task ");
  });
  const auto pdfs = std::count_if(answers.begin(), answers.end(), [](const CompileResult& r) {
    // The base64 form of the four bytes the job returns.
    return r.success && r.pdf_base64 == "JVBERg==";
  });
  EXPECT_EQ(faults, calls / 3);
  EXPECT_EQ(pdfs, calls - calls / 3);
}

}  // namespace
}  // namespace pendrake::test
