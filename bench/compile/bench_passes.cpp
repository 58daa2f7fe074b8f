// TeX passes and compile time against latexmk -xelatex from a fresh folder, on documents that
// need one pass and on documents that need several. Both run alternately on each document;
// prints one line per document and the medians of each kind.
//
//   bench_passes [rounds=3] [DOCUMENT.tex...]
//
// With documents named (a TeX user's own, with their folders), those are compiled instead:
// ours with the document's folder as working directory, latexmk in a fresh copy of it, and
// the two PDFs' page counts and text compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tex/bundle.hpp"
#include "platform/tex/format.hpp"
#include "platform/tex/process.hpp"
#include "platform/tex/run.hpp"

namespace {

namespace tex = pendrake::tex;
using Clock = std::chrono::steady_clock;

// Two entries, written as refs.bib both into the window folder and into every latexmk folder, so
// the bibtex, natbib, biblatex and IEEEtran documents find the same file on each side.
const char* const kBib =
    "@book{knuth, author={Donald E. Knuth}, title={The {\\TeX}book}, year={1984},\n"
    "  publisher={Addison-Wesley}}\n"
    "@article{lamport, author={Leslie Lamport}, title={A Document Preparation System},\n"
    "  journal={Journal}, year={1986}, volume={1}, pages={1--10}}\n";

const std::string kPara =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
    "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.\n\n";

// Returns n copies of kPara; zero gives an empty string.
std::string paras(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kPara;
  return out;
}

// Wraps preamble and body in a full document of class cls.
std::string article(const std::string& preamble, const std::string& body,
                    const std::string& cls = "article") {
  return "\\documentclass{" + cls + "}\n" + preamble + "\n\\begin{document}\n" + body +
         "\n\\end{document}\n";
}

// With labels, each section from the second on refers back to the one before, so the first pass
// leaves references that a later pass fills: sections(3, true) labels s1 to s3, with s2 referring
// to s1 and s3 referring to s2.
std::string sections(int n, bool labels) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "\\section{Topic " + std::to_string(i) + "}" +
           (labels ? "\\label{s" + std::to_string(i) + "}" : "") + "\n" + paras(3);
    if (labels && i > 1) out += "As in Section~\\ref{s" + std::to_string(i - 1) + "}.\n";
  }
  return out;
}

// A picture with axes, a plotted curve and thirty filled circles, used twice in tikz and once in
// beamer-tikz.
const std::string kTikz =
    "\\begin{tikzpicture}\\draw[thick,->](0,0)--(4,0)node[right]{$x$};"
    "\\draw[thick,->](0,0)--(0,3)node[above]{$y$};\\draw[domain=0:4,smooth,blue]"
    "plot(\\x,{0.15*\\x*\\x});\\foreach\\i in{1,...,30}\\fill[red!\\i](\\i/8,\\i/12)circle(2pt);"
    "\\end{tikzpicture}\n";

struct Doc {
  std::string name;
  std::string source;
};

