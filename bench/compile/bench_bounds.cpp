// Documents that write without end, each into another kind of file, and one that writes a
// large but finite .aux and ends, compiled through compile_latex with the real bounds: how
// long until the answer, how large the run folder grew, and the peak memory of the program
// and of its process tree. Usage: bench_bounds [kind...] with kinds aux, files, pages,
// finite (default: all); BENCH_FINITE_MB sets the finite .aux's size (600).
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
#include <vector>

#include "compile/compile.hpp"
#include "compile_and_wait.hpp"
#include "default_document.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/folder_bounds.hpp"
#include "platform/tex/scratch.hpp"
#include "process_tree.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pendrake_lib::compile::CompileResult;

// This process's run folders together.
pendrake::tex::FolderUse run_folders() {
  const std::string mine =
      std::string(pendrake::tex::kRunFolderPrefix) + std::to_string(::getpid()) + "-";
  pendrake::tex::FolderUse total;
  std::error_code ec;
  for (const auto& parent : pendrake::tex::run_folder_parents()) {
    for (auto it = std::filesystem::directory_iterator(parent, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (!it->path().filename().string().starts_with(mine)) continue;
      const auto use = pendrake::tex::measure_folder(it->path());
      total.bytes += use.bytes;
      total.entries += use.entries;
    }
  }
  return total;
}

struct Kind {
  const char* name;
  std::string source;
};

std::string line_of(char c) { return std::string(10'000, c); }

std::vector<Kind> kinds() {
  const char* finite_mb = std::getenv("BENCH_FINITE_MB");
  const long lines = (finite_mb != nullptr ? std::atol(finite_mb) : 600) * 100;
  return {
      {"aux",
       "\\documentclass{article}\\begin{document}\\makeatletter\\loop\\immediate\\write"
       "\\@auxout{" +
           line_of('a') + "}\\iftrue\\repeat\\end{document}"},
      {"files",
       "\\documentclass{article}\\newwrite\\f\\newcount\\n\\def\\onefile{\\global\\advance\\n by 1 "
       "\\immediate\\openout\\f=junk\\the\\n.txt \\immediate\\write\\f{" +
           line_of('b') +
           "}\\immediate\\closeout\\f\\onefile}\\begin{document}\\onefile"
           "\\end{document}"},
      {"pages", "\\documentclass{article}\\begin{document}\\loop\\shipout\\hbox{" +
                    std::string(200, 'c') + "}\\iftrue\\repeat\\end{document}"},
      // Lines that TeX reads back on the next pass and drops.
      {"finite",
       "\\documentclass{article}\\newcount\\n\\begin{document}\\makeatletter\\loop"
       "\\immediate\\write\\@auxout{\\string\\@gobble{" +
           line_of('d') + "}}\\advance\\n by 1 \\ifnum\\n<" + std::to_string(lines) +
           " \\repeat x\\end{document}"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(pendrake::tex::kCacheDirVariable) == nullptr) {
    std::fprintf(stderr, "set %s to a TeX cache folder (the format is built once there)\n",
                 pendrake::tex::kCacheDirVariable);
  }
  std::vector<std::string> chosen(argv + 1, argv + argc);
  // Warm: the format exists and the files are in the page cache.
  if (!pendrake::bench::compile_and_wait(kDefaultDocument).success) {
    std::fprintf(stderr, "the default document does not compile\n");
    return 1;
  }
  std::printf("run folders in %s\n", pendrake::tex::run_folder_parents().front().c_str());
  bool all_fine = true;
  for (const auto& kind : kinds()) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), kind.name) == chosen.end()) {
      continue;
    }
    const long own_before_kb = pendrake::bench::own_memory_kb("VmRSS:");
    // Restart the peak count from here ("5" resets VmHWM).
    std::ofstream("/proc/self/clear_refs") << "5";
    std::atomic<bool> sampling{true};
    long tree_peak_kb = 0;
    pendrake::tex::FolderUse folder_peak;
    std::thread sampler([&] {
      while (sampling) {
        tree_peak_kb = std::max(tree_peak_kb, pendrake::bench::sample_tree().rss_kb);
        const auto use = run_folders();
        folder_peak.bytes = std::max(folder_peak.bytes, use.bytes);
        folder_peak.entries = std::max(folder_peak.entries, use.entries);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto start = Clock::now();
    const CompileResult result = pendrake::bench::compile_and_wait(kind.source);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sampling = false;
    sampler.join();
    const long own_peak_kb = pendrake::bench::own_memory_kb("VmHWM:");
    const bool finite = std::string(kind.name) == "finite";
    const bool fine = finite ? result.success : !result.success;
    all_fine = all_fine && fine;
    std::string said = result.success ? std::string("a PDF") : result.error.value_or("");
    if (const auto last = said.rfind("error: "); last != std::string::npos)
      said = said.substr(last);
    if (!said.empty() && said.back() == '\n') said.pop_back();
    std::printf("%-7s answered after %6.1f s: %s\n", kind.name, seconds, said.c_str());
    std::printf(
        "        run folder peak %.1f MB, %ju entries; left afterwards %ju bytes\n"
        "        program %.1f MB resident before, peak %.1f MB (+%.1f MB); "
        "process tree peak %.1f MB\n",
        static_cast<double>(folder_peak.bytes) / 1e6,
        static_cast<std::uintmax_t>(folder_peak.entries),
        static_cast<std::uintmax_t>(run_folders().bytes), own_before_kb / 1024.0,
        own_peak_kb / 1024.0, (own_peak_kb - own_before_kb) / 1024.0, tree_peak_kb / 1024.0);
    std::fflush(stdout);
  }
  return all_fine ? 0 : 1;
}
