// File reads and whole-file replacement: the error texts, and that a failed write never
// damages the file it was meant to replace. Some cases run in a forked child (an
// unprivileged user, a file size limit), so this binary starts no threads of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/plugins/fs_io.hpp"
#include "temp_folder.hpp"

namespace pendrake::test {
namespace {

namespace fs = std::filesystem;
using namespace pendrake::shell;

// The span views the string's own bytes and is valid only while that string lives, which holds for
// each call below.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Turns a status into one comparable string: "ok" on success, otherwise the error's full text.
std::string outcome(const pendrake::Status<FileError>& status) {
  return status ? "ok" : status.error().text();
}

// How a forked child ended: its job's text, or why there is none.
struct ChildRun {
  // A separate ending for a failed privilege drop lets a test skip in that case alone, while any
  // other failure of the child still fails the test.
  enum class Ending { finished, could_not_drop_privileges, failed };
  Ending ending;
  std::string text;  // the job's text; for a failed child, what happened to it
};

// The exit code for a failed privilege drop; it differs from 0 for success and 4 for a short
// write, so the parent can tell the three apart.
constexpr int kCouldNotDrop = 77;

// Runs `job` in a forked child and returns the text it produced.
ChildRun in_child(const std::function<std::string()>& job, bool unprivileged,
                  const std::function<void()>& setup = {}) {
  // The pipe carries the job's text from the child back to the parent.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {ChildRun::Ending::failed, "pipe failed"};
  // After `fork`, the child runs `setup` before dropping privileges, then the job, and leaves
  // through `_exit` so that none of the parent's exit handlers or test framework teardown run in
  // the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (setup) setup();
    // The group must be dropped before the user, because once `setuid` has given up root, `setgid`
    // can no longer change the group.
    if (unprivileged && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCouldNotDrop);
    const std::string text = job();
    // The text goes out in a single `write`; if fewer bytes are written, the child exits with 4
    // and the parent reports that status along with whatever text arrived.
    const auto written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(pipe_fds[1]);
  // The parent has already closed its write end, so `read` returns 0 once the child exits;
  // otherwise the loop would never end.
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 0 is the only success. Code 77 becomes the skip case, a signal is reported by its
  // number, and any other code is reported together with the partial text.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {ChildRun::Ending::finished, text};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotDrop) {
    return {ChildRun::Ending::could_not_drop_privileges, {}};
  }
  if (WIFSIGNALED(status)) {
    return {ChildRun::Ending::failed,
            "the child died of signal " + std::to_string(WTERMSIG(status))};
  }
  return {ChildRun::Ending::failed, "the child exited with status " +
                                        std::to_string(WEXITSTATUS(status)) + " after: " + text};
}

// Runs `job` without permission bypass: as is for an ordinary user, as "nobody" for root.
ChildRun without_privileges(const std::function<std::string()>& job) {
  // An ordinary user is already subject to permission checks, so the job runs in this process.
  // Root would bypass them, so it runs in a child as user and group 65534.
  if (::geteuid() != 0) return {ChildRun::Ending::finished, job()};
  return in_child(job, true);
}

// Only a failed privilege drop may skip: a child that crashed or could not report fails.
#define ASSERT_CHILD_FINISHED(run)                                 \
  if ((run).ending == ChildRun::Ending::could_not_drop_privileges) \
    GTEST_SKIP() << "cannot drop root privileges here";            \
  ASSERT_EQ((run).ending, ChildRun::Ending::finished) << (run).text

// The text is the system's description followed by " (os error N)", with N being the errno value.
TEST(OsErrorText, DescriptionAndNumber) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

// Escapes decode in either hex case, "%25" gives a literal "%", and unescaped text and the empty
// string pass through unchanged.
TEST(PercentDecodePath, AsEncodedByTheUriComponentRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%2Ftmp%2Fnotes%2Fthesis.tex", "/tmp/notes/thesis.tex"},
      {"%2Fhome%2Fme%2Fmy%20draft%20(2).tex", "/home/me/my draft (2).tex"},
      {"%2Fhome%2Fj%C3%BCrgen%2F%C3%A9t%C3%A9.tex", "/home/j\xc3\xbcrgen/\xc3\xa9t\xc3\xa9.tex"},
      {"%2F%E6%96%87%E6%9B%B8%2F%F0%9F%93%84.tex",
       "/\xe6\x96\x87\xe6\x9b\xb8/\xf0\x9f\x93\x84.tex"},
      {"%2Fa-_.!~*'()b", "/a-_.!~*'()b"},
      {"%2fmixed%2Fcase%3a", "/mixed/case:"},
      {"%25literal", "%literal"},
      {"/plain/path", "/plain/path"},
      {"", ""},
  };
  for (const auto& [encoded, decoded] : cases) {
    const auto result = percent_decode_path(encoded);
    ASSERT_TRUE(result) << encoded << ": " << result.error();
    EXPECT_EQ(*result, decoded) << encoded;
  }
  const std::string incomplete = "invalid path header: incomplete percent escape";
  const std::string malformed = "invalid path header: malformed percent escape";
  const std::string not_utf8 = "invalid path header: the path is not valid UTF-8";
  // An escape cut short at the end is "incomplete", while a non-hex digit is "malformed", as in
  // "%%41", where the first "%" is followed by "%4". The first fault found is the one reported.
  // NUL is refused, and the decoded bytes must form valid UTF-8.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"%", incomplete},
      {"%2", incomplete},
      {"abc%", incomplete},
      {"%41%4", incomplete},
      {"%G0", malformed},
      {"%0G", malformed},
      {"%%41", malformed},
      {"%41%zz%", malformed},                               // the first bad escape names the fault
      {"%2Fa%00.tex", "invalid path header: NUL in path"},  // it would cut the path short
      {"%FF", not_utf8},
      {"%C3", not_utf8},
      {"%C3%28", not_utf8},
      {"%C0%AF", not_utf8},
      {"%ED%A0%80", not_utf8},  // invalid, overlong, surrogate
      {"%F4%90%80%80", not_utf8},
  };
  for (const auto& [encoded, text] : refused) {
    const auto result = percent_decode_path(encoded);
    ASSERT_FALSE(result) << encoded;
    EXPECT_EQ(result.error(), text) << encoded;
  }
}

