// How many TeX passes real documents take, and that each comes out right: a pass is repeated
// only where the next one can change the result.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "platform/tex/texts.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

// One document and what its compile must show. tex_passes is compared with the number of entries
// in the sink's tex_passes(). files are written into the working folder before the run and removed
// after it. An empty first_reason leaves the note before the second pass unchecked.
struct PassCase {
  const char* name;
  std::string source;
  int tex_passes;
  std::vector<std::string> text;             // in the PDF's text, in this order
  std::map<std::string, std::string> files;  // in the working folder during the run
  std::string first_reason = {};             // the note before the second pass, if checked
};

// Shared by the BibTeX, bibtopic and biblatex cases; kLamport adds a second entry, so the expected
// text has Knuth as "[1]" and Lamport as "[2]".
const std::string kBib =
    "@book{knuth, author={Donald E. Knuth}, title={The {\\TeX}book},\n"
    "  year={1984}, publisher={Addison-Wesley}}\n";

const std::string kLamport =
    "@article{lamport, author={Leslie Lamport}, title={A Document Preparation System},\n"
    "  journal={Journal}, year={1986}, volume={1}, pages={1--10}}\n";

// Builds count numbered sections, one per line; many_sections(2) gives "\section{Part 1}Text." and
// "\section{Part 2}Text.", each followed by a line feed. With 45 of them the contents grow long
// enough to move the final label to page 7.
std::string many_sections(int count) {
  std::string body;
  for (int i = 1; i <= count; ++i) body += "\\section{Part " + std::to_string(i) + "}Text.\n";
  return body;
}

std::vector<PassCase> pass_cases() {
  return {
      {"OnePageWithoutReferences",
       "\\documentclass{article}\\begin{document}Hello, world!\\end{document}",
       1,
       {"Hello, world!"}},
      {"SectionsOnSeveralPagesWithoutReferences",
       "\\documentclass{article}\\begin{document}\\section{One}First.\\newpage\\section{Two}"
       "Second.\\newpage Third.\\end{document}",
       1,
       {"1 One First.", "2 Two Second.", "Third."}},
      {"LabelAndRef",
       "\\documentclass{article}\\begin{document}\\section{A}\\section{B}\\label{b}See "
       "Section~\\ref{b} on page~\\pageref{b}.\\end{document}",
       2,
       {"See Section 2 on page 1."},
       {},
       "Rerunning TeX because \"texput.aux\" was created ..."},
      {"TableOfContents",
       "\\documentclass{article}\\begin{document}\\tableofcontents\\section{Intro}Text."
       "\\section{Method}Text.\\end{document}",
       2,
       {"Contents", "1 Intro 1", "2 Method 1"}},
      // The contents, once there, push the label to the next page: a third pass.
      {"TableOfContentsThatMovesAPageReference",
       "\\documentclass{article}\\begin{document}\\tableofcontents" + many_sections(45) +
           "\\label{end}The end is on page~\\pageref{end}.\\end{document}",
       3,
       {"1 Part 1 2", "The end is on page 7."}},
      {"BibtexCitation",
       "\\documentclass{article}\\begin{document}See \\cite{knuth}.\n"
       "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}",
       3,
       {"See [1].", "[1] Donald E. Knuth. The TEXbook."},
       {{"refs.bib", kBib}}},
      // The request file for biber changes once more, past the lines that TeX reads back.
      {"BibtexTwoCitations",
       "\\documentclass{article}\\begin{document}See \\cite{knuth,lamport}.\n"
       "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}",
       3,
       {"See [1, 2].", "[1] Donald E. Knuth.", "[2] Leslie Lamport."},
       {{"refs.bib", kBib + kLamport}}},
      // One bibliography per part: bibtex reads each part's own aux file.
      {"BibtopicBibliographyPerPart",
       "\\documentclass{article}\\usepackage{bibtopic}\\bibliographystyle{plain}\n"
       "\\begin{document}See \\cite{knuth} and \\cite{lamport}.\n"
       "\\begin{btSect}{books}\\section{Books}\\btPrintCited\\end{btSect}\n"
       "\\begin{btSect}{articles}\\section{Articles}\\btPrintCited\\end{btSect}\\end{document}",
       3,
       {"See [1] and [2].", "[1] Donald E. Knuth.", "[2] Leslie Lamport."},
       {{"books.bib", kBib}, {"articles.bib", kLamport}}},
      {"BiblatexCitation",
       "\\documentclass{article}\\usepackage{biblatex}\\addbibresource{refs.bib}\n"
       "\\begin{document}See \\cite{knuth}.\\printbibliography\\end{document}",
       3,
       {"See [1].", "[1] Donald E. Knuth. The TEXbook."},
       {{"refs.bib", kBib}}},
      {"FilecontentsReadBackWithoutExtension",
       "\\begin{filecontents*}{picone.tex}\nPicone sees its own text.\n\\end{filecontents*}\n"
       "\\documentclass{article}\\begin{document}\\input{picone}\\end{document}",
       1,
       {"Picone sees its own text."}},
      {"FilecontentsTableReadByPgfplots",
       "\\begin{filecontents*}{data.dat}\nx y\n0 0\n1 4\n2 9\n\\end{filecontents*}\n"
       "\\documentclass{article}\\usepackage{pgfplots}\\pgfplotsset{compat=1.18}"
       "\\begin{document}\\begin{tikzpicture}\\begin{axis}[xlabel=Width]"
       "\\addplot table {data.dat};\\end{axis}\\end{tikzpicture}\\end{document}",
       1,
       {"Width"}},
      // The working folder's file is read until the document has written its own.
      {"WorkingFolderFileUntilTheDocumentWritesItsOwn",
       "\\documentclass{article}\\begin{document}\\input{picone}\n"
       "\\begin{filecontents*}[overwrite]{picone.tex}\nWritten by the document.\n"
       "\\end{filecontents*}\n\\input{picone}\\end{document}",
       1,
       {"From the working folder. Written by the document."},
       {{"picone.tex", "From the working folder.\n"}}},
      {"LastPage",
       "\\documentclass{article}\\usepackage{lastpage}\\pagestyle{empty}\\begin{document}"
       "Page \\thepage{} of \\pageref{LastPage}.\\newpage Page \\thepage{} of "
       "\\pageref{LastPage}.\\end{document}",
       2,
       {"Page 1 of 2.", "Page 2 of 2."}},
      {"PreviousTotalPages",
       "\\documentclass{article}\\begin{document}Pages: \\PreviousTotalPages.\\end{document}",
       2,
       {"Pages: 1."}},
      {"Longtable",
       "\\documentclass{article}\\usepackage{longtable}\\begin{document}"
       "\\begin{longtable}{ll}a&b\\\\\\hline\\endhead wide wide wide&x\\\\\\end{longtable}"
       "\\end{document}",
       2,
       {"a", "wide wide wide", "b", "x"}},
      {"APackageAsksForARerun",
       "\\documentclass{article}\\AtEndDocument{\\PackageWarningNoLine{demo}{Rerun to get "
       "this right}}\\begin{document}Text.\\end{document}",
       2,
       {"Text."},
       {},
       "Rerunning TeX because \"texput.log\" asks for a rerun ..."},
      {"BeamerWithNavigation",
       "\\documentclass{beamer}\\usetheme{Warsaw}\\begin{document}\\section{First}"
       "\\begin{frame}{One}Alpha\\end{frame}\\section{Second}\\begin{frame}{Two}Beta"
       "\\end{frame}\\end{document}",
       2,
       {"First", "Second", "One", "Alpha", "Two", "Beta"}},
  };
}

