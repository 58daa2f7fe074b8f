// compile_inner and compile_latex against the installed TeX Live.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "compile/compile.hpp"
#include "compile/job.hpp"
#include "compile/lifecycle.hpp"
#include "compile/run_gate.hpp"
#include "compile/typeset.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake_lib::compile;

// Expected to compile cleanly; several tests use it as the known-good document.
constexpr std::string_view kDefaultDocument =
    "\\documentclass{article}\n"
    "\\usepackage{amsmath}\n"
    "\\usepackage{amssymb}\n"
    "\n"
    "\\title{My Document}\n"
    "\\author{Author}\n"
    "\\date{\\today}\n"
    "\n"
    "\\begin{document}\n"
    "\n"
    "\\maketitle\n"
    "\n"
    "\\section{Introduction}\n"
    "\n"
    "Hello, world! Here is the quadratic formula:\n"
    "\n"
    "\\begin{equation}\n"
    "  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\n"
    "\\end{equation}\n"
    "\n"
    "\\end{document}\n";

// The message compile_inner gives when TeX stops at an error.
constexpr std::string_view kHalted = "halted on potentially-recoverable error as specified";

// A document whose PDF carries `marker` in its document information.
std::string marked_document(std::string_view marker, std::string_view body = "Hello.") {
  // The marker goes into the PDF's Title through a docinfo special. It may end up in a compressed
  // object stream, which is why tests search inflated_pdf. A marker with an unbalanced parenthesis
  // would break the PDF string.
  return "\\documentclass{article}\\special{pdf:docinfo<</Title(" + std::string(marker) +
         ")>>}\\begin{document}" + std::string(body) + "\\end{document}\n";
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix simply fails the
  // comparison.
  return text.substr(0, prefix.size()) == prefix;
}

// Waits for compile_latex's answer.
class Answer {
 public:
  // The callback captures this, so the Answer must outlive the compile; vectors of Answer are
  // therefore sized once and never grown.
  std::function<void(CompileResult)> callback() {
    return [this](CompileResult result) {
      const std::lock_guard lock(m_mutex);
      m_result = std::move(result);
      m_ready.notify_all();
    };
  }
  // Waits without a time limit and moves the result out, so a second call would return the
  // moved-from result.
  CompileResult wait() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_result.has_value(); });
    return std::move(*m_result);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::optional<CompileResult> m_result;
};

class TypesetTest : public ::testing::Test {
 protected:
  // Any leftover run folder, stray file in the working directory or file in HOME fails the test
  // that left it.
  void TearDown() override {
    // Nothing of any document stays behind: no run folder, nothing in the working
    // directory, nothing in HOME.
    EXPECT_EQ(files_below(tex_world().runs), std::vector<std::string>{});
    EXPECT_EQ(files_below(tex_world().cwd), m_cwd_files);
    EXPECT_EQ(files_below(tex_world().home), std::vector<std::string>{});
  }
  void add_to_cwd(const std::string& name, std::string_view content) {
    write_file(tex_world().cwd / name, content);
    // Listing again after each write records everything the test itself placed, so TearDown
    // accepts exactly these files.
    m_cwd_files = files_below(tex_world().cwd);
  }
  // Runs after TearDown's check and removes the test's own files, so the next test finds the
  // working directory empty.
  ~TypesetTest() override {
    for (const auto& name : m_cwd_files) std::filesystem::remove(tex_world().cwd / name);
  }

  std::vector<std::string> m_cwd_files;
};