// Each test gets its own fresh temporary folder.
class FsIoTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

// The second argument of `read_whole_file` is the path shown in error texts, as the denied case
// proves with a path that differs from the one opened. A missing file fails at the open step,
// while a directory opens but fails at the read step with EISDIR.
TEST_F(FsIoTest, ReadErrors) {
  const std::string missing = folder / "missing.tex";
  const auto absent = read_whole_file(missing, missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().cause.step, pendrake::file::Error::Step::open);
  EXPECT_EQ(absent.error().cause.error_number, ENOENT);
  EXPECT_EQ(absent.error().text(), "failed to open file at path: " + missing +
                                       " with error: No such file or directory (os error 2)");

  const auto directory = read_whole_file(folder.path(), folder.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().cause.step, pendrake::file::Error::Step::read);
  EXPECT_EQ(directory.error().cause.error_number, EISDIR);
  EXPECT_EQ(directory.error().text(), "failed to read file as text at path: " + folder.path() +
                                          " with error: Is a directory (os error 21)");

  const std::string secret = folder / "secret.tex";
  write_text(secret, "hidden");
  ::chmod(secret.c_str(), 0000);
  // This runs without privileges because root would read the file despite its mode 0000.
  const auto denied = without_privileges([&] {
    const auto result = read_whole_file(secret, "shown/as/sent.tex");
    return result ? std::string("read") : result.error().text();
  });
  ASSERT_CHILD_FINISHED(denied);
  EXPECT_EQ(denied.text,
            "failed to open file at path: shown/as/sent.tex with error: Permission denied "
            "(os error 13)");
}

