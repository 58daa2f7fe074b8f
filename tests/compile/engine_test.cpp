// The engine layer's pass sequence, seen through a recording sink and the run's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tex/bundle.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/scratch.hpp"
#include "tex_fixture.hpp"

namespace pendrake::tex {
namespace {

using pendrake_test::files_below;
using pendrake_test::tex_world;
using pendrake_test::write_file;

struct Call {
  std::string operation;  // "report" or "dump"
  MessageKind kind = MessageKind::note;
  std::string text;
};

class RecordingSink final : public StatusSink {
 public:
  void report(MessageKind kind, std::string_view message, const EngineError*) override {
    calls.push_back({"report", kind, std::string(message)});
  }
  void dump_error_logs(std::span<const std::byte> output) override {
    calls.push_back({"dump", MessageKind::note,
                     std::string(reinterpret_cast<const char*>(output.data()), output.size())});
  }
  [[nodiscard]] std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& call : calls) {
      if (call.operation == "report" && call.kind == MessageKind::note) out.push_back(call.text);
    }
    return out;
  }
  std::vector<Call> calls;
};

struct Outcome {
  Status<EngineError> status = Unit{};
  MemoryFiles files;
  RecordingSink sink;

  [[nodiscard]] std::string file(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  }
};

Outcome run_document(std::string_view source) {
  Outcome outcome;
  const auto config = Config::default_config();
  auto bundle = config.default_bundle(false);
  EXPECT_TRUE(bundle.ok()) << bundle.error().message();
  auto formats = config.format_cache_path();
  EXPECT_TRUE(formats.ok()) << formats.error().message();
  RunBuilder builder;
  builder.bundle(*bundle).format_cache_path(*formats).primary_input_buffer(source);
  auto run = Run::create(std::move(builder), outcome.sink);
  EXPECT_TRUE(run.ok());
  outcome.status = run->execute(outcome.sink);
  outcome.files = std::move(*run).take_memory_files();
  return outcome;
}

class EngineTest : public ::testing::Test {
 protected:
  ~EngineTest() override {
    std::filesystem::remove(tex_world().cwd / "refs.bib");
    EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{});
  }
  static void write_bib() {
    write_file(tex_world().cwd / "refs.bib",
               "@book{knuth, author={Donald E. Knuth}, title={The {\\TeX}book},\n"
               "  year={1984}, publisher={Addison-Wesley}}\n");
  }
};

TEST_F(EngineTest, FormatIsCachedUnderTheCacheFolder) {
  const auto formats = Config::default_config().format_cache_path();
  ASSERT_TRUE(formats.ok());
  EXPECT_EQ(*formats, tex_world().cache / "formats");
  run_document("\\documentclass{article}\\begin{document}x\\end{document}");
  const auto names = files_below(*formats);
  ASSERT_EQ(names.size(), 1U) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("latex-") && names[0].ends_with(".fmt")) << names[0];
  // A later run loads it and says nothing about generating it.
  const auto again = run_document("\\documentclass{article}\\begin{document}x\\end{document}");
  for (const auto& note : again.sink.notes()) EXPECT_EQ(note.find("generating"), std::string::npos);
}

TEST_F(EngineTest, CleanDocumentRunsTexUntilStableThenConverts) {
  const auto outcome = run_document(
      "\\documentclass{article}\\begin{document}\\section{A}\\label{a}See "
      "\\ref{a}.\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  EXPECT_EQ(outcome.sink.notes(),
            (std::vector<std::string>{"Running TeX ...",
                                      "Rerunning TeX because \"texput.aux\" was created ...",
                                      "Running xdvipdfmx ..."}));
  EXPECT_TRUE(outcome.file("texput.pdf").starts_with("%PDF-"));
  EXPECT_FALSE(outcome.file("texput.xdv").empty());
  EXPECT_NE(outcome.file("texput.log").find("Output written"), std::string::npos);
  EXPECT_FALSE(outcome.files.contains("texput.tex"));
}

