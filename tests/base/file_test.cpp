/*
 * Tests the base library's whole-file reading, path and errno helpers, ASCII text helpers, and
 * owning handles. A Folder makes a temporary folder the reading tests write into, and it is
 * removed when the test ends. read_whole is checked at sizes around its chunk, for failures that
 * report the failing step with errno, and on a pipe. The owner tests follow one descriptor through
 * moves to its single close, and count how often a CPtr filled through out_ptr releases its value.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/ascii.hpp"
#include "base/fd.hpp"
#include "base/owner.hpp"

namespace pendrake::test {
namespace {

namespace file = pendrake::file;
namespace ascii = pendrake::ascii;
using Step = file::Error::Step;

class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pendrake-base-XXXXXX").string();
    // Aborting when the folder cannot be made guarantees that every test using Folder has a real
    // path.
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  [[nodiscard]] std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = m_path + "/" + name;
    // Binary mode writes every byte as is, NULs included.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(ReadWhole, ContentOfEverySizeComesBackWhole) {
  const Folder folder;
  // Around the 64 KiB chunk, and one far larger, in both byte containers.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{65537}, std::size_t{3 << 20}}) {
    std::string bytes(size, '\0');
    // A non-constant pattern with values 0 to 250. For example, i = 2 gives 262 % 251 = 11.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const auto path = folder.write("f" + std::to_string(size), bytes);
    // With no template argument the result is a std::string; the second call asks for a byte
    // vector.
    const auto text = file::read_whole(path);
    ASSERT_TRUE(text) << size;
    EXPECT_EQ(*text, bytes);
    const auto vector = file::read_whole<std::vector<std::uint8_t>>(path);
    ASSERT_TRUE(vector) << size;
    EXPECT_EQ(std::string(vector->begin(), vector->end()), bytes);
  }
}

TEST(ReadWhole, FailuresSayWhichStepAndErrno) {
  const Folder folder;
  const auto cut_short = folder.write("real", "x");
  // Opening a folder succeeds, so its failure shows at the read step with EISDIR. A path with an
  // embedded NUL is refused at open with EINVAL.
  const struct {
    std::string path;
    Step step;
    int error_number;
  } cases[] = {
      {folder.path() + "/missing", Step::open, ENOENT},
      {folder.path(), Step::read, EISDIR},
      // Without the check the NUL would cut the path to an existing file.
      {cut_short + std::string(1, '\0') + "more", Step::open, EINVAL},
  };
  for (const auto& c : cases) {
    const auto result = file::read_whole(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().step, c.step) << c.path;
    EXPECT_EQ(result.error().error_number, c.error_number) << c.path;
  }
}

TEST(ReadWhole, ReadsWhatIsNotARegularFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write end is closed before reading, so the read sees end of file after the five bytes.
  ASSERT_EQ(::write(fds[1], "piped", 5), 5);
  ::close(fds[1]);
  // The pipe is reached through a /proc path, so read_whole opens something that is not a regular
  // file and has no known size.
  const auto result = file::read_whole("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "piped");
}

TEST(Paths, ParentFolder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a/b"}, {"/a", "/"}, {"/", "/"}, {"name", "/"}, {"", "/"},
  };
  // A trailing slash is ignored, the parent of "/" is "/", and a bare name or an empty path both
  // give "/".
  for (const auto& [path, parent] : cases) EXPECT_EQ(file::parent_folder(path), parent) << path;
}

TEST(OsErrorText, DescriptionThenNumber) {
  // The description comes first, then the number. 9999 has no description of its own.
  EXPECT_EQ(file::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(file::os_error_text(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(file::os_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(Ascii, CaseAndBlanks) {
  EXPECT_TRUE(ascii::equals_ignoring_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii::equals_ignoring_case("content-type", "content-typ"));
  // Only ASCII letters fold: "É" and "é" differ, as do '@' and '`' (0x40 and 0x60).
  EXPECT_FALSE(ascii::equals_ignoring_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(ascii::equals_ignoring_case("@", "`"));
  EXPECT_TRUE(ascii::starts_with_ignoring_case("Location: /x", "location:"));
  EXPECT_FALSE(ascii::starts_with_ignoring_case("Loc", "location:"));
  EXPECT_EQ(ascii::to_lower("HOST.Example-1"), "host.example-1");

  const std::pair<std::string_view, std::string_view> trims[] = {
      {"", ""}, {" \t ", ""}, {" a b\t", "a b"}, {"a", "a"}, {"\r\na\r\n", "\r\na\r\n"},
  };
  // Only spaces and tabs are trimmed; CR and LF are kept.
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(ascii::trim_blanks(text), trimmed);
}

TEST(Owners, FdClosesOnceAndMovesOwnership) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    pendrake::Fd first(raw);
    pendrake::Fd second(std::move(first));
    // The moved-from Fd no longer owns raw, so its destructor does not close it a second time.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    pendrake::Fd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
  }
  // After the scope ends, fcntl on raw fails with EBADF, which shows the last owner closed it
  // exactly once.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by the last owner
  EXPECT_EQ(errno, EBADF);

  pendrake::Fd checked(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // close_checked returns 0 on success, and returns 0 again when the Fd is already closed.
  EXPECT_EQ(checked.close_checked(), 0);
  EXPECT_FALSE(checked.valid());
  EXPECT_EQ(checked.close_checked(), 0);
}

int g_released = 0;
void release_counted(int* value) {
  ++g_released;
  delete value;
}

// Fills its out-parameter, as a C function does, and reports whether it did.
bool produce(int value, int** out) {
  // On failure *out is left untouched.
  if (value < 0) return false;
  *out = new int(value);
  return true;
}

TEST(Owners, OutPtrHandsTheValueToTheOwner) {
  using Owned = pendrake::CPtr<int, release_counted>;
  g_released = 0;
  {
    Owned owned;
    // out_ptr hands produce an int** whose filled value ends up owned.
    ASSERT_TRUE(produce(7, pendrake::out_ptr(owned)));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(*owned, 7);
    // Filling again releases the old value first; a call that fills nothing leaves it empty.
    EXPECT_FALSE(produce(-1, pendrake::out_ptr(owned)));
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(owned, nullptr);
    ASSERT_TRUE(produce(8, pendrake::out_ptr(owned)));
  }
  // Two releases: the 7 when owned was refilled, and the 8 when owned went out of scope.
  EXPECT_EQ(g_released, 2);
}

}  // namespace
}  // namespace pendrake::test