// The bytes come back unaltered: the BOM, CRLF, an embedded NUL and invalid UTF-8 are all kept.
TEST_F(FsIoTest, ReadsEveryByte) {
  std::string content = "\xef\xbb\xbf\\documentclass{article}\r\n";
  // `std::string(1, '\0')` is needed because a "\0" inside a literal would end the appended C
  // string there.
  content += std::string(1, '\0') + "\xff\xfe tail";
  write_text(folder / "a.tex", content);
  const auto bytes = read_whole_file(folder / "a.tex", "a.tex");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
}

// A new file gets 0666 masked by the umask: 0666 & ~027 = 0640. The old mask is restored straight
// after the call so later tests see the usual one. The directory scan shows that no temporary file
// is left beside it.
TEST_F(FsIoTest, CreatesAMissingFileWithTheUsualMode) {
  const mode_t old_mask = ::umask(027);
  const std::string path = folder / "new.tex";
  EXPECT_EQ(outcome(replace_file_contents(path, path, bytes_of("fresh"))), "ok");
  ::umask(old_mask);
  EXPECT_EQ(read_text(path), "fresh");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), "new.tex") << "left behind: " << entry.path();
  }
}

// The existing mode 0604 survives replacement, and the shorter content leaves none of the 10000
// old bytes behind. Empty content gives an empty file.
TEST_F(FsIoTest, ReplacesTheWholeContentAndKeepsTheMode) {
  const std::string path = folder / "doc.tex";
  write_text(path, std::string(10000, 'x'));
  ::chmod(path.c_str(), 0604);
  EXPECT_EQ(outcome(replace_file_contents(path, path, bytes_of("short"))), "ok");
  EXPECT_EQ(read_text(path), "short");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0604));
  EXPECT_EQ(outcome(replace_file_contents(path, path, bytes_of(""))), "ok");
  EXPECT_EQ(read_text(path), "");
}

// Writing through a link changes the target and leaves the link a link. A dangling link gets its
// target created, and a link loop fails at open with ELOOP, reported under the shown path.
TEST_F(FsIoTest, WritesThroughASymlinkAndKeepsTheLink) {
  fs::create_directory(folder / "real");
  write_text(folder / "real/target.tex", "old");
  fs::create_symlink("real/target.tex", folder / "link.tex");
  EXPECT_EQ(outcome(replace_file_contents(folder / "link.tex", "link.tex", bytes_of("new"))), "ok");
  EXPECT_TRUE(fs::is_symlink(folder / "link.tex"));
  EXPECT_EQ(read_text(folder / "real/target.tex"), "new");

  fs::create_symlink(folder / "real/created.tex", folder / "dangling.tex");
  EXPECT_EQ(outcome(replace_file_contents(folder / "dangling.tex", "d", bytes_of("made"))), "ok");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling.tex"));
  EXPECT_EQ(read_text(folder / "real/created.tex"), "made");

  fs::create_symlink("loop-b", folder / "loop-a");
  fs::create_symlink("loop-a", folder / "loop-b");
  EXPECT_EQ(outcome(replace_file_contents(folder / "loop-a", "loop-a", bytes_of("x"))),
            "failed to open file at path: loop-a with error: Too many levels of symbolic links "
            "(os error 40)");
}

// Each open failure quotes the system's text and error number after the shown path, which here is
// the same as the real one.
TEST_F(FsIoTest, OpenFailuresNameTheSystemError) {
  write_text(folder / "plain.txt", "a file, not a folder");
  fs::create_directory(folder / "dir.tex");
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {folder / "plain.txt/x.tex", "Not a directory (os error 20)"},
      {folder / "no/such/folder.tex", "No such file or directory (os error 2)"},
      {folder / "dir.tex", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(replace_file_contents(c.path, c.path, bytes_of("x"))),
              "failed to open file at path: " + c.path + " with error: " + c.error);
  }
}

