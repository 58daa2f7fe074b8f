// The engine layer's pass sequence, seen through a recording sink and the run's files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_run.hpp"
#include "platform/tex/bounded.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/format.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/scratch.hpp"
#include "platform/tex/texts.hpp"
#include "support/scoped_env.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

// Each test must leave the runs, home and cwd folders empty, so a run that leaves a scratch file
// or folder behind fails whichever test caused it.
class EngineTest : public ::testing::Test {
 protected:
  ~EngineTest() override {
    // refs.bib is written into cwd by write_bib, so it is removed before cwd is checked for
    // leftovers.
    std::filesystem::remove(tex_world().cwd / "refs.bib");
    EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{});
    EXPECT_EQ(files_below(tex_world().home), std::vector<std::string>{});
    EXPECT_EQ(files_below(tex_world().cwd), std::vector<std::string>{});
  }
  // One book entry under the key that the citation tests cite. A document running bibtex or biber
  // from cwd finds it as refs.bib.
  static void write_bib() {
    write_file(tex_world().cwd / "refs.bib",
               "@book{knuth, author={Donald E. Knuth}, title={The {\\TeX}book},\n"
               "  year={1984}, publisher={Addison-Wesley}}\n");
  }
};

TEST_F(EngineTest, FormatIsGeneratedOnceIntoTheCacheFolder) {
  // A cache of its own, so that this run is the first to need the format.
  const auto cache = tex_world().root / "fresh-cache";
  // The shared cache folder is saved so it can be put back after the third run below.
  const std::string shared = std::getenv("PENDRAKE_CACHE_DIR");
  ::setenv("PENDRAKE_CACHE_DIR", cache.c_str(), 1);
  const auto formats = Config::default_config().format_cache_path();
  ASSERT_TRUE(formats.ok());
  // format_cache_path appends "formats" to the folder named by PENDRAKE_CACHE_DIR.
  EXPECT_EQ(*formats, cache / "formats");

  // Two runs that both find no format build it side by side; neither sees half a file.
  Outcome first;
  Outcome second;
  // The second run is assigned inside the thread, and it is read only after join.
  std::thread other([&second] {
    second = run_document("\\documentclass{article}\\begin{document}y\\end{document}");
  });
  first = run_document("\\documentclass{article}\\begin{document}x\\end{document}");
  other.join();
  for (const Outcome* outcome : {&first, &second}) {
    ASSERT_TRUE(outcome->status.ok()) << outcome->status.error().message();
    ASSERT_GE(outcome->sink.calls.size(), 2U);
    // Both runs found no format, so each reports generating it before its first TeX pass.
    EXPECT_EQ(outcome->sink.calls[0].text,
              "generating format \"latex\"; this takes a few seconds, once");
    EXPECT_EQ(outcome->sink.calls[1].text, "Running TeX ...");
    EXPECT_TRUE(outcome->file("texput.pdf").starts_with("%PDF-"));
  }
  // Only the finished file is left: the build folder is gone.
  const auto names = files_below(*formats);
  // Exactly one entry, a latex-*.fmt file, shows that the two concurrent builds left no temporary
  // folder or partial file.
  ASSERT_EQ(names.size(), 1U) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("latex-") && names[0].ends_with(".fmt")) << names[0];

  // The third run uses the cached format: none of its calls mentions generating, and the cache
  // still holds the same single file.
  const auto again = run_document("\\documentclass{article}\\begin{document}x\\end{document}");
  ::setenv("PENDRAKE_CACHE_DIR", shared.c_str(), 1);
  ASSERT_TRUE(again.status.ok());
  for (const auto& call : again.sink.calls) {
    EXPECT_EQ(call.text.find("generating"), std::string::npos);
  }
  EXPECT_EQ(files_below(*formats), names);
}

TEST_F(EngineTest, CleanDocumentRunsTexUntilStableThenConverts) {
  // The \ref needs the label that the first pass writes to the newly created aux file. The second
  // pass reads it and leaves the aux file unchanged, so there is no third pass before the xdv is
  // converted.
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
  // The source is given as a buffer, so texput.tex is not among the files handed back.
  EXPECT_FALSE(outcome.files.contains("texput.tex"));
  // The format is loaded through a link in the run folder; the link is no output.
  EXPECT_FALSE(outcome.files.contains(std::string(kFormatLink)));
  // TeX writes the name it was given for the first input after "**" in the log.
  EXPECT_NE(outcome.file("texput.log").find("**texput.tex\n"), std::string::npos)
      << "the input is given by its bare name";
}

