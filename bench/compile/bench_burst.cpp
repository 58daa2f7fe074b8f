// A burst of overlapping compile_latex calls, as a page could send them: all answered, how
// long they take, how many engine processes run at once and the peak memory of the whole
// process tree. Usage: bench_burst [calls=200]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "compile/compile.hpp"
#include "compile/run_gate.hpp"
#include "default_document.hpp"
#include "platform/tex/bundle.hpp"
#include "process_tree.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pendrake::bench::sample_tree;
using pendrake::bench::TreeSample;
using pendrake_lib::compile::CompileResult;

}  // namespace

int main(int argc, char** argv) {
  // A count that is not a number or not positive becomes one call.
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // A missing cache variable only draws a warning; the run goes on.
  if (std::getenv(pendrake::tex::kCacheDirVariable) == nullptr) {
    std::fprintf(stderr, "set %s to a TeX cache folder (the format is built once there)\n",
                 pendrake::tex::kCacheDirVariable);
  }

  // Warm: the format exists and the files are in the page cache.
  {
    std::mutex mutex;
    std::condition_variable done;
    // finished guards the wait against a callback that fires before the wait starts and against
    // spurious wakeups.
    bool finished = false;
    pendrake_lib::compile::compile_latex(kDefaultDocument, [&](CompileResult) {
      const std::lock_guard lock(mutex);
      finished = true;
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
  }

  std::atomic<bool> sampling{true};
  TreeSample peak;
  // Samples every 20 ms, so a peak shorter than that can be missed; peak is written only here and
  // read only after the join.
  std::thread sampler([&] {
    while (sampling) {
      const TreeSample now = sample_tree();
      peak.rss_kb = std::max(peak.rss_kb, now.rss_kb);
      peak.engines = std::max(peak.engines, now.engines);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<double> latencies;
  int succeeded = 0;
  // Every latency is measured from this one start, so later answers include time spent behind
  // earlier calls.
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    // Callbacks may run on other threads, so latencies and succeeded are touched only under the
    // mutex; the references they capture stay alive because main waits for every answer below.
    pendrake_lib::compile::compile_latex(kDefaultDocument, [&](CompileResult result) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const std::lock_guard lock(mutex);
      latencies.push_back(seconds);
      if (result.success) ++succeeded;
      all_done.notify_all();
    });
  }
  // This is only the time to issue all calls; the answers are awaited next.
  const double handed_over = std::chrono::duration<double>(Clock::now() - start).count();
  {
    std::unique_lock lock(mutex);
    // Failed compiles also add a latency, so this wait ends once every call has answered, whatever
    // its outcome.
    all_done.wait(lock, [&] { return static_cast<int>(latencies.size()) == calls; });
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  sampling = false;
  sampler.join();

  // Sorting lets front, middle and back stand for the first, median and last answer times.
  std::sort(latencies.begin(), latencies.end());
  std::printf("burst of %d compiles, gate of %zu slots: %d succeeded\n", calls,
              pendrake_lib::compile::engine_gate().slots(), succeeded);
  std::printf("handed over in %.3f s; all answered after %.2f s (%.3f s per compile)\n",
              handed_over, total, total / calls);
  std::printf("answer times: first %.2f s, median %.2f s, last %.2f s\n", latencies.front(),
              latencies[latencies.size() / 2], latencies.back());
  std::printf("peak: %d xetex at once, %.0f MB resident for the whole process tree\n", peak.engines,
              static_cast<double>(peak.rss_kb) / 1024.0);
  return succeeded == calls ? 0 : 1;
}