TEST_F(TypesetTest, DefaultDocumentGivesThePdf) {
  auto outcome = compile_inner(kDefaultDocument);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message << "\n" << outcome.error().log;
  // Reads the first five bytes, which relies on the successful outcome holding at least that many.
  const std::string head(outcome->begin(), outcome->begin() + 5);
  EXPECT_EQ(head, "%PDF-");
  const std::string pdf(outcome->begin(), outcome->end());
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

TEST_F(TypesetTest, UndefinedControlSequenceFailsWithTexsText) {
  auto outcome = compile_inner(
      "\\documentclass{article}\n\\begin{document}\nHello \\undefinedmacro{} world.\n"
      "\\end{document}\n");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, kHalted);
  const std::string& log = outcome.error().log;
  EXPECT_TRUE(starts_with(log, "note: Running TeX ...\n")) << log;
  EXPECT_NE(log.find("\nerror: ! Undefined control sequence.\nl.3 Hello \\undefinedmacro\n"),
            std::string::npos)
      << log;
  // TeX stops at the first error: no further pass was started.
  EXPECT_EQ(log.find("Rerunning"), std::string::npos) << log;
}

TEST_F(TypesetTest, DocumentWithoutPagesGivesTheNoPdfPair) {
  auto outcome = compile_inner("\\documentclass{article}\\begin{document}\\end{document}\n");
  ASSERT_FALSE(outcome.ok());
  // A document with no pages yields no .xdv, and compile_inner reports that as the error with
  // exactly this two-line log.
  EXPECT_EQ(outcome.error().message, "xetex produced no PDF output");
  EXPECT_EQ(outcome.error().log,
            "note: Running TeX ...\n"
            "warning: TeX produced no output file \"texput.xdv\"; the document may be empty\n");
}

TEST_F(TypesetTest, EmptySourceIsTypesetLikeAnyOther) {
  // TeX reads to the end of the empty file without finding \end: an emergency stop.
  auto outcome = compile_inner("");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, kHalted);
  // TeX names the document as the run names it, not by the run folder's path.
  EXPECT_NE(outcome.error().log.find("error: ! Emergency stop.\n<*> texput.tex\n"),
            std::string::npos)
      << outcome.error().log;
  // The run folder's name must not leak into the log.
  EXPECT_EQ(outcome.error().log.find("pendrake-run-"), std::string::npos) << outcome.error().log;
}

TEST_F(TypesetTest, RelativeNamesResolveAgainstTheWorkingDirectory) {
  // A folder that holds its own part.tex but is never given to the run; only the working directory
  // counts.
  const auto elsewhere = tex_world().root / "document-folder";
  std::filesystem::create_directories(elsewhere);
  write_file(elsewhere / "part.tex", "\\errmessage{part from the document folder}");
  // Each copy raises an error naming where it lies, so the log shows which file TeX read.
  add_to_cwd("part.tex", "\\errmessage{part from the working directory}");
  const std::string source =
      "\\documentclass{article}\\begin{document}\\input{part}\\end{document}\n";

  auto outcome = compile_inner(source);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().log.find("error: ! part from the working directory.\n"),
            std::string::npos)
      << outcome.error().log;

  {
    // From a directory without it, the file is not found, even though a copy lies in
    // a folder the run could have been told about.
    const ScopedCwd moved(tex_world().root);
    auto missing = compile_inner(source);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().log.find("error: ! LaTeX Error: File `part.tex' not found."),
              std::string::npos)
        << missing.error().log;
  }
}

TEST_F(TypesetTest, ImagesByRelativeNameComeFromTheWorkingDirectory) {
  add_to_cwd("pixel.png", pendrake::test::tiny_png());
  const std::string source =
      "\\documentclass{article}\\usepackage{graphicx}\\begin{document}"
      "\\includegraphics[width=2cm]{pixel.png}\\end{document}\n";

  auto outcome = compile_inner(source);
  ASSERT_TRUE(outcome.ok()) << outcome.error().log;
  // graphicx embeds the picture as an image XObject, whose dictionary may sit in a compressed
  // stream.
  EXPECT_NE(inflated_pdf(*outcome).find("/Subtype/Image"), std::string::npos);

  // Stays in effect until the end of the test, and its destructor runs before TearDown inspects
  // the working directory.
  const ScopedCwd moved(tex_world().root);
  auto missing = compile_inner(source);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().log.find("error: ! Unable to load picture or PDF file 'pixel.png'."),
            std::string::npos)
      << missing.error().log;
}

