// Compile timings against bare TeX Live passes and latexmk, overlapping compiles, and
// peak memory. Prints one table; all variants of a document run interleaved.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compile/typeset.hpp"
#include "default_document.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/environment.hpp"
#include "platform/tex/format.hpp"
#include "platform/tex/process.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/scratch.hpp"

namespace {

namespace tex = pendrake::tex;
using Clock = std::chrono::steady_clock;

// Thirty labelled sections, each with five paragraphs, a labelled equation and references to both,
// after a table of contents, so the document needs more than one pass to settle; for s = 3 the
// equation reads the integral from 0 to 3 of x^2 = 27/3.
std::string long_document() {
  std::string doc =
      "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n"
      "\\tableofcontents\n\\newpage\n";
  const std::string paragraph =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
      "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
      "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.\n\n";
  for (int s = 1; s <= 30; ++s) {
    doc += "\\section{Section " + std::to_string(s) + "}\\label{s" + std::to_string(s) + "}\n";
    for (int p = 0; p < 5; ++p) doc += paragraph;
    doc += "\\begin{equation}\\label{e" + std::to_string(s) + "} \\int_0^{" + std::to_string(s) +
           "} x^2\\,dx = \\frac{" + std::to_string(s * s * s) + "}{3}\\end{equation}\n";
    doc += "See Section~\\ref{s" + std::to_string(s) + "} and equation~\\eqref{e" +
           std::to_string(s) + "}.\n\\newpage\n";
  }
  return doc + "\\end{document}\n";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order is kept; for an even count it returns the upper middle
// value, and it needs at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counts as a TeX pass each note message containing " TeX "; all other messages and the error logs
// are dropped.
struct CountingSink final : tex::StatusSink {
  int tex_passes = 0;
  void report(tex::MessageKind kind, std::string_view message, const tex::EngineError*) override {
    if (kind == tex::MessageKind::note && message.find(" TeX ") != std::string_view::npos) {
      ++tex_passes;
    }
  }
  void dump_error_logs(std::span<const std::byte>) override {}
};

// Runs one full compile only to count its passes, which bare_passes then repeats; a failed run
// gives -1, for which bare_passes runs no xetex pass at all.
int tex_passes_needed(const std::string& source) {
  const auto config = tex::Config::default_config();
  tex::RunBuilder builder;
  builder.bundle(*config.default_bundle(false))
      .format_cache_path(*config.format_cache_path())
      .primary_input_buffer(source);
  CountingSink sink;
  auto run = tex::Run::create(std::move(builder), sink);
  if (!run || !run->execute(sink)) return -1;
  return sink.tex_passes;
}

struct Timing {
  double total = 0;    // compile_inner, end to end
  double helpers = 0;  // of which in its own subprocesses
};

Timing timed_compile(const std::string& source) {
  // Helper time is read before and after on this thread, so the difference covers only the
  // subprocesses of this one compile.
  const auto helpers_before = tex::helper_time_on_this_thread();
  const auto start = Clock::now();
  const auto outcome = pendrake_lib::compile::compile_inner(source);
  const double elapsed = seconds_since(start);
  // A failed compile is reported, but its time is still returned and counted.
  if (!outcome) std::fprintf(stderr, "compile failed: %s\n", outcome.error().log.c_str());
  return {
      elapsed,
      std::chrono::duration<double>(tex::helper_time_on_this_thread() - helpers_before).count()};
}

double ours(const std::string& source) { return timed_compile(source).total; }

// The same subprocesses our run starts, with nothing around them.
double bare_passes(const std::string& source, int passes, const tex::Bundle& bundle,
                   const std::filesystem::path& format) {
  // Only the process runs are timed, not creating the folder or writing texput.tex.
  auto folder = tex::ScratchFolder::create();
  const auto dir = folder->path();
  std::ofstream(dir / "texput.tex") << source;
  double total = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = Clock::now();
    // Each pass stops at the XDV file because of -no-pdf; the conversion to PDF follows as a
    // separate step with xdvipdfmx below.
    const auto output = tex::run_process(
        {bundle.xetex,
         {"-no-shell-escape", "-no-parse-first-line", "-no-mktex=tfm", "-no-mktex=tex",
          "-interaction=nonstopmode", "-no-pdf", "-output-directory=" + dir.string(),
          "-jobname=texput", "-progname=xelatex", "-fmt=" + format.string(), "-halt-on-error",
          (dir / "texput.tex").string()},
         {},
         tex::safe_environment()});
    total += seconds_since(start);
    // A failed pass is reported, and its time still counts.
    if (!output || !output->succeeded()) std::fprintf(stderr, "bare pass failed\n");
  }
  const auto start = Clock::now();
  const auto output =
      tex::run_process({bundle.xdvipdfmx,
                        {"-q", "-o", (dir / "texput.pdf").string(), (dir / "texput.xdv").string()},
                        {},
                        tex::safe_environment()});
  total += seconds_since(start);
  if (!output || !output->succeeded()) std::fprintf(stderr, "bare xdvipdfmx failed\n");
  return total;
}

double latexmk(const std::string& source, const std::filesystem::path& disk_root) {
  const auto dir = disk_root / "latexmk";
  // The folder is wiped each round, so latexmk never finds aux files from an earlier run.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "texput.tex") << source;
  const auto program = tex::find_program("latexmk");
  // Without latexmk on the path the column shows -1.
  if (program.empty()) return -1;
  const auto start = Clock::now();
  const auto output = tex::run_process(
      {program, {"-xelatex", "-interaction=nonstopmode", "-halt-on-error", "texput.tex"}, dir, {}});
  const double elapsed = seconds_since(start);
  if (!output || !output->succeeded()) std::fprintf(stderr, "latexmk failed\n");
  return elapsed;
}

double overlapping(const std::string& source, int count) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  // Each thread runs a whole compile; source is captured by reference, which holds because every
  // thread joins before the return.
  for (int i = 0; i < count; ++i) threads.emplace_back([&source] { (void)ours(source); });
  for (auto& thread : threads) thread.join();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string root_template =
      (std::filesystem::temp_directory_path() / "pendrake-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside root_template's buffer, which is why the template is a
  // mutable string.
  const std::filesystem::path root = ::mkdtemp(root_template.data());
  // A cache folder the user set is reused; otherwise one inside root is used and removed with it
  // at the end.
  if (std::getenv(tex::kCacheDirVariable) == nullptr) {
    ::setenv(tex::kCacheDirVariable, (root / "cache").c_str(), 1);
  }

  const auto config = tex::Config::default_config();
  const auto bundle = config.default_bundle(false);
  const auto formats = config.format_cache_path();
  if (!bundle || !formats) {
    std::fprintf(stderr, "TeX Live not usable\n");
    return 1;
  }
  CountingSink warmup_sink;
  // Builds the format up front, so no timed round pays for it, and yields its path for
  // bare_passes.
  const auto format = tex::ensure_format(*bundle, *formats, warmup_sink);
  if (!format) return 1;

  std::printf("%-10s %6s %8s %8s %8s %8s %9s %8s %8s\n", "document", "passes", "ours s", "own subp",
              "bare s", "latexmk", "ours/subp", "ours/bare", "ours/lmk");
  const std::pair<const char*, std::string> documents[] = {{"default", kDefaultDocument},
                                                           {"30 pages", long_document()}};
  for (const auto& [name, source] : documents) {
    // Counted once per document, so every bare_passes round runs the same number of passes.
    const int passes = tex_passes_needed(source);
    std::vector<double> a, b, c, ratio_own;
    (void)ours(source);  // warm the page cache
    // The three ways run back to back within each round, so slow spells of the machine hit all of
    // them.
    for (int r = 0; r < rounds; ++r) {
      const Timing timing = timed_compile(source);
      a.push_back(timing.total);
      // This is total over helper time; dividing the median total by its median gives the
      // subprocess seconds column, e.g. 1.2 s / 1.05 = 1.143 s.
      ratio_own.push_back(timing.total / timing.helpers);
      b.push_back(bare_passes(source, passes, *bundle, *format));
      c.push_back(latexmk(source, root));
    }
    const double ma = median(a), mb = median(b), mc = median(c);
    std::printf("%-10s %6d %8.3f %8.3f %8.3f %8.3f %9.4f %8.3f %8.3f\n", name, passes, ma,
                ma / median(ratio_own), mb, mc, median(ratio_own), ma / mb, ma / mc);
  }

  std::vector<double> one, four;
  for (int r = 0; r < rounds; ++r) {
    // One compile alone, then four at once; a ratio near 1 means four overlapping compiles take
    // about as long as one.
    one.push_back(overlapping(kDefaultDocument, 1));
    four.push_back(overlapping(kDefaultDocument, 4));
  }
  std::printf("overlapping default: 1 = %.3f s, 4 = %.3f s, ratio %.2f\n", median(one),
              median(four), median(four) / median(one));

  // On Linux ru_maxrss is in kilobytes, and for RUSAGE_CHILDREN it is the peak of the largest
  // waited-for descendant, not a sum.
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("peak RSS: this process %.1f MB, largest child (xetex) %.1f MB\n",
              static_cast<double>(self.ru_maxrss) / 1024.0,
              static_cast<double>(children.ru_maxrss) / 1024.0);

  // Removal errors are ignored, so a leftover file cannot change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
