// The run-time scope: exact picked paths only, compared in a form that "..", duplicate
// slashes and symlinked folders cannot fool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/plugins/fs_scope.hpp"
#include "temp_folder.hpp"

namespace pendrake::test {
namespace {

using pendrake::shell::canonical_scope_path;
using pendrake::shell::clean_absolute_path;
using pendrake::shell::FsScope;

TEST(CleanAbsolutePath, LexicalForms) {
  // Cleaning is purely textual. It collapses repeated slashes, drops "." and trailing slashes, and
  // keeps "..", which only the disk can resolve once symlinks are involved. Relative paths, empty
  // paths, "~" and paths with an embedded NUL yield nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/a/b.tex", "/a/b.tex"},
      {"//a///b.tex", "/a/b.tex"},
      {"/a/./b.tex/", "/a/b.tex"},
      {"/a/../b", "/a/../b"},
      {"/", "/"},
      {"///", "/"},
      {"a/b.tex", std::nullopt},
      {"", std::nullopt},
      {"~/b.tex", std::nullopt},
      {std::string("/a/b.tex\0.png", 13), std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(clean_absolute_path(input), expected) << input;
  }
}

class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two sibling trees each hold a picked.tex and a sub folder, so paths can walk from one tree
    // into the other.
    real = std::filesystem::canonical(folder.path()).string();
    std::filesystem::create_directories(real + "/docs/sub");
    std::filesystem::create_directories(real + "/other/sub");
    write_text(real + "/docs/picked.tex", "picked");
    write_text(real + "/docs/sibling.tex", "sibling");
    write_text(real + "/other/picked.tex", "elsewhere");
  }
  TempFolder folder;
  std::string real;
};

TEST_F(FsScopeTest, EmptyAtStartAndAfterARestart) {
  {
    FsScope first_run;
    EXPECT_FALSE(first_run.is_allowed(real + "/docs/picked.tex"));
    ASSERT_TRUE(first_run.allow_file(real + "/docs/picked.tex"));
    EXPECT_TRUE(first_run.is_allowed(real + "/docs/picked.tex"));
  }
  // The scope lives only in memory, so a new FsScope starts empty.
  FsScope second_run;  // nothing is carried over
  EXPECT_FALSE(second_run.is_allowed(real + "/docs/picked.tex"));
}

