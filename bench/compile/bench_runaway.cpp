// A document that loops while printing: how long until its compile is answered, the peak
// memory of the program and of its process tree, and how large its run folder in memory
// grows. Usage: bench_runaway [compiles=3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "compile/compile.hpp"
#include "compile_and_wait.hpp"
#include "default_document.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/scratch.hpp"
#include "process_tree.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pendrake_lib::compile::CompileResult;

constexpr const char* kRunaway =
    "\\def\\x{\\message{aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}\\x}\\x";

// Bytes in this process's run folders, wherever they are made.
std::uintmax_t run_folder_bytes() {
  const std::string mine =
      std::string(pendrake::tex::kRunFolderPrefix) + std::to_string(::getpid()) + "-";
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& parent : pendrake::tex::run_folder_parents()) {
    for (auto it = std::filesystem::directory_iterator(parent, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (!it->path().filename().string().starts_with(mine)) continue;
      for (auto file = std::filesystem::recursive_directory_iterator(it->path(), ec);
           !ec && file != std::filesystem::recursive_directory_iterator(); file.increment(ec)) {
        if (file->is_regular_file(ec) && !file->is_symlink(ec)) total += file->file_size(ec);
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int compiles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (std::getenv(pendrake::tex::kCacheDirVariable) == nullptr) {
    std::fprintf(stderr, "set %s to a TeX cache folder (the format is built once there)\n",
                 pendrake::tex::kCacheDirVariable);
  }
  // Warm: the format exists and the files are in the page cache.
  if (!pendrake::bench::compile_and_wait(kDefaultDocument).success) {
    std::fprintf(stderr, "the default document does not compile\n");
    return 1;
  }
  const long own_before_kb = pendrake::bench::own_memory_kb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";

  std::atomic<bool> sampling{true};
  long tree_peak_kb = 0;
  std::uintmax_t folder_peak = 0;
  std::thread sampler([&] {
    while (sampling) {
      tree_peak_kb = std::max(tree_peak_kb, pendrake::bench::sample_tree().rss_kb);
      folder_peak = std::max(folder_peak, run_folder_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  double slowest = 0;
  double sum = 0;
  bool all_stopped = true;
  std::size_t answer_size = 0;
  for (int i = 0; i < compiles; ++i) {
    const auto start = Clock::now();
    const CompileResult result = pendrake::bench::compile_and_wait(kRunaway);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    slowest = std::max(slowest, seconds);
    sum += seconds;
    all_stopped = all_stopped && !result.success && result.error &&
                  result.error->find("wrote more than") != std::string::npos;
    answer_size = std::max(answer_size, result.to_json().size());
  }
  sampling = false;
  sampler.join();
  const long own_peak_kb = pendrake::bench::own_memory_kb("VmHWM:");

  std::printf("runaway document, %d compiles: answered after %.2f s on average, %.2f s at most\n",
              compiles, sum / compiles, slowest);
  std::printf("every answer the output-limit error: %s; largest answer %zu bytes\n",
              all_stopped ? "yes" : "NO", answer_size);
  std::printf("program: %.1f MB resident before, peak %.1f MB (+%.1f MB)\n", own_before_kb / 1024.0,
              own_peak_kb / 1024.0, (own_peak_kb - own_before_kb) / 1024.0);
  std::printf("process tree (with xetex): peak %.1f MB resident\n", tree_peak_kb / 1024.0);
  std::printf("run folder in memory: peak %.1f MB; left afterwards: %ju bytes\n",
              static_cast<double>(folder_peak) / 1e6, run_folder_bytes());
  return all_stopped ? 0 : 1;
}