TEST_F(EngineTest, BibtexResolvesCitationsFromTheWorkingDirectory) {
  write_bib();
  const auto outcome = run_document(
      "\\documentclass{article}\\begin{document}See \\cite{knuth}.\n"
      "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message();
  const auto notes = outcome.sink.notes();
  // At least four notes, because more than one rerun may follow BibTeX; only the first three and
  // the last are pinned.
  ASSERT_GE(notes.size(), 4U);
  EXPECT_EQ(notes[0], "Running TeX ...");
  EXPECT_EQ(notes[1], "Running BibTeX ...");
  EXPECT_TRUE(notes[2].starts_with("Rerunning TeX because ")) << notes[2];
  EXPECT_EQ(notes.back(), "Running xdvipdfmx ...");
  // The bbl holds the entry that BibTeX wrote, and the aux holds its number 1, which is only there
  // if a TeX pass read the bbl.
  EXPECT_NE(outcome.file("texput.bbl").find("\\bibitem{knuth}"), std::string::npos);
  EXPECT_NE(outcome.file("texput.aux").find("\\bibcite{knuth}{1}"), std::string::npos);
  // Any "undefined" left in the final log would mean a citation or reference was still unresolved
  // after the last pass.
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
  // The biblatex request to rerun Biber is absent, so the passes went on until the citation data
  // settled.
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
  // A failing tool reports in a fixed order: an error line, its standard output as a dump, a line
  // introducing its standard error, then that as a dump.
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
  // A box 1pt wide gives TeX's Overfull \hbox warning. The \ref to a missing label gives a LaTeX
  // warning, which must not reach the sink as a warning.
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
  // "TeX " matches both "Running TeX ..." and "Rerunning TeX ...". No BibTeX note occurs here, so
  // no other note is counted.
  for (const auto& note : outcome.sink.notes())
    tex_passes += note.find("TeX ") != std::string::npos;
  EXPECT_EQ(tex_passes, kMaxTexPasses);
  ASSERT_GE(outcome.sink.calls.size(), 2U);
  // The limit warning is the second-to-last call, so exactly one call follows it.
  const auto& warning = outcome.sink.calls[outcome.sink.calls.size() - 2];
  EXPECT_EQ(warning.kind, MessageKind::warning);
  EXPECT_EQ(warning.text, "TeX rerun seems needed, but stopping at 6 passes");
  // Stopping at the limit is a warning, not a failure: the PDF is still produced.
  EXPECT_TRUE(outcome.file("texput.pdf").starts_with("%PDF-"));
}

TEST_F(EngineTest, LoopingDocumentIsStoppedAtTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  // The macro expands to itself forever. The 2-second limit must stop xetex well within the
  // 30-second bound checked next.
  const auto outcome = run_document("\\def\\loop{\\loop}\\loop", std::chrono::seconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().message(), "xetex failed");
  bool reported = false;
  for (const auto& call : outcome.sink.calls) {
    // The report names the time limit the run was given, here 2 seconds.
    reported = reported || call.text ==
                               "xetex was stopped after the compile had run for 2 seconds; its "
                               "standard output follows:\n";
  }
  EXPECT_TRUE(reported);
}

TEST_F(EngineTest, APassWritingPastItsOutputLimitIsStoppedWithOneClearError) {
  const auto formats = Config::default_config().format_cache_path();
  ASSERT_TRUE(formats.ok());
  const auto outcome =
      run_with(installed_bundle(), *formats, "\\def\\x{\\message{aaaaaaaaaaaaaaaaaaaa}\\x}\\x",
               std::chrono::seconds(600), std::nullopt, 4'000'000);
  ASSERT_FALSE(outcome.status.ok());
  const std::string text = "xetex was stopped: it wrote more than 4 MB of output (a runaway loop?)";
  EXPECT_EQ(outcome.status.error().message(), text);
  // Exactly one error report and no dump: an output overrun is reported once, without the tool's
  // output.
  EXPECT_EQ(errors_of(outcome.sink), std::vector<std::string>{text});
  for (const auto& call : outcome.sink.calls) EXPECT_NE(call.operation, "dump");
  // The terminal's and the log's bytes count together: each stayed below the limit, and
  // what is held of the terminal is a few MB.
  EXPECT_LT(outcome.file("texput.log").size(), 4'000'000U);
  // The file under the empty name is what was held of the terminal output; it is bounded by the
  // held head and tail plus a small margin.
  EXPECT_LE(outcome.file("").size(), kHeldHead + kHeldTail + 64);
}

TEST_F(EngineTest, BiblatexWithoutBiberOnThePathSaysSo) {
  write_bib();
  // Found with the full search path; biber is looked for when the document asks for it.
  const auto formats = Config::default_config().format_cache_path();
  ASSERT_TRUE(formats.ok());
  // An empty folder as the only $PATH entry: the bundle was already found with the real path, but
  // biber is searched for only when the document needs it.
  const auto empty = tex_world().root / "empty-bin";
  std::filesystem::create_directories(empty);
  const auto outcome =
      run_with(installed_bundle(), *formats,
               "\\documentclass{article}\\usepackage{biblatex}\\addbibresource{refs.bib}\n"
               "\\begin{document}\\cite{knuth}\\printbibliography\\end{document}",
               std::chrono::seconds(600), empty.string());
  // The folder is removed before the asserts, because the fixture checks only the runs, home and
  // cwd folders.
  std::filesystem::remove(empty);
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().message(), texts::biber_missing());
  EXPECT_EQ(errors_of(outcome.sink), std::vector<std::string>{texts::biber_missing()});
}

