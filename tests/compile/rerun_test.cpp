// The rerun decision from what a pass left behind: its recording of opened files, its log and
// the run folder's files before and after it.
#include "platform/tex/rerun.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

class RerunTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the buffer in place, so templ then holds the created path; if
  // mkdtemp fails, root stays empty.
  RerunTest() {
    std::string templ = (std::filesystem::temp_directory_path() / "pendrake-rerun-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) root = templ;
  }
  // Removal takes an error_code, so a folder that cannot be removed never throws out of the
  // destructor.
  ~RerunTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Makes any missing parent folders, so names such as "run/texput.aux" or "tree/file1.sty" work.
  // It truncates an existing file, so a second put of the same name leaves only the new content,
  // and binary mode keeps the bytes as given.
  std::filesystem::path put(const std::string& name, const std::string& content) const {
    const auto path = root / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path root;
};

// Only the text of a warning itself asks for a rerun. A continuation line carrying the package's
// name in parentheses counts, as in the second case. An Info line, the typeset text of an overfull
// box, a following line without that prefix and an empty log do not.
TEST_F(RerunTest, WarningsThatAskForARerunAreTold) {
  struct Case {
    const char* log;
    bool asks;
  };
  const Case cases[] = {
      {"LaTeX Warning: Label(s) may have changed. Rerun to get cross-references right.\n", true},
      {"Package rerunfilecheck Warning: File `texput.out' has changed.\n"
       "(rerunfilecheck)                Rerun to get outlines right\n",
       true},
      {"Package biblatex Warning: Please rerun LaTeX.\n", true},
      {"Package longtable Warning: Table widths have changed. Rerun LaTeX.\n", true},
      {"Class scrartcl Warning: Rerun to get the page right.\n", true},
      // The package's name is no request, nor is typeset text in a box warning.
      {"Package rerunfilecheck Warning: File `texput.out' has changed.\n\n", false},
      {"Package rerunfilecheck Info: Checksums for `texput.out':\n(rerunfilecheck) Rerun\n", false},
      {"Overfull \\hbox (1.0pt too wide) in paragraph at lines 1--1\n"
       "[]\\TU/lmr/m/n/10 Rerun to get it right\n",
       false},
      {"LaTeX Warning: Reference `a' on page 1 undefined on input line 3.\n"
       "Rerun to get it, says the text that follows\n",
       false},
      {"", false},
  };
  // Every case writes the same texput.log and put truncates it, so each reading sees that case's
  // log alone.
  for (const auto& item : cases) {
    const auto evidence = read_log_evidence(put("texput.log", item.log));
    EXPECT_EQ(evidence.asks_rerun, item.asks) << item.log;
  }
}

TEST_F(RerunTest, TheLogTellsWhatLatexDidNotFindAndWhenAListWasOpened) {
  const auto evidence = read_log_evidence(put("texput.log",
                                              "(./texput.tex\n"
                                              "No file texput.aux.\n"
                                              "\\tf@toc=\\write4\n"
                                              "No file texput.toc.  \n"
                                              "No file chapter one.tex.\n"
                                              "\\tf@lof=\\write5\n"));
  // Entries come in log order, and a name with a space, or blanks after its final period, is still
  // read as a whole file name.
  ASSERT_EQ(evidence.not_found.size(), 3U);
  EXPECT_EQ(evidence.not_found[0], (std::pair<std::string, std::uint64_t>{"texput.aux", 2}));
  EXPECT_EQ(evidence.not_found[1].first, "texput.toc");
  EXPECT_EQ(evidence.not_found[2].first, "chapter one.tex");
  EXPECT_EQ(evidence.first_list_file, std::optional<std::uint64_t>(3));
}

// In this recording texput.aux is read, written and read again, yet it counts only as read first.
// picone.tex is written before any read of it, so it is both created and read after writing.
TEST_F(RerunTest, TheRecordingTellsWhatWasReadBeforeItWasWritten) {
  const auto folder = root / "run";
  const auto fls = put("texput.fls",
                       "PWD /home/user/paper\n"
                       "INPUT /usr/share/texlive/texmf-dist/tex/latex/base/article.cls\n"
                       "INPUT " +
                           folder.string() +
                           "/texput.tex\n"
                           "INPUT " +
                           folder.string() +
                           "/texput.aux\n"
                           "OUTPUT " +
                           folder.string() +
                           "/texput.aux\n"
                           "OUTPUT " +
                           folder.string() +
                           "/picone.tex\n"
                           "INPUT " +
                           folder.string() +
                           "/./picone.tex\n"
                           "INPUT chapter.tex\n"
                           "INPUT " +
                           folder.string() +
                           "/texput.aux\n"
                           "OUTPUT " +
                           folder.string() + "-other/texput.aux\n");
  // Paths are judged relative to the given folder: "/./picone.tex" names picone.tex, while a
  // sibling folder whose name merely starts with the folder's ("-other") lies outside it.
  const auto trace = read_file_trace(fls, folder);
  EXPECT_EQ(trace.read_first, (std::set<std::string>{"texput.tex", "texput.aux"}));
  EXPECT_EQ(trace.created, (std::set<std::string>{"picone.tex"}));
  EXPECT_EQ(trace.read_after_writing, (std::set<std::string>{"picone.tex"}));
  // The read list holds each input once, in the order of its first INPUT line, and leaves outputs
  // out; the relative "chapter.tex" is resolved against the PWD line.
  const std::vector<std::filesystem::path> read{
      "/usr/share/texlive/texmf-dist/tex/latex/base/article.cls", folder / "texput.tex",
      folder / "texput.aux", folder / "picone.tex", "/home/user/paper/chapter.tex"};
  EXPECT_EQ(trace.read, read);
}

TEST_F(RerunTest, DigestsFollowTheBytesAcrossPieces) {
  // The three lines take 14 bytes and the filler 299,986, giving exactly 300,000. The change at
  // offset 200,000 therefore lies far past the first three lines: the head hash must stay the same
  // while the whole-file hash changes.
  std::string big = "one\ntwo\nthree\n" + std::string(300'000 - 14, 'x');
  const auto a = snapshot_digest(put("a", big));
  big[200'000] = 'y';
  const auto b = snapshot_digest(put("b", big));
  const auto c = snapshot_digest(put("c", big));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->size, 300'000U);
  EXPECT_NE(a->hash, b->hash);
  EXPECT_EQ(*b, *c);
  EXPECT_EQ(a->head_hash, b->head_hash) << "the change is past the first three lines";
  // A file that does not exist yields no digest at all, not the digest of an empty file.
  EXPECT_FALSE(snapshot_digest(root / "missing"));
}

// One pass's evidence over the files of `before` and `after` (name -> content).
struct Scenario {
  // The fields are filled by position in the braced calls to decide, so their order is part of
  // every test below. before and after map names in the run folder to their content.
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::set<std::string> read_first;
  std::vector<std::string> read;  // files besides the run folder's that the pass read
  std::string log;
  std::set<std::string> created;  // written by the pass before any read
  std::set<std::string> read_after_writing;
};

// Stages a pass for rerun_reason. The run folder is filled with the before files and snapshotted,
// then emptied, filled with the after files and snapshotted again; only after that is the log
// written.
class RerunDecision : public RerunTest {
 protected:
  std::optional<RerunReason> decide(const Scenario& scenario) {
    const auto folder = root / "run";
    const auto fill = [&](const std::map<std::string, std::string>& files) {
      // Emptying the folder first leaves a file that exists only before out of the second
      // snapshot, which is how a removed file is staged.
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      for (const auto& [name, content] : files) put("run/" + name, content);
      return take_snapshot(folder, {"texput.log"});
    };
    const Snapshot before = fill(scenario.before);
    const Snapshot after = fill(scenario.after);
    FileTrace trace;
    trace.read_first = scenario.read_first;
    trace.created = scenario.created;
    trace.read_after_writing = scenario.read_after_writing;
    // Run-folder files read first enter the read list as full paths, in the set's sorted order,
    // ahead of the other files.
    for (const auto& name : scenario.read_first) trace.read.push_back(folder / name);
    for (const auto& content : scenario.read) {
      // Each other file is named after the list's size at that moment, so names never repeat. With
      // one file read first, the next is tree/file1.sty, then tree/file2.sty.
      trace.read.push_back(put("tree/file" + std::to_string(trace.read.size()) + ".sty", content));
    }
    const auto log = read_log_evidence(put("run/texput.log", scenario.log));
    // The log's name is passed along: a reason that comes from the log's request names this file,
    // as the last test checks.
    return rerun_reason({folder, before, after, trace, log, "texput.log"});
  }
};

// Before the pass the folder holds only texput.tex; after it, there is also a new texput.aux.
// Whether that aux calls for another pass depends on whether anything read can use its content.
TEST_F(RerunDecision, ACreatedAuxCountsOnlyWhenItsContentCanBeUsed) {
  const std::string plain = "\\relax \n\\gdef \\@abspage@last{3}\n";
  const std::string lists =
      "\\relax \n\\@writefile{toc}{\\contentsline {section}{\\numberline {1}A}{1}{}}\n";
  const std::string no_aux = "No file texput.aux.\n";
  struct Case {
    const char* what;
    std::string aux;
    std::string log;
    std::vector<std::string> read;
    bool rerun;
  };
  // Bookkeeping such as \@abspage@last counts only when a read file uses the last page. List lines
  // count only when the log shows a list opened ahead of the "No file texput.aux." line, or when
  // \@writefile was redefined. Labels and babel lines always count.
  const Case cases[] = {
      {"LaTeX's bookkeeping only", plain, no_aux, {"\\ProvidesPackage{x}"}, false},
      {"an empty aux", "", no_aux, {}, false},
      {"the page count used by a package",
       plain,
       no_aux,
       {"\\AddToHook{shipout/lastpage}{\\special{x}}"},
       true},
      {"the page total used by the document", plain, no_aux, {"\\PreviousTotalPages"}, true},
      {"list lines with no list open", lists, no_aux, {}, false},
      {"list lines with a list opened before the aux is read",
       lists,
       "\\tf@toc=\\write4\n" + no_aux,
       {},
       true},
      {"list lines with \\@writefile redefined",
       lists,
       no_aux,
       {"\\renewcommand{\\@writefile}[2]{}"},
       true},
      {"a label", "\\relax \n\\newlabel{a}{{1}{1}}\n", no_aux, {}, true},
      {"a babel line", "\\relax \n\\babel@aux{english}{}\n", no_aux, {}, true},
      // Without the lookup in the log, a created aux counts as before.
      {"an aux read without a trace in the log", plain, "", {}, true},
  };
  for (const auto& item : cases) {
    // created and read_after_writing stay empty, so the aux is new only by the difference between
    // the two snapshots.
    const auto reason = decide({{{"texput.tex", "doc"}},
                                {{"texput.tex", "doc"}, {"texput.aux", item.aux}},
                                {"texput.tex"},
                                item.read,
                                item.log});
    EXPECT_EQ(reason.has_value(), item.rerun) << item.what;
    if (reason) {
      EXPECT_EQ(reason->kind, RerunReason::Kind::created) << item.what;
      EXPECT_EQ(reason->file, "texput.aux") << item.what;
    }
  }
}

TEST_F(RerunDecision, FilesReadBeforeBeingWrittenCountWhenTheyChange) {
  // Both files were read first, but only the aux's content changed, so it alone is named, as
  // changed rather than created.
  const auto changed = decide({{{"texput.aux", "\\newlabel{a}{{1}{1}}"}, {"texput.toc", "x"}},
                               {{"texput.aux", "\\newlabel{a}{{2}{1}}"}, {"texput.toc", "x"}},
                               {"texput.toc", "texput.aux"}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->kind, RerunReason::Kind::changed);
  EXPECT_EQ(changed->file, "texput.aux");

  // A file the pass wrote before reading it (filecontents) is the pass's own doing.
  EXPECT_FALSE(decide({{}, {{"picone.tex", "text"}}, {}}));
  // A file removed after the pass read it.
  EXPECT_TRUE(decide({{{"data.tex", "1"}}, {}, {"data.tex"}}));
  // The request file for biber: TeX reads only its first three lines.
  const std::string head = "<?xml?>\n<!-- logreq request file -->\n<!-- logreq version -->\n";
  // A change after the first three lines is not seen by TeX, and the log's request alone is then
  // no reason. Putting a line in front shifts those three lines, so the next case counts.
  EXPECT_FALSE(decide({{{"texput.run.xml", head + "active=\"1\""}},
                       {{"texput.run.xml", head + "active=\"0\""}},
                       {"texput.run.xml"},
                       {},
                       "Package biblatex Warning: Please rerun LaTeX.\n"}));
  EXPECT_TRUE(decide(
      {{{"texput.run.xml", head}}, {{"texput.run.xml", "<other/>\n" + head}}, {"texput.run.xml"}}));
}

// footnpag keeps each page's footnote numbers in \jobname.fot, looked for by \openin, which
// leaves no trace in the log when the file is missing.
TEST_F(RerunDecision, AFileThePassWroteAndDidNotReadItselfCounts) {
  // The pass wrote texput.fot before any read of it, and the log is empty, so only the recording
  // tells of the file; read_back fills the read-after-writing set.
  const auto written = [&](std::string content, std::set<std::string> read_back) {
    return decide({{{"texput.tex", "doc"}},
                   {{"texput.tex", "doc"}, {"texput.fot", std::move(content)}},
                   {"texput.tex"},
                   {},
                   "",
                   {"texput.fot"},
                   std::move(read_back)});
  };
  const auto unread = written("\\relax\\footnote@page{1}{1}\n", {});
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->kind, RerunReason::Kind::created);
  EXPECT_EQ(unread->file, "texput.fot");
  // Read back in the same pass (filecontents and \input): the next pass reads the same.
  EXPECT_FALSE(written("\\relax\\footnote@page{1}{1}\n", {"texput.fot"}));
  // An empty file reads as a missing one.
  EXPECT_FALSE(written("", {}));
}

TEST_F(RerunDecision, ALogRequestCountsOnlyWhenSomethingChanged) {
  const std::string request = "LaTeX Warning: Label(s) may have changed. Rerun to get it.\n";
  // A pass that read texput.aux, left it as it was and wrote `written` beside it.
  const auto after_writing = [&](std::map<std::string, std::string> written, std::string log) {
    written.emplace("texput.aux", "\\relax");
    return decide({{{"texput.aux", "\\relax"}}, written, {"texput.aux"}, {}, std::move(log)});
  };
  // The new texput.out is reported as created, ahead of the log's request. junk.txt, below, is not
  // named, and the request then names the log.
  const auto asked = after_writing({{"texput.out", "x"}}, request);
  ASSERT_TRUE(asked);
  // A created read-back file is named before the log's request.
  EXPECT_EQ(asked->kind, RerunReason::Kind::created);
  EXPECT_EQ(asked->file, "texput.out");

  const auto only_log = after_writing({{"junk.txt", "x"}}, request);
  ASSERT_TRUE(only_log);
  EXPECT_EQ(only_log->kind, RerunReason::Kind::log_request);
  EXPECT_EQ(only_log->file, "texput.log");

  // With nothing written, the request alone gives no rerun.
  EXPECT_FALSE(after_writing({}, request));
  // Nothing asks and nothing TeX reads changed: a written data file is no reason.
  EXPECT_FALSE(after_writing({{"junk.txt", "x"}}, ""));
}

}  // namespace
}  // namespace pendrake::test
