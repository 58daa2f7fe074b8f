/*
 * Builds one TeX source twice, once under the standard rerun rule and once under the reference
 * rule, and compares the two PDFs by their extracted text and by their pages drawn at 40 dpi. A
 * status sink counts passes, keeps each rerun note as a reason, marks the pass-limit warning and
 * holds the first error. When the two PDFs differ, the reference build is run a third time to tell
 * whether it differs from itself. describe turns a build into one report line, and edit_sequence
 * makes sources with edits added one after another.
 */
#include "rule_equality.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/tex/process.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/status.hpp"
#include "platform/tex/texts.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

// Passes are counted by the prefix of the note messages, so a change in their wording breaks the
// count. The pass-limit warning must equal the text built for kMaxTexPasses exactly.
class PassCounter final : public StatusSink {
 public:
  explicit PassCounter(RuleBuild& build) : m_build(build) {}
  void report(MessageKind kind, std::string_view message, const EngineError*) override {
    if (kind == MessageKind::note && message.starts_with("Running TeX ")) ++m_build.tex_passes;
    if (kind == MessageKind::note && message.starts_with("Rerunning TeX ")) {
      ++m_build.tex_passes;
      m_build.reasons.emplace_back(message);
    }
    if (kind == MessageKind::warning && message == texts::rerun_limit(kMaxTexPasses)) {
      m_build.hit_pass_limit = true;
    }
    // Only the first error is kept.
    if (kind == MessageKind::error && m_build.failure.empty()) m_build.failure = message;
  }
  void dump_error_logs(std::span<const std::byte>) override {}

 private:
  RuleBuild& m_build;
};

// Sets the working directory for one build and puts it back.
class InFolder {
 public:
  // m_old is taken in the initializer, before the directory changes, so the destructor can go back
  // to it. Copying is deleted so that one saved folder is restored once.
  explicit InFolder(const std::filesystem::path& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  ~InFolder() {
    std::error_code ec;
    std::filesystem::current_path(m_old, ec);
  }

 private:
  std::filesystem::path m_old;
};

// The clock covers creating and executing the run and taking its files; a failed create returns
// with seconds still at its default. built needs both a good status and a texput.pdf among the
// memory files. A failed status's message is kept only when the sink reported no error first.
RuleBuild build(const RuleSetup& setup, const std::filesystem::path& folder,
                std::string_view source, bool reference) {
  RuleBuild result;
  PassCounter sink(result);
  RunBuilder builder;
  builder.bundle(setup.bundle)
      .format_cache_path(setup.formats)
      .primary_input_buffer(source)
      .build_date(setup.build_date)
      .time_limit(setup.time_limit)
      .reference_rerun_rule(reference);
  const auto start = std::chrono::steady_clock::now();
  const InFolder in_folder(folder);
  auto run = Run::create(std::move(builder), sink);
  if (!run) {
    result.failure = run.error().message();
    return result;
  }
  const auto status = run->execute(sink);
  auto files = std::move(*run).take_memory_files();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto pdf = files.extract("texput.pdf");
  if (status && pdf) {
    result.built = true;
    result.pdf = std::move(*pdf);
  } else if (!status && result.failure.empty()) {
    result.failure = status.error().message();
  }
  return result;
}

// A temporary folder of its own for the comparison's files.
class TempFolder {
 public:
  // An empty path marks a failed mkdtemp: pdf_difference checks for it, and the destructor then
  // removes nothing.
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "rule-equality-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) m_path = templ;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Runs a poppler tool with `args`; whether it succeeded. It writes to files: its standard
// output would be held only as its beginning and end.
bool run_tool(const std::string& name, std::vector<std::string> args) {
  // Success needs both a process that was run and its own success, so a tool that cannot be run
  // counts as a failure.
  const auto output = run_process({find_program(name), std::move(args), {}, {}});
  return output && output->succeeded();
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Reading {
  std::optional<std::string> text;
  std::vector<std::string> pages;  // each page's image, as pdftoppm writes it (PPM)
  bool drawn = false;
};

Reading read_pdf(const std::vector<std::uint8_t>& pdf, const std::filesystem::path& dir,
                 const std::string& name) {
  Reading reading;
  const auto file = dir / (name + ".pdf");
  {
    // The stream closes at the end of this block, so the bytes are in the file before the tools
    // open it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  }
  const auto text = dir / (name + ".txt");
  if (run_tool("pdftotext", {"-q", "-enc", "UTF-8", file.string(), text.string()})) {
    reading.text = read_bytes(text);
  }
  const auto pages = dir / name;
  std::filesystem::create_directories(pages);
  reading.drawn = run_tool("pdftoppm", {"-q", "-r", "40", file.string(), (pages / "p").string()});
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(pages))
    files.push_back(entry.path());
  // Page files are sorted by name so that both readings list their pages in the same order for the
  // pairwise comparison.
  std::sort(files.begin(), files.end());
  for (const auto& page : files) reading.pages.push_back(read_bytes(page));
  return reading;
}

// An empty string means the pages match; otherwise the first mismatch is named, with pages counted
// from 1.
std::string compare_pages(const Reading& a, const Reading& b) {
  if (!a.drawn || !b.drawn) return "pdftoppm failed";
  if (a.pages.size() != b.pages.size()) {
    return std::to_string(a.pages.size()) + " pages against " + std::to_string(b.pages.size());
  }
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    if (a.pages[i] != b.pages[i]) return "page " + std::to_string(i + 1) + " differs";
  }
  return {};
}

}  // namespace

std::string pdf_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const TempFolder temp;
  if (temp.path().empty()) return "no temporary folder";
  const auto first = read_pdf(a, temp.path(), "a");
  const auto second = read_pdf(b, temp.path(), "b");
  std::string difference;
  if (!first.text || !second.text) {
    difference = "pdftotext failed";
  } else if (*first.text != *second.text) {
    difference = "text differs";
  }
  const auto pages = compare_pages(first, second);
  // Both findings are joined, e.g. "text differs; page 2 differs"; an empty result means no
  // difference was found.
  if (!pages.empty()) difference += (difference.empty() ? "" : "; ") + pages;
  return difference;
}