TEST_F(EngineTest, AFormatCacheThatCannotBeWrittenIsNamed) {
  // A file where the cache folder should be: no folder can be made below it, not even by root.
  const auto blocker = tex_world().root / "cache-is-a-file";
  write_file(blocker, "x");
  {
    const pendrake::test::ScopedEnv env{{"PENDRAKE_CACHE_DIR", blocker.string()}};
    // A path below a regular file cannot be created, so format_cache_path fails with the OS's "Not
    // a directory".
    const auto formats = Config::default_config().format_cache_path();
    ASSERT_FALSE(formats.ok());
    EXPECT_EQ(formats.error().message(),
              texts::cache_not_creatable((blocker / "formats").string(), "Not a directory"));
  }
  // Handed to a run anyway, the format cannot be built there.
  const auto outcome = run_with(installed_bundle(), blocker / "formats",
                                "\\documentclass{article}\\begin{document}x\\end{document}",
                                std::chrono::seconds(600));
  ASSERT_FALSE(outcome.status.ok());
  // The run's own attempt fails when it tries to make its build folder, and this is given as the
  // cause of the format failure.
  EXPECT_EQ(outcome.status.error().message(), texts::format_failed());
  ASSERT_NE(outcome.status.error().cause(), nullptr);
  EXPECT_EQ(outcome.status.error().cause()->message(),
            texts::cache_not_creatable((blocker / "formats").string(), "mkdtemp failed"));
  std::filesystem::remove(blocker);
}

TEST_F(EngineTest, AFailedFormatBuildLeavesNoFolderBehind) {
  // A format source that stops with an error: xetex -ini ends without a format.
  auto bundle = installed_bundle();
  const auto broken = tex_world().root / "broken.ini";
  // The ini source raises a TeX error and ends, so xetex -ini exits without writing a format.
  write_file(broken, "\\errmessage{this format does not build}\\end\n");
  bundle.latex_ini = broken;
  bundle.digest = "broken-format";
  const auto formats = tex_world().root / "broken-formats";
  std::filesystem::create_directories(formats);
  RecordingSink sink;
  // ensure_format is called directly, with an empty formats folder of its own, so the shared cache
  // is not touched.
  const auto format = ensure_format(bundle, formats, sink);
  ASSERT_FALSE(format.ok());
  EXPECT_EQ(format.error().message(), texts::format_failed());
  ASSERT_NE(format.error().cause(), nullptr);
  EXPECT_EQ(format.error().cause()->message(), texts::exit_description("xetex -ini", 1, 0));
  ASSERT_GE(sink.calls.size(), 2U);
  EXPECT_EQ(sink.calls.front().text, texts::generating_format());
  // A failed build still removes its temporary folder, leaving the formats folder empty.
  EXPECT_EQ(files_below(formats), std::vector<std::string>{}) << "the build folder is removed";
  std::filesystem::remove_all(formats);
  std::filesystem::remove(broken);
}

