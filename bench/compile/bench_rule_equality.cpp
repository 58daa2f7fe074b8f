// The standard rerun decision against the reference rule (rerun while any read-back file
// changed) on real documents: each document is compiled under both rules in its own folder,
// and the PDFs' text and 40 dpi pages are compared. With --edits each document is also
// edited step by step (a \label/\ref, then a \cite, then a \section) in a copy of its
// folder, every step compared with a fresh build under the reference rule.
//
//   bench_rule_equality [--edits] [--time-limit SECONDS] DOCUMENT.tex...
//
// SECONDS bounds each whole compile (120 by default).
//
// One line per document (per step with --edits), tab-separated: verdict (equal, DIFFERENT,
// unstable: two builds under the reference rule differ too, ONE-BUILT, unbuilt), passes under the
// standard rule, under the reference rule, seconds of each, the document, details. Then the counts.
// Exit status 1 when any document differs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tex/bundle.hpp"
#include "platform/tex/format.hpp"
#include "rule_equality.hpp"

namespace {

namespace fs = std::filesystem;
using pendrake::test::RuleComparison;

struct Counts {
  int tried = 0, built = 0, equal = 0, different = 0, unstable = 0, one_built = 0;
  int standard_passes = 0, reference_passes = 0;
  double standard_seconds = 0, reference_seconds = 0;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void record(Counts& counts, const RuleComparison& c, const std::string& what) {
  ++counts.tried;
  const char* verdict = "unbuilt";
  if (c.both_built()) {
    ++counts.built;
    counts.standard_passes += c.standard.tex_passes;
    counts.reference_passes += c.reference.tex_passes;
    counts.standard_seconds += c.standard.seconds;
    counts.reference_seconds += c.reference.seconds;
    if (c.equal()) {
      ++counts.equal;
      verdict = "equal";
    } else if (c.unstable) {
      ++counts.unstable;
      verdict = "unstable";
    } else {
      ++counts.different;
      verdict = "DIFFERENT";
    }
  } else if (c.standard.built != c.reference.built) {
    ++counts.one_built;
    verdict = "ONE-BUILT";
  }
  std::printf("%s\t%d\t%d\t%.2f\t%.2f\t%s\t%s\tstandard: %s\treference: %s\n", verdict,
              c.standard.tex_passes, c.reference.tex_passes, c.standard.seconds,
              c.reference.seconds, what.c_str(), c.difference.c_str(),
              pendrake::test::describe(c.standard).c_str(),
              pendrake::test::describe(c.reference).c_str());
  std::fflush(stdout);
}

// A copy of the document's folder to edit in, removed afterwards.
struct EditFolder {
  fs::path path;
  explicit EditFolder(const fs::path& original) {
    std::string templ = (fs::temp_directory_path() / "rule-edits-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    path = templ;
    std::error_code ec;
    fs::copy(original, path, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    std::ofstream(path / pendrake::test::kEditBibName) << pendrake::test::kEditBib;
  }
  EditFolder(const EditFolder&) = delete;
  EditFolder& operator=(const EditFolder&) = delete;
  ~EditFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool edits = false;
  std::chrono::seconds limit{120};
  std::vector<fs::path> documents;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--edits") == 0) {
      edits = true;
    } else if (std::strcmp(argv[i], "--time-limit") == 0 && i + 1 < argc) {
      limit = std::chrono::seconds(std::stoi(argv[++i]));
    } else {
      documents.emplace_back(fs::absolute(argv[i]));
    }
  }
  const auto config = pendrake::tex::Config::default_config();
  auto bundle = config.default_bundle(false);
  auto formats = config.format_cache_path();
  if (!bundle || !formats) {
    std::fprintf(stderr, "no TeX Live bundle or format cache\n");
    return 2;
  }
  const pendrake::test::RuleSetup setup{*bundle, *formats, limit};
  Counts counts;
  for (const auto& document : documents) {
    const auto source = read_text(document);
    if (!edits) {
      record(counts, pendrake::test::compare_rules(setup, document.parent_path(), source),
             document.string());
      continue;
    }
    const EditFolder folder(document.parent_path());
    if (folder.path.empty()) continue;
    for (const auto& step : pendrake::test::edit_sequence(source)) {
      record(counts, pendrake::test::compare_rules(setup, folder.path, step.source),
             document.string() + " [" + step.name + "]");
    }
  }
  std::printf(
      "# tried %d, built by both %d, equal %d, different %d, unstable %d, built by one rule "
      "only %d; "
      "TeX passes %d standard, %d reference; seconds %.1f standard, %.1f reference\n",
      counts.tried, counts.built, counts.equal, counts.different, counts.unstable, counts.one_built,
      counts.standard_passes, counts.reference_passes, counts.standard_seconds,
      counts.reference_seconds);
  return counts.different > 0 || counts.one_built > 0 ? 1 : 0;
}
