// Helper programs run by the engine layer: what is held of their output, and how a program
// that writes without end, or runs too long, is stopped with all it started.
#include "platform/tex/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/tex/bounded.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;
using namespace std::chrono_literals;

// Whether `pid` has ended: no such process, or a zombie waiting for its new parent.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

ProcessSpec shell(const std::string& script) {
  return ProcessSpec{"/bin/sh", {"-c", script}, {}, {}};
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_dir = templ;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path m_dir;
};

TEST_F(ProcessTest, OutputThatFitsIsKeptWhole) {
  const auto output = run_process(shell("printf 'out\\n'; printf 'err' >&2; exit 3"));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->out, "out\n");
  EXPECT_EQ(output->err, "err");
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_FALSE(output->output_exceeded);
}

TEST_F(ProcessTest, LongOutputIsHeldAsItsBeginningAndItsEnd) {
  // 20 MB of lines, numbered, without an output limit: the program ends by itself.
  const auto output = run_process(shell("seq 1 2500000; echo last line"));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_TRUE(output->succeeded());
  EXPECT_TRUE(output->out.starts_with("1\n2\n3\n"));
  EXPECT_TRUE(output->out.ends_with("2499999\n2500000\nlast line\n"));
  EXPECT_NE(output->out.find(" bytes left out ...]\n"), std::string::npos);
  EXPECT_LE(output->out.size(), kHeldHead + kHeldTail + 64);
}

TEST_F(ProcessTest, AProgramWritingPastTheLimitIsStoppedAtOnce) {
  struct Case {
    const char* name;
    std::string script;
    bool watch_log;
  };
  const auto log = m_dir / "written.log";
  const Case cases[] = {
      {"to its terminal", "yes aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      // Nothing on the pipes: only the watched log grows.
      {"to its log", "yes aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa > '" + log.string() + "'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = shell(c.script);
    spec.output_limit = 5'000'000;
    if (c.watch_log) spec.watched_files = {log};
    spec.deadline = std::chrono::steady_clock::now() + 120s;
    const auto start = std::chrono::steady_clock::now();
    const auto output = run_process(spec);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_TRUE(output->output_exceeded);
    EXPECT_FALSE(output->timed_out);
    EXPECT_FALSE(output->succeeded());
    EXPECT_EQ(output->signal, SIGKILL);
    EXPECT_LT(took, 60s) << "stopped by the output limit, not the time limit";
    EXPECT_LE(output->out.size(), kHeldHead + kHeldTail + 64);
    if (c.watch_log) {
      // Stopped within a look or two of the limit: not long after it.
      EXPECT_GT(std::filesystem::file_size(log), 5'000'000U);
      EXPECT_LT(std::filesystem::file_size(log), 500'000'000U);
    }
  }
}

TEST_F(ProcessTest, AStoppedProgramTakesWhatItStartedWithIt) {
  // The shell starts a child that would outlive it, then waits.
  const auto pid_file = m_dir / "child.pid";
  auto spec = shell("sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
  spec.deadline = std::chrono::steady_clock::now() + 1s;
  const auto output = run_process(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_TRUE(output->timed_out);
  std::ifstream in(pid_file);
  pid_t child = 0;
  ASSERT_TRUE(in >> child);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ended(child);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "sleep " << child << " still runs";
}

TEST_F(ProcessTest, TheWatchAndTheDeadlineStopAProgramAtOnce) {
  const auto file = m_dir / "grows";
  const auto larger_than = [file](std::uintmax_t bytes) {
    return [file, bytes] {
      std::error_code ec;
      return std::filesystem::file_size(file, ec) > bytes && !ec;
    };
  };
  struct Case {
    const char* name;
    std::string script;
    std::function<bool()> over_bound;
    std::chrono::milliseconds deadline;  // from now; zero: none
    bool bound_exceeded, timed_out;
    int signal;
  };
  const std::string grow = "yes aaaaaaaaaaaaaaaaaaaaaaaaa > '" + file.string() + "'";
  const Case cases[] = {
      {"a file that grows past the watch", grow, larger_than(5'000'000), 0ms, true, false, SIGKILL},
      // Written and ended before a second look: the look at its end still sees it.
      {"a program that is done before the next look",
       "head -c 3000000 /dev/zero > '" + file.string() + "'", larger_than(2'000'000), 0ms, true,
       false, 0},
      {"the deadline of a program without a time limit of its own", "sleep 30", nullptr, 500ms,
       false, true, SIGKILL},
      {"a deadline already passed", "sleep 30", nullptr, -1ms, false, true, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    auto spec = shell(c.script);
    spec.over_bound = c.over_bound;
    if (c.deadline != 0ms) spec.deadline = std::chrono::steady_clock::now() + c.deadline;
    const auto start = std::chrono::steady_clock::now();
    const auto output = run_process(spec);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(output->bound_exceeded, c.bound_exceeded);
    EXPECT_EQ(output->timed_out, c.timed_out);
    EXPECT_EQ(output->signal, c.signal);
    EXPECT_FALSE(output->succeeded());
  }
}

TEST_F(ProcessTest, AFileLargerThanTheLimitKillsTheProgramWithSigxfsz) {
  const auto file = m_dir / "big";
  auto spec = shell("head -c 5000000 /dev/zero > '" + file.string() + "'; echo went on");
  spec.file_size_limit = 1'000'000;
  // Even where the caller ignores the signal, the program gets its default action.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  const auto output = run_process(spec);
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_TRUE(output.ok()) << output.error();
  // The shell lives on: head died of the signal, the shell reports it and goes on.
  EXPECT_EQ(std::filesystem::file_size(file), 1'000'000U);
  EXPECT_NE(output->out.find("went on"), std::string::npos);
  // Without the limit, the same program writes it all.
  spec.file_size_limit = 0;
  ASSERT_TRUE(run_process(spec).ok());
  EXPECT_EQ(std::filesystem::file_size(file), 5'000'000U);
  // A program that meets the limit itself dies of it.
  auto limited = shell("exec head -c 5000000 /dev/zero > '" + file.string() + "'");
  limited.file_size_limit = 1'000'000;
  const auto killed = run_process(limited);
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_EQ(killed->signal, SIGXFSZ);
}

}  // namespace
}  // namespace pendrake::test