TEST_F(TypesetTest, DocumentCannotWriteOrRunAnythingOutsideItsRun) {
  const auto outside = tex_world().root / "written-by-document.txt";
  struct Case {
    std::string name;
    std::string body;
  };
  // Three ways out: an absolute output path, a path through the parent folder, and a shell command
  // through \write18.
  const Case cases[] = {
      {"absolute openout", "\\immediate\\openout5=" + outside.string() +
                               " \\immediate\\write5{x}\\immediate\\closeout5"},
      {"parent openout", "\\immediate\\openout5=../escaped.txt \\immediate\\write5{x}"},
      {"shell escape", "\\immediate\\write18{touch " + outside.string() + "}x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome =
        compile_inner("\\documentclass{article}\\begin{document}" + c.body + "\\end{document}\n");
    // A case may compile or fail; either way no file may appear outside, and a failure must carry
    // a message.
    if (!outcome.ok()) {
      EXPECT_NE(outcome.error().message, "");
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(tex_world().root / "escaped.txt"));
  }
}

TEST_F(TypesetTest, MissingFontGeneratesNothing) {
  auto outcome = compile_inner(
      "\\documentclass{article}\\begin{document}\\font\\x=nosuchfont12 \\x Hello\\end{document}\n");
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().log.find("error: ! Font \\x=nosuchfont12 not loadable"),
            std::string::npos)
      << outcome.error().log;
  // The fixture checks HOME and the working directory (no missfont.log, no ~/.texlive).
}

// Sets the process's time zone for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is kept, or its absence noted, so the destructor restores TZ exactly,
    // including leaving it unset.
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (m_old) {
      ::setenv("TZ", m_old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> m_old;
};

TEST_F(TypesetTest, TexSeesTheLocalDateAndTimeOfTheCompile) {
  // 14 hours ahead of UTC, so that a date read in UTC would show for most of the day.
  const ScopedTimeZone zone("XYZ-14");
  const std::time_t before = std::time(nullptr);
  auto outcome = compile_inner(
      "\\errmessage{date \\the\\year-\\the\\month-\\the\\day\\space minute \\the\\time}");
  const std::time_t after = std::time(nullptr);
  ASSERT_FALSE(outcome.ok());
  const std::string& log = outcome.error().log;
  const auto at = log.find("error: ! date ");
  ASSERT_NE(at, std::string::npos) << log;
  // sscanf must fill all four values, otherwise the log did not have the expected shape.
  int year = 0, month = 0, day = 0, minute = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "error: ! date %d-%d-%d minute %d", &year, &month, &day,
                        &minute),
            4)
      << log;
  // The compile may span a minute or midnight: TeX's minute lies between the two readings.
  std::tm seen{};
  // TeX's \time counts minutes since midnight, so 845 becomes 14:05. mktime reads these fields in
  // the process zone set above, which makes the result comparable with time().
  seen.tm_year = year - 1900;
  seen.tm_mon = month - 1;
  seen.tm_mday = day;
  seen.tm_hour = minute / 60;
  seen.tm_min = minute % 60;
  // The zone given has no daylight saving time.
  seen.tm_isdst = 0;
  const std::time_t tex_minute = std::mktime(&seen);
  // before is rounded down to its minute because TeX's time carries only minutes: a start at
  // 10:32:45 becomes 10:32:00.
  EXPECT_GE(tex_minute, before - before % 60)
      << year << "-" << month << "-" << day << " " << minute;
  // tex_minute is the start of a minute, so it can never exceed the reading taken after the
  // compile.
  EXPECT_LE(tex_minute, after) << year << "-" << month << "-" << day << " " << minute;
}

