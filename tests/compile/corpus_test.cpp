// Real documents written by others give the same PDF, text and pages, whether the passes are
// decided by the standard rule or by the reference rule (rerun while any read-back file
// changed); so do edits of them, step by step. The documents and their sources are listed in
// corpus/manifest.tsv.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tex/format.hpp"
#include "rule_equality.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

namespace fs = std::filesystem;

struct CorpusDocument {
  std::string folder;  // below corpus/
  std::string main;    // the file compiled, in that folder
  bool edits = false;  // also edited step by step
};

void PrintTo(const CorpusDocument& document, std::ostream* out) { *out << document.folder; }

std::vector<CorpusDocument> corpus() {
  std::vector<CorpusDocument> documents;
  std::ifstream in(fs::path(PENDRAKE_CORPUS_DIR) / "manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("#")) continue;
    std::istringstream fields(line);
    CorpusDocument document;
    std::string edits;
    std::getline(fields, document.folder, '\t');
    std::getline(fields, document.main, '\t');
    std::getline(fields, edits, '\t');
    document.edits = edits == "edits";
    documents.push_back(std::move(document));
  }
  return documents;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RuleSetup setup() {
  const auto config = tex::Config::default_config();
  auto bundle = config.default_bundle(false);
  auto formats = config.format_cache_path();
  EXPECT_TRUE(bundle.ok() && formats.ok());
  return {bundle.ok() ? *bundle : tex::Bundle{}, formats.ok() ? *formats : fs::path{},
          std::chrono::seconds(300)};
}

void expect_equal(const RuleComparison& c, const std::string& what) {
  ASSERT_TRUE(c.standard.built) << what << ": " << describe(c.standard);
  ASSERT_TRUE(c.reference.built) << what << ": " << describe(c.reference);
  EXPECT_EQ(c.difference, "") << what << "\nstandard: " << describe(c.standard)
                              << "\nreference: " << describe(c.reference);
  // The six-pass limit cuts the reference rule short on a document that never settles; then
  // it proves nothing.
  EXPECT_FALSE(c.reference.hit_pass_limit) << what;
  EXPECT_LE(c.standard.tex_passes, c.reference.tex_passes) << what;
}

class CorpusTest : public ::testing::TestWithParam<CorpusDocument> {};

TEST_P(CorpusTest, BothRulesGiveTheSamePdf) {
  const auto& document = GetParam();
  const auto folder = fs::path(PENDRAKE_CORPUS_DIR) / document.folder;
  const auto source = read_text(folder / document.main);
  ASSERT_FALSE(source.empty()) << folder / document.main;
  expect_equal(compare_rules(setup(), folder, source), document.folder);
}

class EditedCorpusTest : public ::testing::TestWithParam<CorpusDocument> {};

TEST_P(EditedCorpusTest, EditsGiveWhatAFreshReferenceBuildGives) {
  const auto& document = GetParam();
  const auto original = fs::path(PENDRAKE_CORPUS_DIR) / document.folder;
  // The edits need a .bib beside the document: they are made in a copy of its folder.
  const auto folder = tex_world().root / ("edits-" + document.folder);
  fs::copy(original, folder, fs::copy_options::recursive);
  write_file(folder / kEditBibName, kEditBib);
  const auto steps = edit_sequence(read_text(folder / document.main));
  ASSERT_EQ(steps.size(), 4u);
  const auto config = setup();
  for (const auto& step : steps) {
    expect_equal(compare_rules(config, folder, step.source), document.folder + " " + step.name);
  }
  fs::remove_all(folder);
}

std::string test_name(const ::testing::TestParamInfo<CorpusDocument>& info) {
  std::string name;
  for (const char c : info.param.folder) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name;
}

std::vector<CorpusDocument> edited(std::vector<CorpusDocument> documents) {
  std::erase_if(documents, [](const auto& document) { return !document.edits; });
  return documents;
}

INSTANTIATE_TEST_SUITE_P(Documents, CorpusTest, ::testing::ValuesIn(corpus()), test_name);
INSTANTIATE_TEST_SUITE_P(Documents, EditedCorpusTest, ::testing::ValuesIn(edited(corpus())),
                         test_name);

// The comparison means something only if the reference rule is the other rule: it reruns
// after the first pass created texput.aux, where the standard one does not.
TEST(ReferenceRule, RerunsWhereTheStandardRuleDoesNot) {
  const auto c =
      compare_rules(setup(), tex_world().cwd,
                    "\\documentclass{article}\\begin{document}One pass is enough.\\end{document}");
  EXPECT_TRUE(c.equal()) << c.difference;
  EXPECT_EQ(c.standard.tex_passes, 1);
  EXPECT_EQ(c.reference.tex_passes, 2);
  ASSERT_EQ(c.reference.reasons.size(), 1u);
  EXPECT_EQ(c.reference.reasons[0], "Rerunning TeX because \"texput.aux\" was created ...");
}

// A word or a page more is seen as a difference; the same document twice is not.
TEST(ReferenceRule, TheComparisonSeesTextAndPages) {
  const auto build = [](const std::string& body) {
    const auto c =
        compare_rules(setup(), tex_world().cwd,
                      "\\documentclass{article}\\begin{document}" + body + "\\end{document}");
    EXPECT_TRUE(c.equal()) << body << ": " << c.difference;
    return c.standard.pdf;
  };
  const auto alpha = build("Alpha.");
  EXPECT_EQ(pdf_difference(alpha, build("Alpha.")), "");
  EXPECT_EQ(pdf_difference(alpha, build("Alpha!")), "text differs; page 1 differs");
  EXPECT_EQ(pdf_difference(alpha, build("Alpha.\\newpage Beta.")),
            "text differs; 1 pages against 2");
  // Same text, another place on the page.
  EXPECT_EQ(pdf_difference(alpha, build("\\vspace*{1in}Alpha.")), "page 1 differs");
}

}  // namespace
}  // namespace pendrake::test