// None of these has a label, reference, contents list or citation, so nothing is read back from a
// previous pass.
std::vector<Doc> one_pass_documents() {
  return {
      {"note", article("", "Hello, world! " + paras(2))},
      {"math", article("\\usepackage{amsmath,amssymb}",
                       sections(4, false) + "\\[\\int_0^1 x^2\\,dx=\\tfrac13\\]" + paras(6))},
      {"tikz", article("\\usepackage{tikz}", kTikz + kTikz)},
      {"pgfplots", article("\\usepackage{pgfplots}\\pgfplotsset{compat=1.18}",
                           "\\begin{tikzpicture}\\begin{axis}\\addplot{x^2};\\addplot{sin(deg(x))};"
                           "\\end{axis}\\end{tikzpicture}")},
      {"tables", article("\\usepackage{booktabs}",
                         "\\begin{tabular}{lrr}\\toprule A&1&2\\\\B&3&4"
                         "\\\\\\bottomrule\\end{tabular}" +
                             paras(3))},
      {"lists", article("\\usepackage{enumitem}",
                        "\\begin{itemize}\\item one\\item two\\begin{enumerate}\\item a\\item b"
                        "\\end{enumerate}\\end{itemize}" +
                            paras(2))},
      {"fontspec", article("\\usepackage{fontspec}", "Ünïcödé text. " + paras(3))},
      {"xcolor", article("\\usepackage{xcolor}", "\\textcolor{red}{Red} " + paras(2))},
      {"siunitx",
       article("\\usepackage{siunitx}", "\\SI{3.0e8}{\\metre\\per\\second} " + paras(2))},
      {"algorithm", article("\\usepackage{algorithm,algorithmic}",
                            "\\begin{algorithmic}\\STATE $x\\gets 1$\\WHILE{$x<10$}\\STATE "
                            "$x\\gets 2x$\\ENDWHILE\\end{algorithmic}")},
      {"german", article("\\usepackage[ngerman]{babel}", "Grüße aus Berlin. " + paras(2))},
      {"french", article("\\usepackage[french]{babel}", "Bonjour~: le monde. " + paras(2))},
      {"multicol",
       article("\\usepackage{multicol}", "\\begin{multicols}{2}" + paras(8) + "\\end{multicols}")},
      {"listings", article("\\usepackage{listings}",
                           "\\begin{lstlisting}[language=C]\nint main(void) { return 0; }\n"
                           "\\end{lstlisting}\n" +
                               paras(2))},
      {"tikz-trees", article("\\usepackage{tikz}",
                             "\\begin{tikzpicture}\\node{root}child{node{a}child{node{b}}}child{"
                             "node{c}};\\end{tikzpicture}")},
      {"long-plain", article("", sections(12, false))},
      {"geometry", article("\\usepackage[margin=2cm]{geometry}\\usepackage{fancyhdr}"
                           "\\pagestyle{fancy}",
                           paras(10))},
      {"verbatim", article("", "\\begin{verbatim}\nverbatim text\n\\end{verbatim}\n" + paras(2))},
      {"amsthm", article("\\usepackage{amsthm}\\newtheorem{theorem}{Theorem}",
                         "\\begin{theorem}Every $x$ is $x$.\\end{theorem}\\begin{proof}Clear."
                         "\\end{proof}")},
      {"minipages", article("", "\\begin{minipage}{0.45\\textwidth}" + paras(1) +
                                    "\\end{minipage}\\hfill\\begin{minipage}{0.45\\textwidth}" +
                                    paras(1) + "\\end{minipage}")},
  };
}

