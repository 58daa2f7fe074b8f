// What the run learns of the files a document wrote, read in pieces: the bibliography's
// lines of the .aux, a mark in the control file, a file's digest, and a folder's size.
#include "platform/tex/streamed.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tex/folder_bounds.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

// Larger than one piece, so that lines and marks fall across the seams.
constexpr std::size_t kPiece = 256 * 1024;

class StreamedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "streamed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_dir = templ;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path write(const std::string& name, const std::string& content) {
    std::ofstream(m_dir / name, std::ios::binary) << content;
    return m_dir / name;
  }
  static Digest digest_of(const std::string& text) {
    Digester digester;
    digester.add(text);
    return digester.finish();
  }
  std::filesystem::path m_dir;
};

TEST_F(StreamedTest, OnlyTheChosenLinesCountWhereverThePiecesEnd) {
  const std::vector<std::string_view> prefixes{"\\bibdata", "\\citation", "\\bibstyle"};
  struct Case {
    const char* what;
    std::string aux;
    std::string chosen;  // the lines that must make the digest
    bool bibdata;
  };
  const std::string long_line = "\\relax " + std::string(3 * kPiece, 'x') + "\n";
  const std::string long_citation = "\\citation{" + std::string(kPiece, 'k') + "}\n";
  // Puts `line` so that it begins `before` bytes ahead of the first seam.
  const auto across_seam = [](std::size_t before, const std::string& line) {
    return std::string(kPiece - before - 1, '%') + "\n" + line;
  };
  const std::vector<Case> cases = {
      {"none", "\\relax\n\\@writefile{toc}{x}\n", "", false},
      {"the three kinds",
       "\\relax\n\\citation{a}\n\\bibstyle{plain}\n\\bibdata{refs}\n\\bibcite{a}{1}\n",
       "\\citation{a}\n\\bibstyle{plain}\n\\bibdata{refs}\n", true},
      {"a long line skipped, a long one kept", long_line + long_citation + "\\bibdata{r}",
       long_citation + "\\bibdata{r}\n", true},
      {"a prefix split by the seam", across_seam(4, "\\bibdata{refs}\n"), "\\bibdata{refs}\n",
       true},
      {"a line too short to decide before the seam", across_seam(3, "\\b\n\\citation{c}\n"),
       "\\citation{c}\n", false},
      {"a prefix only inside a line", "x\\bibdata{refs}\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = digest_lines_starting(write("texput.aux", c.aux), prefixes);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->digest, digest_of(c.chosen));
    EXPECT_EQ(lines->found[0], c.bibdata);
  }
  EXPECT_FALSE(digest_lines_starting(m_dir / "missing.aux", prefixes).has_value());
}

// The names an aux file or a log gives on lines of their own, wherever the pieces end; a
// line too long to be a name is passed over whole.
TEST_F(StreamedTest, TheRestsOfChosenLinesAreGivenAndOverlongLinesPassedOver) {
  const std::string filler = std::string(kPiece - 5, '%') + "\n";
  const auto file =
      write("texput.aux", "\\relax\n\\@input{a.aux}\n" + filler + "\\@input{seam.aux}\n\\@input{" +
                              std::string(2 * kPiece, 'x') + "}\n\\@input{last.aux}");
  EXPECT_EQ(line_rests(file, "\\@input{", 4096),
            (std::vector<std::string>{"a.aux}", "seam.aux}", "last.aux}"}));
  EXPECT_TRUE(line_rests(m_dir / "missing.aux", "\\@input{", 4096).empty());
}

TEST_F(StreamedTest, AMarkIsFoundAcrossTheSeamAndAFileIsToldApartByItsDigest) {
  const std::string mark = "<binary>biber</binary>";
  for (std::size_t split = 0; split <= mark.size(); ++split) {
    const auto file = write("texput.run.xml", std::string(kPiece - split, ' ') + mark);
    EXPECT_TRUE(file_contains(file, {mark})) << split;
    EXPECT_TRUE(file_contains(file, {"absent", mark})) << "a later needle, " << split;
  }
  EXPECT_FALSE(
      file_contains(write("texput.run.xml", std::string(kPiece, ' ') + "<binary>bibe"), {mark}));
  EXPECT_FALSE(file_contains(m_dir / "missing", {mark}));
  EXPECT_FALSE(file_contains(m_dir, {mark})) << "a folder is no file";

  const std::string content(3 * kPiece + 17, 'q');
  const auto first = digest_file(write("a.bcf", content));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, digest_of(content));
  EXPECT_EQ(first->size, content.size());
  std::string changed = content;
  changed[2 * kPiece] = 'r';
  EXPECT_NE(*digest_file(write("a.bcf", changed)), *first) << "same size, other bytes";
}

TEST_F(StreamedTest, AFolderIsMeasuredWithoutFollowingLinks) {
  write("a", std::string(10'000, 'a'));
  write("b", std::string(100'000, 'b'));
  std::filesystem::create_directories(m_dir / "sub");
  write("sub/c", std::string(50'000, 'c'));
  // A link to a large file outside counts as one entry of no size.
  std::filesystem::create_symlink("/proc/kcore", m_dir / "link");
  const FolderUse use = measure_folder(m_dir);
  EXPECT_EQ(use.entries, 5U);
  EXPECT_EQ(use.largest, 100'000U);
  EXPECT_GE(use.bytes, 160'000U);
  EXPECT_LT(use.bytes, 160'000U + 5 * 64 * 1024);
}

}  // namespace
}  // namespace pendrake::test