// Parameterised over pass_cases(); its destructor runs after each case, also after a failed
// ASSERT, and cleans up and checks the folders.
class PassCount : public ::testing::TestWithParam<PassCase> {
 protected:
  ~PassCount() override {
    // Removes only the files the case itself wrote, so the checks below see just what the compile
    // left.
    for (const auto& [name, content] : GetParam().files) {
      std::filesystem::remove(tex_world().cwd / name);
    }
    // Both the runs folder and the working folder must be empty afterwards: the compile leaves no
    // run folder behind and writes nothing next to the document's inputs.
    EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{});
    EXPECT_EQ(files_below(tex_world().cwd), std::vector<std::string>{});
  }
};

TEST_P(PassCount, TakesWhatItNeedsAndComesOutRight) {
  const auto& item = GetParam();
  // The inputs exist before the run, as a user's files in the working folder would.
  for (const auto& [name, content] : item.files) write_file(tex_world().cwd / name, content);
  const auto outcome = run_document(item.source);
  // On failure the error message and the run's texput.log are both printed.
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message() << "\n"
                                   << outcome.file("texput.log");
  // passes holds one note per TeX pass. passes[1] is the note that starts the second pass, such as
  // "Rerunning TeX because "texput.aux" was created ...". When the count differs, all notes are
  // printed.
  const auto passes = outcome.sink.tex_passes();
  EXPECT_EQ(static_cast<int>(passes.size()), item.tex_passes)
      << ::testing::PrintToString(outcome.sink.notes());
  // The size check keeps passes[1] in range when a case expected two passes but got one; that
  // mismatch is already reported by the count check.
  if (!item.first_reason.empty() && passes.size() >= 2) {
    EXPECT_EQ(passes[1], item.first_reason);
  }
  // xdvipdfmx runs after the last TeX pass, so its note must come last whatever the pass count.
  EXPECT_EQ(outcome.sink.notes().back(), "Running xdvipdfmx ...");
  const std::string text = pdf_text(outcome.file("texput.pdf"));
  // Each fragment is searched for from the end of the previous match, so fragments must appear in
  // this order. For example, after "1 One First." is found, the search for "2 Two Second." starts
  // past it.
  std::size_t at = 0;
  for (const auto& fragment : item.text) {
    const auto found = text.find(fragment, at);
    EXPECT_NE(found, std::string::npos) << "\"" << fragment << "\" in: " << text;
    // A missing fragment leaves at where it was, so the later fragments are still checked.
    if (found != std::string::npos) at = found + fragment.size();
  }
  EXPECT_EQ(text.find("??"), std::string::npos) << text;
  // The record of opened files is the pass loop's own, not an output.
  EXPECT_FALSE(outcome.files.contains("texput.fls"));
}

// Each instance is named after its case's name field, e.g.
// Documents/PassCount.TakesWhatItNeedsAndComesOutRight/LabelAndRef.
INSTANTIATE_TEST_SUITE_P(Documents, PassCount, ::testing::ValuesIn(pass_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PassCountTest, HyperrefOutlinesNeedTheirSecondPass) {
  const auto outcome = run_document(
      "\\documentclass{article}\\usepackage{hyperref}\\begin{document}\\section{Alpha}"
      "Text.\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  // Exactly two passes, and the PDF must carry an outline built from the section, looked for in
  // the inflated PDF rather than the raw bytes.
  EXPECT_EQ(outcome.sink.tex_passes().size(), 2U);
  const auto pdf = outcome.files.read("texput.pdf");
  ASSERT_TRUE(pdf);
  EXPECT_NE(inflated_pdf(*pdf).find("/Outlines"), std::string::npos);
}

}  // namespace
}  // namespace pendrake::test