RuleComparison compare_rules(const RuleSetup& setup, const std::filesystem::path& folder,
                             std::string_view source) {
  RuleComparison comparison;
  comparison.standard = build(setup, folder, source, false);
  comparison.reference = build(setup, folder, source, true);
  if (!comparison.both_built()) return comparison;
  comparison.difference = pdf_difference(comparison.standard.pdf, comparison.reference.pdf);
  if (!comparison.difference.empty()) {
    // A third build under the reference rule. unstable is set when its PDF differs from the first
    // reference PDF, and it stays false when that build fails.
    const auto again = build(setup, folder, source, true);
    comparison.unstable =
        again.built && !pdf_difference(comparison.reference.pdf, again.pdf).empty();
  }
  return comparison;
}

// E.g. two passes with one rerun note give "2 passes | Rerunning TeX ..."; a failure message is
// cut to 200 characters.
std::string describe(const RuleBuild& build) {
  std::string out =
      std::to_string(build.tex_passes) + (build.tex_passes == 1 ? " pass" : " passes");
  if (build.hit_pass_limit) out += ", pass limit";
  for (const auto& reason : build.reasons) out += " | " + reason;
  if (!build.built) out += " | not built: " + build.failure.substr(0, 200);
  // One line, for a report of one line per document.
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

}  // namespace pendrake::test

namespace pendrake::test {

std::vector<EditStep> edit_sequence(std::string_view source) {
  const std::string text(source);
  const auto begin = text.find("\\begin{document}");
  // The body lies between the first \begin{document} and the last \end{document}. A source lacking
  // either, or with them in the wrong order, gets no steps.
  const auto end = text.rfind("\\end{document}");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  const auto body = begin + std::string_view("\\begin{document}").size();
  const std::string head = text.substr(0, body);
  const std::string middle = text.substr(body, end - body);
  const std::string tail = text.substr(end);
  // What each edit adds at the start of the body and just before its end.
  struct Edit {
    std::string name, first, last;
  };
  const Edit edits[] = {
      {"label and ref", "\nEdited: see page~\\pageref{pdk-edit}.\n", "\n\\label{pdk-edit}\n"},
      {"cite", "\nEdited: as in \\cite{pdk-knuth}.\n",
       "\n\\bibliographystyle{plain}\\bibliography{pdk-edits}\n"},
      {"section", "\n\\section{Edited section}\n", ""},
  };
  std::vector<EditStep> steps{{"as written", text}};
  const auto compose = [&](std::size_t count) {
    std::string first, last;
    for (std::size_t i = 0; i < count; ++i) {
      first += edits[i].first;
      // Later edits' closing text goes in front of earlier ones, so the edits nest. With two
      // edits, the body ends with the bibliography line, then the label, then \end{document}.
      last = edits[i].last + last;
    }
    return head + first + middle + last + tail;
  };
  // Removing the edits again would only give these sources once more: every build starts
  // afresh, with nothing of the one before.
  for (std::size_t i = 1; i <= std::size(edits); ++i) {
    // Step i holds the first i edits together, so the list has four steps, from "as written" to "+
    // section".
    steps.push_back({"+ " + edits[i - 1].name, compose(i)});
  }
  return steps;
}

}  // namespace pendrake::test
