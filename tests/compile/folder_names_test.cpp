// Compiles succeed whatever the cache folder's and the working folder's paths hold: letters
// beyond ASCII, blanks, and the characters kpathsea gives a meaning in search paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compile/typeset.hpp"
#include "support/scoped_env.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

using pendrake_lib::compile::compile_inner;
namespace fs = std::filesystem;

struct FolderName {
  const char* label;  // for the test's name
  std::string name;
};

void PrintTo(const FolderName& folder, std::ostream* out) { *out << '"' << folder.name << '"'; }

const std::vector<FolderName> kFolderNames = {
    {"Plain", "plain"},      {"Umlaut", "jürgen"},    {"Blank", "my docs"},
    {"Cjk", "日本語の文書"}, {"DollarBang", "a$b!c"}, {"KpathseaSpecials", "k:p;s,{b}~t!!"},
};

constexpr std::string_view kDefaultDocument =
    "\\documentclass{article}\n\\usepackage{amsmath}\n\\title{My Document}\n\\author{Author}\n"
    "\\date{\\today}\n\\begin{document}\n\\maketitle\n\\section{Introduction}\nHello, world!\n"
    "\\begin{equation}\n  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\n\\end{equation}\n"
    "\\end{document}\n";
// BibTeX and biber both exit with an error when they cannot open refs.bib, and the
// compile fails: a PDF means the file was found in the working folder.
constexpr std::string_view kBibtexDocument =
    "\\documentclass{article}\\begin{document}See \\cite{knuth}.\n"
    "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}\n";
constexpr std::string_view kBiberDocument =
    "\\documentclass{article}\\usepackage{biblatex}\\addbibresource{refs.bib}\n"
    "\\begin{document}See \\cite{knuth}.\\printbibliography\\end{document}\n";
// TeX's \input and xdvipdfmx's image both by relative name.
constexpr std::string_view kRelativeFilesDocument =
    "\\documentclass{article}\\usepackage{graphicx}\\begin{document}\\input{part}"
    "\\includegraphics[width=1cm]{pixel.png}\\end{document}\n";

constexpr std::string_view kBib =
    "@book{knuth, author={Donald E. Knuth}, title={The {\\TeX}book},\n"
    "  year={1984}, publisher={Addison-Wesley}}\n";

void fill_working_folder(const fs::path& dir) {
  fs::create_directories(dir);
  write_file(dir / "refs.bib", kBib);
  write_file(dir / "part.tex", "A part from the working folder.\\par\n");
  write_file(dir / "pixel.png", tiny_png());
}

void expect_compiles(std::string_view what, std::string_view source) {
  SCOPED_TRACE(std::string(what));
  const auto outcome = compile_inner(source);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message << "\n" << outcome.error().log;
  EXPECT_EQ(std::string(outcome->begin(), outcome->begin() + 5), "%PDF-");
}

std::vector<std::string> formats_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& name : files_below(dir)) {
    if (name.starts_with("latex-") && name.ends_with(".fmt")) names.push_back(name);
  }
  return names;
}

class FolderNamesTest : public ::testing::TestWithParam<FolderName> {
 protected:
  void TearDown() override { EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{}); }
};

// Each case builds a format at its own path with a first compile, then uses it.
TEST_P(FolderNamesTest, TheCacheFolderMayBeNamedAnyhow) {
  const std::string& name = GetParam().name;
  fill_working_folder(tex_world().cwd);
  const fs::path base = tex_world().root / "caches" / name;
  // The cache through PENDRAKE_CACHE_DIR, and through HOME alone, which kpathsea also
  // reads (~/texmf, ~/.texlive2022).
  for (const bool through_home : {false, true}) {
    SCOPED_TRACE(name + (through_home ? " as HOME" : " as PENDRAKE_CACHE_DIR"));
    const fs::path folder = base / (through_home ? "home" : "cache");
    fs::create_directories(folder);
    const ScopedEnv env{
        {"PENDRAKE_CACHE_DIR", through_home ? std::nullopt : std::optional(folder.string())},
        {"XDG_CACHE_HOME", std::nullopt},
        {"HOME", through_home ? folder.string() : tex_world().home.string()}};
    const fs::path formats =
        through_home ? folder / ".cache" / "pendrake" / "formats" : folder / "formats";
    ASSERT_FALSE(fs::exists(formats));
    // The first compile builds the format there; the others load it from there.
    expect_compiles("default document", kDefaultDocument);
    EXPECT_EQ(formats_in(formats).size(), 1U) << ::testing::PrintToString(files_below(folder));
    expect_compiles("BibTeX", kBibtexDocument);
    expect_compiles("biber", kBiberDocument);
    // Only the format: no build folder is left, nothing else is written there.
    EXPECT_EQ(files_below(formats), formats_in(formats));
  }
  for (const char* file : {"refs.bib", "part.tex", "pixel.png"}) fs::remove(tex_world().cwd / file);
  fs::remove_all(base);
}

TEST_P(FolderNamesTest, TheWorkingFolderMayBeNamedAnyhow) {
  const std::string& name = GetParam().name;
  const fs::path dir = tex_world().root / "working" / name;
  fill_working_folder(dir);
  const auto before = files_below(dir);
  {
    const ScopedCwd cwd(dir);
    expect_compiles("default document", kDefaultDocument);
    expect_compiles("BibTeX", kBibtexDocument);
    expect_compiles("biber", kBiberDocument);
    expect_compiles("relative input and image", kRelativeFilesDocument);
  }
  EXPECT_EQ(files_below(dir), before) << "nothing is written into the working folder";
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNamesTest, ::testing::ValuesIn(kFolderNames),
                         [](const ::testing::TestParamInfo<FolderName>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace pendrake::test