TEST_F(TypesetTest, OverlappingCompilesEachGetTheirOwnPdf) {
  // Calls compile_inner straight from four threads, not through the engine gate.
  constexpr int kCompiles = 4;
  struct Finished {
    bool ok = false;
    std::string text;  // the inflated PDF, or the log
  };
  std::vector<Finished> finished(kCompiles);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCompiles; ++i) {
    threads.emplace_back([i, &finished] {
      // Different lengths, so that passes of the documents do not line up.
      std::string body;
      // Thread i writes i + 1 sections, each ending with \newpage, so the documents have one to
      // four pages.
      for (int p = 0; p <= i; ++p) body += "\\section{S" + std::to_string(p) + "}Text\\newpage ";
      const auto outcome =
          compile_inner(marked_document("Document" + std::to_string(i) + "Marker", body));
      finished[i].ok = outcome.ok();
      // Each thread writes only its own element, and the reads below come after join, so no lock
      // is needed.
      finished[i].text = outcome.ok() ? inflated_pdf(*outcome) : outcome.error().log;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kCompiles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(finished[i].ok) << finished[i].text;
    for (int j = 0; j < kCompiles; ++j) {
      const bool has =
          finished[i].text.find("Document" + std::to_string(j) + "Marker") != std::string::npos;
      // Marker j may appear only in document j, so no run's output leaked into another's.
      EXPECT_EQ(has, i == j) << "marker " << j;
    }
  }
}

TEST_F(TypesetTest, CompileLatexAnswersWithBase64OfThePdf) {
  Answer answer;
  compile_latex(std::string(kDefaultDocument), answer.callback());
  const CompileResult result = answer.wait();
  ASSERT_TRUE(result.success) << result.error.value_or("");
  ASSERT_TRUE(result.pdf_base64.has_value());
  EXPECT_FALSE(result.error.has_value());
  // "%PDF-1.5" in base64.
  EXPECT_TRUE(starts_with(*result.pdf_base64, "JVBERi0xLj")) << result.pdf_base64->substr(0, 16);
  // Padded base64 with no line breaks, as one unbroken string.
  EXPECT_EQ(result.pdf_base64->size() % 4, 0U);
  EXPECT_EQ(result.pdf_base64->find('\n'), std::string::npos);
}

TEST_F(TypesetTest, CompileLatexAnswersWithTheLogOfAFailedRun) {
  Answer answer;
  compile_latex("\\documentclass{article}\\begin{document}\\oops\\end{document}\n",
                answer.callback());
  const CompileResult result = answer.wait();
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.pdf_base64.has_value());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(starts_with(*result.error, "note: Running TeX ...\nerror: ! Undefined control"))
      << *result.error;
  // The log handed back as the error ends with its final line break.
  EXPECT_EQ(result.error->back(), '\n');
}

TEST_F(TypesetTest, MoreCompilesThanTheEngineGateHasSlotsAllAnswerWithTheirOwnPdf) {
  // Two more calls than slots, so at least two wait in the gate's queue.
  const int calls = static_cast<int>(engine_gate().slots()) + 2;
  std::vector<Answer> answers(calls);
  for (int i = 0; i < calls; ++i) {
    compile_latex(marked_document("Burst" + std::to_string(i) + "Marker"), answers[i].callback());
  }
  for (int i = 0; i < calls; ++i) {
    SCOPED_TRACE(i);
    const CompileResult result = answers[i].wait();
    ASSERT_TRUE(result.success) << result.error.value_or("");
    gsize length = 0;
    // g_base64_decode returns a buffer from g_malloc; the unique_ptr frees it with g_free.
    const std::unique_ptr<guchar, decltype(&g_free)> bytes(
        g_base64_decode(result.pdf_base64->c_str(), &length), &g_free);
    const std::string pdf = inflated_pdf(PdfBytes(bytes.get(), bytes.get() + length));
    for (int j = 0; j < calls; ++j) {
      const bool has = pdf.find("Burst" + std::to_string(j) + "Marker") != std::string::npos;
      EXPECT_EQ(has, i == j) << "marker " << j;
    }
  }
}

