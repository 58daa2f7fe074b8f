// Helper programs run by the engine layer: what is held of their output, and how a program
// that writes without end, or runs too long, is stopped with all it started.
#include "platform/tex/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    spec.time_limit = 120s;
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
  spec.time_limit = 1s;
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

}  // namespace
}  // namespace pendrake::test
