// Runaway documents against the run's bounds: its folder's size and number of entries, one
// file's size, the share of the memory file system, and the one deadline of the compile.
// Small bounds set through the builder keep the cases fast; the real ones are measured by
// bench_bounds.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_run.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/folder_bounds.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/texts.hpp"
#include "support/scoped_env.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1 << 20;

struct Ran {
  Status<EngineError> status = Unit{};
  RecordingSink sink;
  std::vector<std::string> left;  // the outputs still there when the run had failed
  double seconds = 0;
  FolderUse peak;                         // of the folder the runs are made in, sampled
  std::uint64_t least_free = UINT64_MAX;  // of its file system, sampled
};

using Settings = std::function<void(RunBuilder&)>;

// Runs `source` to its end while sampling the folder the runs are made in.
Ran run_sampled(std::string_view source, const Settings& setup,
                const std::filesystem::path& runs = tex_world().runs) {
  Ran ran;
  auto bundle = Config::default_config().default_bundle(false);
  auto formats = Config::default_config().format_cache_path();
  EXPECT_TRUE(bundle.ok() && formats.ok());
  if (!bundle.ok() || !formats.ok()) return ran;
  RunBuilder builder;
  builder.bundle(*bundle).format_cache_path(*formats).primary_input_buffer(source);
  setup(builder);
  const auto start = std::chrono::steady_clock::now();
  auto run = Run::create(std::move(builder), ran.sink);
  EXPECT_TRUE(run.ok()) << run.error().message();
  if (!run.ok()) return ran;

  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const FolderUse use = measure_folder(runs);
      ran.peak.bytes = std::max(ran.peak.bytes, use.bytes);
      ran.peak.entries = std::max(ran.peak.entries, use.entries);
      struct statvfs fs {};
      if (::statvfs(runs.c_str(), &fs) == 0) {
        ran.least_free = std::min<std::uint64_t>(ran.least_free, fs.f_bavail * fs.f_frsize);
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  ran.status = run->execute(ran.sink);
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sampling = false;
  sampler.join();
  ran.left = std::move(*run).take_memory_files().names();
  // Only what is held in memory, TeX's terminal output, is no file.
  std::erase(ran.left, std::string(kTerminalOutput));
  return ran;
}

const char* const kNormalDocument =
    "\\documentclass{article}\\begin{document}Hello, world!\\end{document}";

// After a runaway the next compile, with the same bounds, goes through.
void expect_a_normal_compile_succeeds(const Settings& setup,
                                      const std::filesystem::path& runs = tex_world().runs) {
  const Ran normal = run_sampled(kNormalDocument, setup, runs);
  EXPECT_TRUE(normal.status.ok()) << (normal.status.ok() ? "" : normal.status.error().message());
  EXPECT_EQ(files_below(runs), std::vector<std::string>{}) << "its folder goes with it";
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// The loops of a document that writes without end, each into another kind of file.
std::string aux_loop(std::size_t line) {
  return "\\documentclass{article}\\begin{document}\\makeatletter\\loop\\immediate\\write\\@"
         "auxout{" +
         repeated('a', line) + "}\\iftrue\\repeat\\end{document}";
}
std::string openout_loop(std::size_t lines_per_file) {
  return "\\documentclass{article}\\newwrite\\f\\newcount\\n\\newcount\\m"
         "\\def\\lines{\\ifnum\\m<" +
         std::to_string(lines_per_file) + " \\advance\\m by 1 \\immediate\\write\\f{" +
         repeated('b', 1000) +
         "}\\expandafter\\lines\\fi}"
         "\\def\\onefile{\\global\\advance\\n by 1 \\immediate\\openout\\f=junk\\the\\n.txt "
         "\\m=0 \\lines\\immediate\\closeout\\f\\onefile}"
         "\\begin{document}\\onefile\\end{document}";
}
std::string shipout_loop() {
  return "\\documentclass{article}\\begin{document}\\loop\\shipout\\hbox{" + repeated('c', 200) +
         "}\\iftrue\\repeat\\end{document}";
}

// The bound named in the stop line is never rounded down to nothing: half of what a nearly
// full runtime folder has free can be less than 1 MB.
TEST(RunBoundsTest, TheSizeInAStopLineReadsAsTheBoundWasSet) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {std::uint64_t{1} << 30, "1 GiB"},
      {100 * kMiB, "100 MiB"},
      {2'500'000, "2 MB"},
      {999'999, "999 kB"},
      {150'000, "150 kB"},
      {512, "512 bytes"},
      {1, "1 byte"},
      {0, "0 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(texts::size_text(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(texts::shared_space_limit("xetex", "/run/user/1000", 150'000),
            "xetex was stopped: the files of the compiles running now took more than 150 kB, "
            "half of the space free in /run/user/1000 (a runaway loop?)");
}

TEST(RunBoundsTest, ARunawayIsStoppedAtTheBoundItPassesAndItsFolderGoesAtOnce) {
  struct Case {
    const char* what;
    std::string source;
    Settings setup;
    std::string error;
    FolderUse most;  // what the folder may reach, before one look's slack
  };
  const FolderBounds size_bound{8 * kMiB, kRunFolderEntries};
  const FolderBounds entries_bound{kRunFolderBytes, 300};
  const std::vector<Case> cases = {
      {"one file grows: the .aux",
       aux_loop(10'000),
       [&](RunBuilder& b) { b.folder_bounds(size_bound); },
       texts::folder_bytes_limit("xetex", 8 * kMiB),
       {8 * kMiB, 10}},
      {"the .xdv grows: pages without end",
       shipout_loop(),
       [&](RunBuilder& b) { b.folder_bounds(size_bound); },
       texts::folder_bytes_limit("xetex", 8 * kMiB),
       {8 * kMiB, 10}},
      {"many files, each of some size",
       openout_loop(100),
       [&](RunBuilder& b) { b.folder_bounds(size_bound); },
       texts::folder_bytes_limit("xetex", 8 * kMiB),
       {8 * kMiB, 100}},
      {"many small files",
       openout_loop(1),
       [&](RunBuilder& b) { b.folder_bounds(entries_bound); },
       texts::folder_entries_limit("xetex", 300),
       {8 * kMiB, 300}},
      // The folder's own bound is far: only the limit of one file, set on the helper, stops it.
      {"one file past the file size limit",
       aux_loop(10'000),
       [](RunBuilder& b) { b.file_size_limit(3 * kMiB); },
       texts::file_size_limit("xetex", 3 * kMiB),
       {3 * kMiB, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran ran = run_sampled(c.source, c.setup);
    ASSERT_FALSE(ran.status.ok());
    EXPECT_EQ(ran.status.error().message(), c.error);
    EXPECT_EQ(errors_of(ran.sink), std::vector<std::string>{c.error}) << "one clear line";
    EXPECT_EQ(ran.left, std::vector<std::string>{}) << "the folder is emptied at once";
    EXPECT_LT(ran.seconds, 60) << "stopped by its bound, not by the time limit";
    // A look every 50 ms at about 30 MB/s: a few MB past the bound at most, with room for a
    // busy machine; the sampler saw the loop at work.
    EXPECT_LT(ran.peak.bytes, c.most.bytes + 16 * kMiB);
    EXPECT_LT(ran.peak.entries, c.most.entries + 2000);
    EXPECT_TRUE(ran.peak.bytes > c.most.bytes / 2 || ran.peak.entries > c.most.entries / 2);
    EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{});
    expect_a_normal_compile_succeeds(c.setup);
  }
}

TEST(RunBoundsTest, OneDeadlineHoldsForTheWholeCompile) {
  struct Case {
    const char* what;
    std::string source;
    std::chrono::seconds limit;
    std::string program;
    bool reran;  // whether TeX ran more than once before the deadline
  };
  const auto fifo_tex = tex_world().cwd / "pipe.tex";
  const auto fifo_bib = tex_world().cwd / "refs.bib";
  ASSERT_EQ(::mkfifo(fifo_tex.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo_bib.c_str(), 0600), 0);
  // Each pass counts for a while and changes the .aux: six passes take longer than the
  // deadline, which no single pass reaches.
  const std::string slow_passes =
      "\\documentclass{article}\\newcount\\k\\newcount\\passno"
      "\\def\\setpass#1{\\global\\passno=#1\\relax}"
      "\\makeatletter\\AtBeginDocument{\\global\\advance\\passno by 1 "
      "\\immediate\\write\\@auxout{\\string\\setpass{\\the\\passno}}}\\makeatother"
      "\\begin{document}\\k=0 \\loop\\advance\\k by 1 \\ifnum\\k<3000000 \\repeat x\\end{document}";
  // How long a pass takes depends on the machine: the deadline is half of what the six take
  // here, so it falls among them on a fast machine and on a busy one.
  const Settings unhurried = [](RunBuilder& b) { b.time_limit(300s); };
  ASSERT_TRUE(run_sampled("\\documentclass{article}\\begin{document}x\\end{document}", unhurried)
                  .status.ok())
      << "the format is built before the passes are timed";
  const Ran six = run_sampled(slow_passes, unhurried);
  ASSERT_TRUE(six.status.ok());
  const std::chrono::seconds half(std::max(2L, std::lround(six.seconds / 2)));
  const std::vector<Case> cases = {
      {"a silent loop", "\\def\\x{\\x}\\x", 2s, "xetex", false},
      {"passes that each end in time", slow_passes, half, "xetex", true},
      {"a pipe as \\input",
       "\\documentclass{article}\\begin{document}\\input{pipe.tex}\\end{document}", 2s, "xetex",
       false},
      {"a pipe as the .bib",
       "\\documentclass{article}\\begin{document}\\cite{x}\\bibliographystyle{plain}"
       "\\bibliography{refs}\\end{document}",
       3s, "BibTeX", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Settings setup = [&c](RunBuilder& b) { b.time_limit(c.limit); };
    const Ran ran = run_sampled(c.source, setup);
    ASSERT_FALSE(ran.status.ok());
    EXPECT_EQ(ran.status.error().message(), c.program + " failed");
    const std::string line = texts::tool_failed(texts::exit_description(
        c.program, 0, 0, /*timed_out=*/true, static_cast<int>(c.limit.count())));
    EXPECT_EQ(line, c.program + " was stopped after the compile had run for " +
                        std::to_string(c.limit.count()) +
                        " seconds; its standard output follows:\n");
    const auto errors = errors_of(ran.sink);
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end())
        << ::testing::PrintToString(errors);
    EXPECT_GE(ran.seconds, static_cast<double>(c.limit.count()) - 0.1);
    EXPECT_LT(ran.seconds, static_cast<double>(c.limit.count()) + 5);
    const auto notes = ran.sink.notes();
    const bool reran = std::any_of(notes.begin(), notes.end(),
                                   [](const std::string& n) { return n.starts_with("Rerunning"); });
    EXPECT_EQ(reran, c.reran) << ::testing::PrintToString(notes);
    // The next compile gets a deadline of its own; a short one would only measure the machine.
    expect_a_normal_compile_succeeds([](RunBuilder&) {});
  }
  std::filesystem::remove(fifo_tex);
  std::filesystem::remove(fifo_bib);
}

// A memory file system of its own, mounted for one test (root only) and gone after it.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size) : m_dir(tex_world().root / ("tmpfs-" + size)) {
    std::filesystem::create_directories(m_dir);
    const std::string options = "size=" + size + ",mode=0700";
    m_mounted =
        ::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  [[nodiscard]] bool mounted() const noexcept { return m_mounted; }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_dir; }
  [[nodiscard]] std::uint64_t free() const {
    struct statvfs fs {};
    ::statvfs(m_dir.c_str(), &fs);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }

 private:
  std::filesystem::path m_dir;
  bool m_mounted = false;
};

TEST(RunBoundsTest, TheRunsLeaveHalfOfANearlyFullFileSystemFree) {
  const SmallTmpfs tmpfs("400m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const ScopedEnv env{{"XDG_RUNTIME_DIR", tmpfs.path().string()}};
  const Settings real_bounds = [](RunBuilder&) {};
  expect_a_normal_compile_succeeds(real_bounds, tmpfs.path());

  const Ran ran = run_sampled(aux_loop(10'000), real_bounds, tmpfs.path());
  ASSERT_FALSE(ran.status.ok());
  EXPECT_TRUE(ran.status.error().message().starts_with(
      "xetex was stopped: the files of the compiles running now took more than "))
      << ran.status.error().message();
  EXPECT_TRUE(ran.status.error().message().ends_with(", half of the space free in " +
                                                     tmpfs.path().string() + " (a runaway loop?)"))
      << ran.status.error().message();
  EXPECT_GE(ran.least_free, 150 * kMiB) << "at least 100 MB stay free";
  EXPECT_GT(ran.peak.bytes, 150 * kMiB) << "the loop did write";
  EXPECT_EQ(files_below(tmpfs.path()), std::vector<std::string>{});
  expect_a_normal_compile_succeeds(real_bounds, tmpfs.path());
}

TEST(RunBoundsTest, ARunBeingStoppedForTheSharedSpaceIsTheOneHoldingIt) {
  const SmallTmpfs tmpfs("40m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const auto big = tmpfs.path() / "big";
  const auto small = tmpfs.path() / "small";
  std::filesystem::create_directories(big);
  std::filesystem::create_directories(small);
  FolderWatch big_watch(big, {});
  FolderWatch small_watch(small, {});
  write_file(small / "texput.xdv", std::string(1 * kMiB, 'x'));
  EXPECT_EQ(small_watch.look(), FolderBound::none);
  write_file(big / "texput.aux", std::string(19 * kMiB, 'x'));
  EXPECT_EQ(big_watch.look(), FolderBound::none) << "20 of 40 MB: just within";
  write_file(big / "more.aux", std::string(2 * kMiB, 'x'));
  // Over the share now, but the small run holds less than an equal part of it.
  EXPECT_EQ(small_watch.look(), FolderBound::none);
  EXPECT_EQ(big_watch.look(), FolderBound::shared);
  EXPECT_EQ(big_watch.shared_limit(),
            (tmpfs.free() + big_watch.use().bytes + small_watch.use().bytes) / 2);
}

TEST(RunBoundsTest, AFullFolderForCompilesIsNamed) {
  const SmallTmpfs tmpfs("1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  write_file(tmpfs.path() / "filler", std::string(1 * kMiB, 'x'));
  const ScopedEnv env{{"XDG_RUNTIME_DIR", tmpfs.path().string()}};
  RecordingSink sink;
  RunBuilder builder;
  builder.bundle(Bundle{}).format_cache_path("/nonexistent").primary_input_buffer(kNormalDocument);
  const auto run = Run::create(std::move(builder), sink);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message(),
            "cannot store the document in memory: the folder for compiles, " +
                tmpfs.path().string() + ", is full");
}

}  // namespace
}  // namespace pendrake::test