// Mostly documents that read back in a later pass what an earlier one wrote: references, contents
// lists, citations through bibtex or biblatex, page numbers and picture positions.
std::vector<Doc> multi_pass_documents() {
  return {
      {"refs", article("", sections(6, true))},
      {"toc", article("", "\\tableofcontents\n" + sections(6, false))},
      {"bibtex", article("", "See \\cite{knuth,lamport}. " + paras(2) +
                                 "\\bibliographystyle{plain}\\bibliography{refs}")},
      {"natbib", article("\\usepackage{natbib}", "See \\citet{knuth}. " + paras(2) +
                                                     "\\bibliographystyle{plainnat}"
                                                     "\\bibliography{refs}")},
      {"biblatex", article("\\usepackage{biblatex}\\addbibresource{refs.bib}",
                           "See \\cite{knuth}. " + paras(2) + "\\printbibliography")},
      {"beamer", article("\\usetheme{Warsaw}",
                         "\\section{A}\\begin{frame}{One}Alpha\\end{frame}\\section{B}"
                         "\\begin{frame}{Two}Beta\\end{frame}",
                         "beamer")},
      {"hyperref", article("\\usepackage{hyperref}", sections(5, true))},
      {"lastpage", article("\\usepackage{lastpage}", paras(12) + "Of \\pageref{LastPage}.")},
      {"longtable", article("\\usepackage{longtable}",
                            "\\begin{longtable}{ll}a&b\\\\\\hline\\endhead wide wide&x\\\\"
                            "\\end{longtable}")},
      {"cleveref", article("\\usepackage{amsmath}\\usepackage{cleveref}",
                           "\\begin{equation}\\label{e}x=1\\end{equation}See \\cref{e}.")},
      {"tikz-remember", article("\\usepackage{tikz}",
                                "\\tikz[remember picture,overlay]\\node at(current page.center)"
                                "{Center};" +
                                    paras(1))},
      {"lof", article("",
                      "\\listoffigures\\begin{figure}\\centering X\\caption{A figure}"
                      "\\end{figure}" +
                          paras(2))},
      {"eqref", article("\\usepackage{amsmath}",
                        "\\begin{equation}\\label{a}a=b\\end{equation}"
                        "By \\eqref{a}. " +
                            paras(2))},
      {"book",
       article("", "\\tableofcontents\\chapter{One}" + paras(4) + "\\chapter{Two}" + paras(4),
               "book")},
      {"beamer-tikz",
       article("\\usepackage{tikz}", "\\section{A}\\begin{frame}{Plot}" + kTikz + "\\end{frame}",
               "beamer")},
      {"report", article("",
                         "\\tableofcontents\\chapter{Intro}" + paras(3) +
                             "\\appendix\\chapter{Extra}" + paras(2),
                         "report")},
      {"hyperref-biblatex", article("\\usepackage{biblatex}\\addbibresource{refs.bib}"
                                    "\\usepackage{hyperref}",
                                    "\\section{S}See \\cite{lamport}.\\printbibliography")},
      {"ieeetran", article("",
                           "\\section{Intro}See \\cite{knuth}. " + paras(4) +
                               "\\bibliographystyle{IEEEtran}\\bibliography{refs}",
                           "IEEEtran")},
      {"footnote-ref", article("", "Text\\footnote{\\label{f}Note.} and note~\\ref{f}.")},
      {"pageref", article("", paras(10) + "\\label{x}Here. On page \\pageref{x}.")},
  };
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An even count averages the two middle values, so {1, 2, 3, 4} gives 2.5; at least one value is
// needed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Only notes starting with "Running TeX " or "Rerunning TeX " count, so the number is the engine
// passes this run made; error logs are dropped.
struct CountingSink final : tex::StatusSink {
  int tex_passes = 0;
  void report(tex::MessageKind kind, std::string_view message, const tex::EngineError*) override {
    if (kind == tex::MessageKind::note &&
        (message.starts_with("Running TeX ") || message.starts_with("Rerunning TeX "))) {
      ++tex_passes;
    }
  }
  void dump_error_logs(std::span<const std::byte>) override {}
};

// One timed run: its wall seconds, the TeX passes counted for it, and whether it succeeded.
struct Measure {
  double seconds = 0;
  int passes = 0;
  bool ok = false;
};

// A compile in an open window: the process's working directory is the document's folder.
// With `pdf` named, the PDF is written there.
Measure ours(const std::string& source, const tex::Config& config,
             const std::filesystem::path& pdf = {}) {
  tex::RunBuilder builder;
  builder.bundle(*config.default_bundle(false))
      .format_cache_path(*config.format_cache_path())
      .primary_input_buffer(source);
  CountingSink sink;
  // The clock covers creating and running the compile and taking its files out of memory, not
  // writing the PDF to disk.
  const auto start = Clock::now();
  auto run = tex::Run::create(std::move(builder), sink);
  const bool ok = run && run->execute(sink);
  // run is moved from here and not used afterwards; a failed run gives an empty file set.
  const auto files = ok ? std::move(*run).take_memory_files() : tex::MemoryFiles{};
  const double seconds = seconds_since(start);
  // The file is truncated even when no PDF came out, so a PDF from an earlier round never stands
  // in for this one.
  if (!pdf.empty()) {
    const auto bytes = files.read("texput.pdf");
    std::ofstream out(pdf, std::ios::binary | std::ios::trunc);
    if (bytes) out.write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  // A run that succeeds without producing texput.pdf still counts as failed.
  return {seconds, sink.tex_passes, ok && files.contains("texput.pdf")};
}

// latexmk on `name` in `dir`, a fresh folder holding the document and what it reads.
Measure latexmk_in(const std::filesystem::path& dir, const std::string& name) {
  const auto program = tex::find_program("latexmk");
  // The clock includes latexmk's own start-up and every pass and tool it decides to run.
  const auto start = Clock::now();
  const auto output = tex::run_process(
      {program, {"-xelatex", "-interaction=nonstopmode", "-halt-on-error", name}, dir, {}});
  // Passes are counted from latexmk's own output: each "Running 'xelatex" in stdout or stderr is
  // one, and the search resumes one byte after each match.
  Measure m{seconds_since(start), 0, output && output->succeeded()};
  if (output) {
    for (const auto* stream : {&output->out, &output->err}) {
      for (auto at = stream->find("Running 'xelatex"); at != std::string::npos;
           at = stream->find("Running 'xelatex", at + 1)) {
        ++m.passes;
      }
    }
  }
  return m;
}

Measure latexmk(const std::string& source, const std::filesystem::path& root) {
  const auto dir = root / "latexmk";
  // A fresh folder every time, so latexmk starts without any aux files from before.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "texput.tex") << source;
  std::ofstream(dir / "refs.bib") << kBib;
  return latexmk_in(dir, "texput.tex");
}

// What a TeX user compares of two PDFs: the number of pages and the text.
std::string pdf_facts(const std::filesystem::path& pdf) {
  // The page count comes from pdfinfo's Pages: line, followed by the whole text, which pdftotext
  // writes to stdout because of "-"; if either tool fails the result is empty.
  const auto info = tex::run_process({tex::find_program("pdfinfo"), {pdf.string()}, {}, {}});
  const auto text =
      tex::run_process({tex::find_program("pdftotext"), {"-q", pdf.string(), "-"}, {}, {}});
  if (!info || !info->succeeded() || !text || !text->succeeded()) return "";
  const auto at = info->out.find("Pages:");
  return info->out.substr(at, info->out.find('\n', at) - at) + "\n" + text->out;
}

// The first line where two texts differ, from each.
std::string first_difference(const std::string& ours, const std::string& theirs) {
  // at stops at the first differing byte, or at the end of the shorter text.
  std::size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  // Cuts out the line holding at: for "ab\ncd" against "ab\nce", at is 4 and the newline before it
  // is at 2, so the lines shown are cd and ce.
  const auto line = [at](const std::string& text) {
    // At 0 there is nothing before to search, and at - 1 would wrap to npos and search the whole
    // text; the line then starts at 0.
    const auto start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const auto from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, text.find('\n', from) - from);
  };
  return "    ours:    " + line(ours) + "\n    latexmk: " + line(theirs) + "\n";
}

// One of a TeX user's own documents, alternated with latexmk on a fresh copy of its folder.
int compare_documents(const std::vector<std::filesystem::path>& documents, int rounds,
                      const std::filesystem::path& root, const tex::Config& config) {
  std::printf("%-28s %6s %6s %9s %9s %6s  %s\n", "document", "ours", "lmk", "ours s", "lmk s",
              "ratio", "pages and text");
  int our_passes = 0;
  int their_passes = 0;
  int same = 0;
  std::vector<double> ratios;
  for (const auto& document : documents) {
    std::ifstream in(document, std::ios::binary);
    // Reads the whole file as bytes into source.
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    const auto copy = root / "latexmk";
    std::vector<double> a;
    std::vector<double> b;
    Measure x;
    Measure y;
    for (int round = 0; round < rounds; ++round) {
      // Switching into the document's folder lets the compile, whose input is only a buffer, find
      // the files the document reads; ours.pdf is overwritten every round.
      const auto run_ours = [&] {
        std::filesystem::current_path(document.parent_path());
        x = ours(source, config, root / "ours.pdf");
      };
      const auto run_latexmk = [&] {
        // The copy is rebuilt each round so latexmk never reuses its own aux files, and its PDF
        // from the last round stays for the comparison below.
        std::filesystem::remove_all(copy);
        std::filesystem::copy(document.parent_path(), copy,
                              std::filesystem::copy_options::recursive);
        y = latexmk_in(copy, document.filename().string());
      };
      // Even rounds start with ours, odd ones with latexmk.
      if (round % 2 == 0) {
        run_ours();
        run_latexmk();
      } else {
        run_latexmk();
        run_ours();
      }
      // x and y keep only the last round, so passes, success and the compared PDFs come from it.
      a.push_back(x.seconds);
      b.push_back(y.seconds);
    }
    // The PDF is looked for beside the copied document, with its extension changed: thesis.tex
    // gives copy/thesis.pdf.
    auto pdf = copy / document.filename();
    pdf.replace_extension(".pdf");
    // Facts are gathered only when both runs succeeded; otherwise both stay empty.
    const auto facts = x.ok && y.ok ? pdf_facts(root / "ours.pdf") : "";
    const auto theirs = x.ok && y.ok ? pdf_facts(pdf) : "";
    // Two empty results do not count as the same.
    const bool equal = !facts.empty() && facts == theirs;
    same += equal;
    our_passes += x.passes;
    their_passes += y.passes;
    // A ratio of medians below 1 means ours took less time than latexmk.
    ratios.push_back(median(a) / median(b));
    // Rows are named by the document's folder, cut to 28 characters to fit the column.
    std::printf("%-28s %6d %6d %9.3f %9.3f %6.2f  %s\n",
                document.parent_path().filename().string().substr(0, 28).c_str(), x.passes,
                y.passes, median(a), median(b), median(a) / median(b),
                !x.ok   ? "OURS FAILED"
                : !y.ok ? "LATEXMK FAILED"
                : equal ? "same"
                        : "DIFFERENT");
    if (x.ok && y.ok && !equal) std::printf("%s", first_difference(facts, theirs).c_str());
    std::fflush(stdout);
  }
  std::printf(
      "== %zu documents, %d with the same pages and text, TeX passes ours %d / latexmk %d, "
      "median ratio %.2f\n",
      documents.size(), same, our_passes, their_passes, median(ratios));
  // Differences and failures show only in the table; the status is 0 either way.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument read as zero or less runs one round; the default is 3.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::filesystem::path> documents;
  // Made absolute because the working directory changes before the documents are read.
  for (int i = 2; i < argc; ++i) documents.push_back(std::filesystem::absolute(argv[i]));
  // A fixed folder under the temp directory; window holds refs.bib and becomes the working
  // directory, so the default-mode compiles of ours read refs.bib from there.
  const auto root = std::filesystem::temp_directory_path() / "pendrake-bench-passes";
  const auto window = root / "window";
  std::filesystem::create_directories(window);
  std::ofstream(window / "refs.bib") << kBib;
  // From here on, every default-mode compile of ours runs in window.
  std::filesystem::current_path(window);
  const auto config = tex::Config::default_config();
  (void)ours(one_pass_documents()[0].source, config);  // the format, once
  if (!documents.empty()) {
    const int status = compare_documents(documents, rounds, root, config);
    std::filesystem::current_path(root.parent_path());
    std::filesystem::remove_all(root);
    return status;
  }

  std::printf("%-18s %6s %6s %9s %9s %6s\n", "document", "ours", "lmk", "ours s", "lmk s", "ratio");
  // The two groups run one after the other; each group's summary line follows its documents.
  for (const auto& [kind, docs] : {std::pair{"one-pass", one_pass_documents()},
                                   std::pair{"multi-pass", multi_pass_documents()}}) {
    std::vector<double> ratios;
    std::vector<double> our_times;
    std::vector<double> their_times;
    int our_passes = 0;
    int their_passes = 0;
    for (const auto& doc : docs) {
      std::vector<double> a;
      std::vector<double> b;
      Measure x;
      Measure y;
      for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always finds the caches warmer.
        if (round % 2 == 0) {
          x = ours(doc.source, config);
          y = latexmk(doc.source, root);
        } else {
          y = latexmk(doc.source, root);
          x = ours(doc.source, config);
        }
        // a and b collect every round's time; x and y keep only the last round's passes and
        // success.
        a.push_back(x.seconds);
        b.push_back(y.seconds);
      }
      const double ma = median(a);
      const double mb = median(b);
      // The ratio per document is of medians: e.g. 0.9 s against 1.8 s gives 0.50.
      ratios.push_back(ma / mb);
      our_times.push_back(ma);
      their_times.push_back(mb);
      our_passes += x.passes;
      their_passes += y.passes;
      std::printf("%-18s %6d %6d %9.3f %9.3f %6.2f%s%s\n", doc.name.c_str(), x.passes, y.passes, ma,
                  mb, ma / mb, x.ok ? "" : " OURS FAILED", y.ok ? "" : " LATEXMK FAILED");
      std::fflush(stdout);
    }
    // The group's median ratio is taken over the per-document ratios, not from the two median
    // times.
    std::printf(
        "== %s: %zu documents, TeX passes ours %d / latexmk %d, median %.3f s / %.3f s, "
        "median ratio %.2f\n",
        kind, docs.size(), our_passes, their_passes, median(our_times), median(their_times),
        median(ratios));
  }
  std::filesystem::remove_all(root);
  return 0;
}