TEST(CacheFolderTest, ComesFromTheVariablesInTurn) {
  using pendrake::test::ScopedEnv;
  // Each case sets or unsets the three variables, with nullopt meaning unset, and gives the
  // expected cache folder.
  struct Case {
    const char* what;
    std::optional<std::string> own, xdg, home;
    std::string folder;  // empty: no folder can be found
  };
  // The order is: PENDRAKE_CACHE_DIR as it stands; then an absolute XDG_CACHE_HOME plus
  // "pendrake"; then an absolute HOME plus ".cache/pendrake". Empty or relative values fall
  // through to the next variable.
  const std::vector<Case> cases = {
      {"own variable first", "/own/cache", "/xdg", "/home/u", "/own/cache"},
      {"then XDG_CACHE_HOME", std::nullopt, "/xdg", "/home/u", "/xdg/pendrake"},
      {"an empty own variable counts as unset", "", "/xdg", "/home/u", "/xdg/pendrake"},
      {"then HOME", std::nullopt, std::nullopt, "/home/u", "/home/u/.cache/pendrake"},
      {"a relative XDG_CACHE_HOME is ignored", std::nullopt, "rel/cache", "/home/u",
       "/home/u/.cache/pendrake"},
      {"an empty XDG_CACHE_HOME is ignored", std::nullopt, "", "/home/u",
       "/home/u/.cache/pendrake"},
      {"none set", std::nullopt, std::nullopt, std::nullopt, ""},
      {"only a relative HOME", std::nullopt, std::nullopt, "home/u", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv env{{"PENDRAKE_CACHE_DIR", c.own}, {"XDG_CACHE_HOME", c.xdg}, {"HOME", c.home}};
    const auto folder = cache_folder();
    // With no usable variable, both cache_folder and format_cache_path give the same message. It
    // says none is set even when HOME is set but relative.
    if (c.folder.empty()) {
      ASSERT_FALSE(folder.ok());
      EXPECT_EQ(folder.error().message(), texts::no_cache_folder());
      EXPECT_EQ(folder.error().message(),
                "cannot find a cache folder: none of $PENDRAKE_CACHE_DIR, $XDG_CACHE_HOME and "
                "$HOME is set");
      const auto formats = Config::default_config().format_cache_path();
      ASSERT_FALSE(formats.ok());
      EXPECT_EQ(formats.error().message(), texts::no_cache_folder());
    } else {
      ASSERT_TRUE(folder.ok()) << folder.error().message();
      EXPECT_EQ(*folder, c.folder);
    }
  }
}

TEST(CacheFolderTest, TheFormatsFolderIsMadeInTheDefaultPlace) {
  using pendrake::test::ScopedEnv;
  const auto xdg = tex_world().root / "xdg-cache";
  {
    const ScopedEnv env{{"PENDRAKE_CACHE_DIR", std::nullopt}, {"XDG_CACHE_HOME", xdg.string()}};
    const auto formats = Config::default_config().format_cache_path();
    ASSERT_TRUE(formats.ok()) << formats.error().message();
    EXPECT_EQ(*formats, xdg / "pendrake" / "formats");
    // format_cache_path creates the formats folder as well as naming it.
    EXPECT_TRUE(std::filesystem::is_directory(*formats));
  }
  const auto home = tex_world().root / "other-home";
  {
    const ScopedEnv env{{"PENDRAKE_CACHE_DIR", std::nullopt},
                        {"XDG_CACHE_HOME", std::nullopt},
                        {"HOME", home.string()}};
    const auto formats = Config::default_config().format_cache_path();
    ASSERT_TRUE(formats.ok()) << formats.error().message();
    EXPECT_EQ(*formats, home / ".cache" / "pendrake" / "formats");
    EXPECT_TRUE(std::filesystem::is_directory(*formats));
  }
  std::filesystem::remove_all(xdg);
  std::filesystem::remove_all(home);
}

TEST(ScratchFolderTest, AFolderOnDiskIsNeverTaken) {
  // Not even when it is the only candidate.
  if (!tex_world().root_on_disk) GTEST_SKIP() << "no folder on this machine is on disk";
  const auto disk = tex_world().root;
  ASSERT_FALSE(is_memory_filesystem(disk));
  // Candidates are tried in order, and one that is not in memory is refused, even as the only one.
  const auto refused = ScratchFolder::create_in({disk});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "no folder in memory for the document's files: neither $XDG_RUNTIME_DIR nor "
            "/dev/shm is a usable tmpfs");
  // A refused candidate gets nothing written below it.
  EXPECT_EQ(files_below(disk / "cwd"), std::vector<std::string>{});

  const auto folder = ScratchFolder::create_in({disk, tex_world().runs});
  ASSERT_TRUE(folder.ok());
  // With the runs folder as a further candidate, the scratch folder is made there.
  EXPECT_EQ(folder->path().parent_path(), tex_world().runs);
}

TEST(ScratchFolderTest, TheRunFolderIsPrivateAndGoesAwayAfterUse) {
  std::filesystem::path created;
  {
    auto folder = ScratchFolder::create_in({tex_world().runs});
    ASSERT_TRUE(folder.ok());
    created = folder->path();
    EXPECT_EQ(created.parent_path(), tex_world().runs);
    // Only the owner may read, write or enter the run folder.
    EXPECT_EQ(std::filesystem::status(created).permissions(), std::filesystem::perms::owner_all);
    write_file(created / "texput.aux", "x");
  }
  // Destroying the ScratchFolder removes its folder, even with a file left in it.
  EXPECT_FALSE(std::filesystem::exists(created));
}

}  // namespace
}  // namespace pendrake::test