// The folder's mode 0555, checked without privileges, blocks both cases. A new file cannot be
// created, and the writable existing file is refused as well, both with EACCES at the open step.
// Nothing is created, and the old content stays.
TEST_F(FsIoTest, AFolderWithoutWritePermission) {
  const std::string locked = folder / "locked";
  fs::create_directory(locked);
  write_text(locked + "/existing.tex", "old content");
  ::chmod((locked + "/existing.tex").c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  const auto texts = without_privileges([&] {
    const auto fresh =
        replace_file_contents(locked + "/new.tex", locked + "/new.tex", bytes_of("x"));
    // Writable itself, but it cannot be replaced safely without a temporary file beside it.
    const auto existing =
        replace_file_contents(locked + "/existing.tex", locked + "/existing.tex", bytes_of("x"));
    return outcome(fresh) + "\n" + outcome(existing);
  });
  ASSERT_CHILD_FINISHED(texts);
  EXPECT_EQ(texts.text, "failed to open file at path: " + locked +
                            "/new.tex with error: Permission denied (os error 13)\n"
                            "failed to open file at path: " +
                            locked + "/existing.tex with error: Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(locked + "/new.tex"));
  EXPECT_EQ(read_text(locked + "/existing.tex"), "old content");
}

// The folder is open to all, so a replacement file could be made beside the original, yet the mode
// 0444 on the file itself still makes the call refuse with EACCES, keeping "keep me".
TEST_F(FsIoTest, AReadOnlyFileIsNotReplacedBehindItsBack) {
  const std::string shared = folder / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  write_text(shared + "/ro.tex", "keep me");
  ::chmod((shared + "/ro.tex").c_str(), 0444);
  const auto text = without_privileges([&] {
    return outcome(replace_file_contents(shared + "/ro.tex", "ro.tex", bytes_of("overwritten")));
  });
  ASSERT_CHILD_FINISHED(text);
  EXPECT_EQ(text.text,
            "failed to open file at path: ro.tex with error: Permission denied (os error 13)");
  EXPECT_EQ(read_text(shared + "/ro.tex"), "keep me");
}

// `setup` runs only in the child, so only the child gets the 4096-byte file size limit. Ignoring
// SIGXFSZ makes the oversized write fail with EFBIG instead of killing the process. Writing 1 MiB
// then fails partway, yet the original content is intact and no temporary file remains.
TEST_F(FsIoTest, AWriteThatFailsHalfwayLeavesTheOldContentWhole) {
  const std::string path = folder / "thesis.tex";
  const std::string old_content = "\\documentclass{article} % the user's work\n";
  write_text(path, old_content);
  const std::string big(1 << 20, 'n');
  const auto text =
      in_child([&] { return outcome(replace_file_contents(path, path, bytes_of(big))); }, false,
               [] {
                 ::signal(SIGXFSZ, SIG_IGN);
                 // The soft and hard limits are both 4096 bytes.
                 const rlimit limit{4096, 4096};
                 ::setrlimit(RLIMIT_FSIZE, &limit);
               });
  ASSERT_CHILD_FINISHED(text);
  EXPECT_EQ(text.text, "failed to write bytes to file at path: " + path +
                           " with error: File too large (os error 27)");
  EXPECT_EQ(read_text(path), old_content);
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), "thesis.tex") << "left behind: " << entry.path();
  }
}

// A FIFO is written in place, not swapped for a regular file. The non-blocking reader is opened
// first so that the writer's open does not block waiting for one, and "through" arrives as 7
// bytes.
TEST_F(FsIoTest, APipeIsWrittenInPlaceNotReplaced) {
  const std::string pipe_path = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  const int reader = ::open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(outcome(replace_file_contents(pipe_path, pipe_path, bytes_of("through"))), "ok");
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe_path));
}

}  // namespace
}  // namespace pendrake::test