TEST_F(EngineTest, BibtexResolvesCitationsFromTheWorkingDirectory) {
  write_bib();
  const auto outcome = run_document(
      "\\documentclass{article}\\begin{document}See \\cite{knuth}.\n"
      "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  const auto notes = outcome.sink.notes();
  ASSERT_GE(notes.size(), 4U);
  EXPECT_EQ(notes[0], "Running TeX ...");
  EXPECT_EQ(notes[1], "Running BibTeX ...");
  EXPECT_TRUE(notes[2].starts_with("Rerunning TeX because ")) << notes[2];
  EXPECT_EQ(notes.back(), "Running xdvipdfmx ...");
  EXPECT_NE(outcome.file("texput.bbl").find("\\bibitem{knuth}"), std::string::npos);
  EXPECT_NE(outcome.file("texput.aux").find("\\bibcite{knuth}{1}"), std::string::npos);
  EXPECT_EQ(outcome.file("texput.log").find("undefined"), std::string::npos)
      << outcome.file("texput.log");
}

TEST_F(EngineTest, BiblatexRunsBiberAndSettlesCitations) {
  write_bib();
  const auto outcome = run_document(
      "\\documentclass{article}\\usepackage{biblatex}\\addbibresource{refs.bib}\n"
      "\\begin{document}See \\cite{knuth}.\\printbibliography\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  const auto notes = outcome.sink.notes();
  ASSERT_GE(notes.size(), 4U);
  EXPECT_EQ(notes[1], "Running biber ...");
  EXPECT_NE(outcome.file("texput.bbl").find("\\entry{knuth}"), std::string::npos);
  const std::string log = outcome.file("texput.log");
  EXPECT_EQ(log.find("undefined"), std::string::npos) << log;
  EXPECT_EQ(log.find("Please (re)run Biber"), std::string::npos) << log;
}

TEST_F(EngineTest, FailingBibtexReportsItsOutputAndFailsTheRun) {
  // No refs.bib anywhere: bibtex ends with an error code.
  const auto outcome = run_document(
      "\\documentclass{article}\\begin{document}\\cite{x}\\bibliographystyle{plain}"
      "\\bibliography{nosuchrefs}\\end{document}");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().message(), "BibTeX failed");
  const auto& calls = outcome.sink.calls;
  ASSERT_GE(calls.size(), 4U);
  const auto tail = std::vector<Call>(calls.end() - 4, calls.end());
  EXPECT_EQ(tail[0].operation, "report");
  EXPECT_EQ(tail[0].kind, MessageKind::error);
  EXPECT_EQ(tail[0].text, "BibTeX exited with error code 2; its standard output follows:\n");
  EXPECT_EQ(tail[1].operation, "dump");
  EXPECT_NE(tail[1].text.find("nosuchrefs.bib"), std::string::npos) << tail[1].text;
  EXPECT_EQ(tail[2].text, "the standard error of BibTeX follows:\n");
  EXPECT_EQ(tail[3].operation, "dump");
}

TEST_F(EngineTest, TexWarningsReachTheSinkButLatexWarningsDoNot) {
  const auto outcome = run_document(
      "\\documentclass{article}\\begin{document}\\hbox to 1pt{wide wide wide}\\par"
      "\\ref{nolabel}\\end{document}");
  ASSERT_TRUE(outcome.status.ok());
  std::vector<std::string> warnings;
  for (const auto& call : outcome.sink.calls) {
    if (call.kind == MessageKind::warning) warnings.push_back(call.text);
  }
  ASSERT_FALSE(warnings.empty());
  for (const auto& warning : warnings) {
    EXPECT_TRUE(warning.starts_with("Overfull \\hbox (")) << warning;
    EXPECT_EQ(warning.find("LaTeX Warning"), std::string::npos);
  }
}

TEST_F(EngineTest, EndlessRerunsStopAtSixPassesWithAWarning) {
  // Every pass writes the next number into the aux file, so it never settles.
  const auto outcome = run_document(
      "\\documentclass{article}\\newcount\\passno\\def\\setpass#1{\\global\\passno=#1\\relax}"
      "\\makeatletter\\AtBeginDocument{\\global\\advance\\passno by 1 "
      "\\immediate\\write\\@auxout{\\string\\setpass{\\the\\passno}}}\\makeatother"
      "\\begin{document}x\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  int tex_passes = 0;
  for (const auto& note : outcome.sink.notes())
    tex_passes += note.find("TeX ") != std::string::npos;
  EXPECT_EQ(tex_passes, kMaxTexPasses);
  ASSERT_GE(outcome.sink.calls.size(), 2U);
  const auto& warning = outcome.sink.calls[outcome.sink.calls.size() - 2];
  EXPECT_EQ(warning.kind, MessageKind::warning);
  EXPECT_EQ(warning.text, "TeX rerun seems needed, but stopping at 6 passes");
  EXPECT_TRUE(outcome.file("texput.pdf").starts_with("%PDF-"));
}

TEST(ScratchFolderTest, OnlyMemoryFileSystemsAreUsed) {
  // A folder on disk is never taken, even when it is the only candidate.
  const auto disk = tex_world().root;
  ASSERT_FALSE(is_memory_filesystem(disk));
  const auto refused = ScratchFolder::create_in({disk});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "no folder in memory for the document's files: neither $XDG_RUNTIME_DIR nor "
            "/dev/shm is a usable tmpfs");
  EXPECT_EQ(files_below(disk / "cwd"), std::vector<std::string>{});

  std::filesystem::path created;
  {
    auto folder = ScratchFolder::create_in({disk, tex_world().runs});
    ASSERT_TRUE(folder.ok());
    created = folder->path();
    EXPECT_EQ(created.parent_path(), tex_world().runs);
    EXPECT_EQ(std::filesystem::status(created).permissions(), std::filesystem::perms::owner_all);
    write_file(created / "texput.aux", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(created));
}

}  // namespace
}  // namespace pendrake::tex
