// Folders and programs of runs: what is removed at start-up, and what the end of the process
// takes with it.
#include "platform/tex/live_runs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tex/texts.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;
namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A child that waits until it is killed.
class LiveProcess {
 public:
  LiveProcess() : m_pid(::fork()) {
    if (m_pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  ~LiveProcess() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  [[nodiscard]] pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid;
};

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

class RemoveAbandonedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "abandoned-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
    fs::create_directories(m_root / "parent");
    fs::create_directories(m_root / "outside");
    write(m_root / "outside" / "keep.txt", "not ours to remove");
  }
  void TearDown() override { fs::remove_all(m_root); }
  [[nodiscard]] fs::path parent() const { return m_root / "parent"; }
  [[nodiscard]] fs::path outside() const { return m_root / "outside"; }

  fs::path m_root;
};

TEST_F(RemoveAbandonedTest, RemovesOnlyFoldersOfEndedProcessesThatAreOursByNameAndOwner) {
  const std::string gone = std::to_string(ended_process());
  const LiveProcess live;
  const std::string prefix = "pendrake-run-";

  // Removed: a real folder of an ended process, with all it holds; a link inside it is
  // removed as a link, what it points to stays.
  const auto abandoned = parent() / (prefix + gone + "-aB3xY9");
  fs::create_directories(abandoned / "sub");
  write(abandoned / "texput.log", "7 GB, say");
  write(abandoned / "sub" / "texput.aux", "x");
  fs::create_directory_symlink(outside(), abandoned / "link-out");

  struct Kept {
    const char* why;
    std::string name;
  };
  const std::vector<Kept> kept = {
      {"its process is alive", prefix + std::to_string(live.pid()) + "-aB3xY9"},
      {"it is this process's own", prefix + std::to_string(::getpid()) + "-aB3xY9"},
      {"another prefix", "other-run-" + gone + "-aB3xY9"},
      {"no random part", prefix + gone},
      {"a random part of five", prefix + gone + "-aB3xY"},
      {"a random part with a dot", prefix + gone + "-aB3.Y9"},
      {"no process id", prefix + "-aB3xY9"},
      {"a process id that is no number", prefix + "12a-aB3xY9"},
  };
  for (const auto& k : kept) fs::create_directories(parent() / k.name);
  // Named like ours but not a folder: a file, and a link to a folder elsewhere.
  write(parent() / (prefix + gone + "-file01"), "a file");
  fs::create_directory_symlink(outside(), parent() / (prefix + gone + "-link01"));
  // A folder of another user, where the test may hand one over (as root).
  const auto foreign = parent() / (prefix + gone + "-other1");
  fs::create_directories(foreign);
  const bool have_foreign = ::chown(foreign.c_str(), 65534, 65534) == 0;

  EXPECT_EQ(remove_abandoned_folders(parent(), prefix), 1U);

  EXPECT_FALSE(fs::exists(abandoned));
  for (const auto& k : kept) EXPECT_TRUE(fs::is_directory(parent() / k.name)) << k.why;
  EXPECT_TRUE(fs::is_regular_file(parent() / (prefix + gone + "-file01")));
  EXPECT_TRUE(fs::is_symlink(parent() / (prefix + gone + "-link01")));
  EXPECT_TRUE(fs::is_regular_file(outside() / "keep.txt"));
  if (have_foreign) {
    EXPECT_TRUE(fs::is_directory(foreign)) << "another user's folder";
  }
  // Nothing else to remove a second time.
  EXPECT_EQ(remove_abandoned_folders(parent(), prefix), 0U);
  EXPECT_EQ(remove_abandoned_folders(m_root / "no-such-parent", prefix), 0U);
}

TEST_F(RemoveAbandonedTest, OwnedFoldersCarryTheProcessIdAndAreRemovedWithEverything) {
  const auto folder = make_owned_folder(parent(), "pendrake-run-");
  ASSERT_TRUE(folder.ok()) << folder.error();
  const std::string name = folder->filename().string();
  EXPECT_TRUE(name.starts_with("pendrake-run-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_EQ(fs::status(*folder).permissions(), fs::perms::owner_all);
  fs::create_directories(*folder / "deep" / "er");
  write(*folder / "deep" / "er" / "file", "x");
  // Not removed while this process lives.
  EXPECT_EQ(remove_abandoned_folders(parent(), "pendrake-run-"), 0U);
  remove_owned_folder(*folder);
  EXPECT_FALSE(fs::exists(*folder));
}

// end_all_runs ends the process's runs for good, so it runs in a child of its own.
TEST_F(RemoveAbandonedTest, EndingAllRunsStopsTheirProgramsAndRemovesTheirFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [this] {
    // The death test runs a fresh copy of this test whose TearDown never comes: the copy
    // checks its own folder and removes it on the way out.
    const auto leave = [this](int code) {
      std::error_code ignored;
      fs::remove_all(m_root, ignored);
      ::_exit(code);
    };
    const auto first = make_owned_folder(parent(), "pendrake-run-");
    const auto second = make_owned_folder(parent(), ".build-");
    if (!first.ok() || !second.ok()) leave(10);
    write(*first / "texput.log", "x");
    const auto sleeper = fork_tracked([] {
      ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    });
    if (!sleeper.ok()) leave(11);
    end_all_runs();
    if (fs::exists(*first) || fs::exists(*second)) leave(12);
    int status = 0;
    if (::waitpid(*sleeper, &status, 0) != *sleeper || !WIFSIGNALED(status) ||
        WTERMSIG(status) != SIGKILL) {
      leave(13);
    }
    // The process is ending: nothing new starts.
    const auto late = make_owned_folder(parent(), "pendrake-run-");
    if (late.ok() || late.error() != texts::quitting()) leave(14);
    const auto late_program = fork_tracked([] { ::_exit(0); });
    if (late_program.ok() || late_program.error() != texts::quitting()) leave(15);
    if (!fs::is_empty(parent())) leave(16);
    leave(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pendrake::test