// Peak and current resident memory of this process, in kB, from /proc/self/status.
long status_kb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Lines look like "VmRSS:   1234 kB": stol skips the spaces and stops at " kB". -1 means the
    // field was absent or the file could not be read.
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

TEST_F(TypesetTest, ARunawayDocumentIsStoppedWithAClearErrorAndBoundedMemory) {
  // Unbounded, the program grew by about 10 MB/s, and the run folder by as much, to
  // gigabytes. Held, the output is a few MB per stream: measured, the peak grew by 16 MB.
  constexpr long kBoundKb = 48 * 1024;
  const long before_kb = status_kb("VmRSS:");
  // Restart the peak count from here ("5" resets VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto start = std::chrono::steady_clock::now();
  Answer answer;
  // \x prints a message and calls itself, so the log grows until the run's output limit stops it.
  compile_latex("\\def\\x{\\message{aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}\\x}\\x",
                answer.callback());
  const CompileResult result = answer.wait();
  const auto took = std::chrono::steady_clock::now() - start;
  const long peak_kb = status_kb("VmHWM:");
  std::printf("runaway document: answered after %.1f s; resident %ld kB before, peak %ld kB\n",
              std::chrono::duration<double>(took).count(), before_kb, peak_kb);

  EXPECT_FALSE(result.success);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(result.error->ends_with(
      "note: Running TeX ...\n"
      "error: xetex was stopped: it wrote more than 100 MB of output (a runaway loop?)\n"))
      << result.error->substr(0, 2000);
  // The answer reports the stop without carrying the runaway log.
  EXPECT_LT(result.error->size(), 1000U);
  ASSERT_GT(before_kb, 0);
  ASSERT_GT(peak_kb, 0);
  // Peak resident memory may grow by less than 48 MB over the resident size before the compile.
  EXPECT_LT(peak_kb - before_kb, kBoundKb);
  // The fixture checks that the run folder is gone.
}