TEST_F(FsScopeTest, OnlyTheExactPickedFile) {
  FsScope scope;
  ASSERT_TRUE(scope.allow_file(real + "/docs/picked.tex"));
  struct Case {
    std::string path;
    bool allowed;
  };
  // Every spelling of the picked file matches, and "sub/../" works because sub exists. Names that
  // merely share a prefix, such as ".bak" or ".te", are refused because the whole path must match.
  const std::vector<Case> cases = {
      {real + "/docs/picked.tex", true},
      {real + "//docs///picked.tex", true},
      {real + "/docs/./picked.tex", true},
      {real + "/docs/sub/../picked.tex", true},  // the same file
      {real + "/docs/sibling.tex", false},       // same folder, never picked
      {real + "/docs", false},
      {real + "/docs/picked.tex.bak", false},
      {real + "/docs/picked.te", false},
      {real + "/docs/sub/../sibling.tex", false},
      {real + "/other/picked.tex", false},
      {"docs/picked.tex", false},
      {"", false},
      {real + "/docs/picked.tex" + std::string(1, '\0') + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
}

TEST_F(FsScopeTest, DotDotAfterASymlinkedFolderIsResolvedPhysically) {
  // link -> other/sub, so link/../picked.tex is other/picked.tex on disk, although its text
  // reads like docs/picked.tex once ".." is taken lexically.
  std::filesystem::create_directory_symlink(real + "/other/sub", real + "/docs/link");
  FsScope scope;
  ASSERT_TRUE(scope.allow_file(real + "/docs/picked.tex"));
  // Taken lexically, link/../picked.tex would be docs/picked.tex. On disk ".." leaves other/sub,
  // so the path names other/picked.tex and is refused.
  EXPECT_FALSE(scope.is_allowed(real + "/docs/link/../picked.tex"));
  const auto resolved = scope.resolve(real + "/docs/picked.tex");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, real + "/docs/picked.tex");

  FsScope other;
  ASSERT_TRUE(other.allow_file(real + "/other/picked.tex"));
  // resolve yields the physical file reached through the link, other/picked.tex.
  const auto through_link = other.resolve(real + "/docs/link/../picked.tex");
  ASSERT_TRUE(through_link);
  EXPECT_EQ(*through_link, real + "/other/picked.tex");  // and that is the path operated on
}

TEST_F(FsScopeTest, PickedThroughASymlinkedFolderMatchesTheRealPlace) {
  std::filesystem::create_directory_symlink(real + "/docs", real + "/alias");
  FsScope scope;
  // A grant made through the alias is stored at the real location, so both spellings match and the
  // alias does not open the alias's siblings.
  ASSERT_TRUE(scope.allow_file(real + "/alias/picked.tex"));
  EXPECT_TRUE(scope.is_allowed(real + "/docs/picked.tex"));
  EXPECT_TRUE(scope.is_allowed(real + "/alias/picked.tex"));
  EXPECT_FALSE(scope.is_allowed(real + "/alias/sibling.tex"));
}

TEST_F(FsScopeTest, ASavePathIsAllowedBeforeTheFileExists) {
  FsScope scope;
  const std::string fresh = real + "/docs/new file.tex";
  ASSERT_FALSE(std::filesystem::exists(fresh));
  // A save path is granted before it exists. It keeps matching once the file is written.
  ASSERT_TRUE(scope.allow_file(fresh));
  EXPECT_TRUE(scope.is_allowed(fresh));
  write_text(fresh, "now it exists");
  EXPECT_TRUE(scope.is_allowed(fresh));
}

TEST_F(FsScopeTest, MissingFolderFallsBackToTheCleanTextWithoutDotDot) {
  FsScope scope;
  ASSERT_TRUE(scope.allow_file(real + "/gone/x.tex"));
  // The missing folder cannot be resolved on disk, so matching falls back to the cleaned text, in
  // which "//" collapses.
  EXPECT_TRUE(scope.is_allowed(real + "/gone//x.tex"));
  EXPECT_FALSE(scope.is_allowed(real + "/gone/y/../x.tex"));
  // ".." under a missing folder cannot be resolved physically, so no canonical form exists and the
  // path is refused.
  EXPECT_FALSE(canonical_scope_path(real + "/gone/y/../x.tex").has_value());
}

TEST_F(FsScopeTest, Folders) {
  FsScope flat;
  // A non-recursive folder grant covers the folder and its direct children only.
  ASSERT_TRUE(flat.allow_directory(real + "/docs", false));
  EXPECT_TRUE(flat.is_allowed(real + "/docs"));
  EXPECT_TRUE(flat.is_allowed(real + "/docs/sibling.tex"));
  EXPECT_FALSE(flat.is_allowed(real + "/docs/sub/deep.tex"));
  // "docsX" shares the text prefix but is a different folder.
  EXPECT_FALSE(flat.is_allowed(real + "/docsX/a.tex"));
  EXPECT_FALSE(flat.is_allowed(real + "/other/picked.tex"));

  FsScope deep;
  ASSERT_TRUE(deep.allow_directory(real + "/docs", true));
  EXPECT_TRUE(deep.is_allowed(real + "/docs/sub/deep.tex"));
  // ".." is resolved before matching, so a path that walks out of docs is refused even under a
  // recursive grant.
  EXPECT_FALSE(deep.is_allowed(real + "/docs/../other/picked.tex"));
  EXPECT_FALSE(deep.is_allowed(real + "/docsX/a.tex"));
}

TEST_F(FsScopeTest, DenyPatternsWin) {
  FsScope scope;
  // The first list holds allow patterns and the second deny patterns. The deny pattern beats even
  // a file granted by allow_file.
  scope.add_patterns({{{{"path", real + "/docs/*"}}}, {{{"path", "*.secret"}}}});
  ASSERT_TRUE(scope.allow_file(real + "/docs/key.secret"));
  EXPECT_TRUE(scope.is_allowed(real + "/docs/sibling.tex"));
  EXPECT_FALSE(scope.is_allowed(real + "/docs/key.secret"));
  EXPECT_FALSE(scope.is_allowed(real + "/other/picked.tex"));
}

}  // namespace
}  // namespace pendrake::test