// Ending the runs is for good, so it happens in a child process of its own (which sets up
// a TeX world of its own and removes it again).
TEST_F(TypesetTest, EndingTheRunsDuringAPassStopsItsProgramAndRemovesItsFolder) {
  // The threadsafe style runs the test in a freshly started copy of the binary, as needed here
  // because the gate's worker threads exist in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto in_child = [] {
    // Removes the child's own world, then calls _exit, which skips static destructors and the
    // environment's TearDown. Codes 2 to 5 tell which check failed, 0 that all passed.
    const auto finish = [](int code) {
      std::error_code ignored;
      std::filesystem::current_path("/", ignored);
      std::filesystem::remove_all(tex_world().root, ignored);
      std::filesystem::remove_all(tex_world().runs, ignored);
      ::_exit(code);
    };
    Answer answer;
    compile_latex("\\def\\x{\\message{aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}\\x}\\x",
                  answer.callback());
    // Under way: TeX has begun to write its log in the run folder.
    bool writing = false;
    // Polls up to 6000 times at 10 ms, about 60 s, for TeX's log to appear.
    for (int i = 0; i < 6000 && !writing; ++i) {
      for (const auto& name : files_below(tex_world().runs))
        writing |= name.ends_with("texput.log");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!writing) finish(2);
    // Checked right after end_runs returns, so the run folder must already be gone by then.
    pendrake_lib::compile::end_runs();
    if (!files_below(tex_world().runs).empty()) finish(3);
    // The pass was stopped, not left to reach its output limit: the call is answered.
    const CompileResult result = answer.wait();
    // The pass must have been killed with signal 9, not stopped by its output limit.
    if (result.success || !result.error ||
        result.error->find("xetex was terminated by signal 9") == std::string::npos) {
      finish(4);
    }
    if (!files_below(tex_world().runs).empty()) finish(5);
    finish(0);
  };
  // The parent expects only exit code 0 and places no demand on the child's stderr.
  EXPECT_EXIT(in_child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TypesetTest, AFailedBibtexKeepsItsOwnLinesWhenTheBibIsLatin1) {
  // "Jörg Müller" in Latin-1, and a missing comma BibTeX reports by quoting the line.
  add_to_cwd("latin.bib",
             "@book{x, author={J\xf6rg M\xfcller} title={Gr\xfc\xdf"
             "e}, year=1990}\n");
  Answer answer;
  compile_latex(
      "\\documentclass{article}\\begin{document}\\cite{x}\\bibliographystyle{plain}"
      "\\bibliography{latin}\\end{document}\n",
      answer.callback());
  const CompileResult result = answer.wait();
  EXPECT_FALSE(result.success);
  ASSERT_TRUE(result.error.has_value());
  const std::string& log = *result.error;
  EXPECT_NE(log.find("error: BibTeX exited with error code 2; its standard output follows:\n\n"
                     "This is BibTeX"),
            std::string::npos)
      << log;
  // BibTeX quotes the line split in two. Each Latin-1 byte that is invalid UTF-8 becomes one
  // U+FFFD, so ö, ü, ü and ß give four replacement characters.
  EXPECT_NE(log.find("I was expecting a `,' or a `}'---line 1 of file latin.bib\n"
                     " : @book{x, author={J\uFFFDrg M\uFFFDller} \n"
                     " :                               title={Gr\uFFFD\uFFFD"
                     "e}, year=1990}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("error: the standard error of BibTeX follows:\n"), std::string::npos) << log;
}

TEST_F(TypesetTest, AFaultWhileTheAnswerIsHandedOverIsAnsweredAsThreadPanic) {
  // The job succeeds; the first hand-over of its answer faults, as an allocation of a large
  // answer can.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CompileResult> calls;
  run_compile(
      []() -> CompileOutcome {
        return PdfBytes{'%', 'P', 'D', 'F'};
      },
      [&](CompileResult result) {
        const std::lock_guard lock(mutex);
        calls.push_back(std::move(result));
        changed.notify_all();
        // Throws only on the first call, after recording it. run_compile then calls the callback a
        // second time with a thread-panic answer, so calls reaches 2.
        if (calls.size() == 1) throw std::bad_alloc();
      });
  std::unique_lock lock(mutex);
  // Waits up to 30 s for the second, panic answer.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() == 2; }));
  EXPECT_TRUE(calls[0].success);
  const CompileResult& answer = calls[1];
  EXPECT_FALSE(answer.success);
  EXPECT_FALSE(answer.pdf_base64.has_value());
  ASSERT_TRUE(answer.error.has_value());
  EXPECT_TRUE(starts_with(*answer.error, "Thread panic: task ")) << *answer.error;
  // The panic text ends with the thrown exception's message in quotes.
  EXPECT_TRUE(answer.error->ends_with(" panicked with message \"std::bad_alloc\""))
      << *answer.error;
  lock.unlock();

  // The slot was freed: every slot of the gate still takes a run.
  std::vector<Answer> next(engine_gate().slots() + 1);
  for (auto& a : next) {
    run_compile([]() -> CompileOutcome { return PdfBytes{'x'}; }, a.callback());
  }
  for (auto& a : next) EXPECT_TRUE(a.wait().success);
}

TEST_F(TypesetTest, ThrowingJobAnswersThreadPanic) {
  Answer answer;
  // The job throws instead of returning an outcome; run_compile answers this as a thread panic as
  // well.
  run_compile([]() -> CompileOutcome { throw std::runtime_error("engine lock broken"); },
              answer.callback());
  const CompileResult result = answer.wait();
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.pdf_base64.has_value());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(starts_with(*result.error, "Thread panic: task ")) << *result.error;
  EXPECT_TRUE(result.error->ends_with(" panicked with message \"engine lock broken\""))
      << *result.error;

  // The process goes on: the next compile is answered normally.
  Answer next;
  compile_latex(std::string(kDefaultDocument), next.callback());
  EXPECT_TRUE(next.wait().success);
}

}  // namespace
}  // namespace pendrake::test
