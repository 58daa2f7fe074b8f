// Compiles one document under the standard rerun decision and under the reference rule
// (rerun while any read-back file changed), and compares the two PDFs as a reader sees them:
// their text (pdftotext) and their pages drawn at 40 dpi (pdftoppm), pixel by pixel.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tex/bundle.hpp"

namespace pendrake::test {

struct RuleBuild {
  bool built = false;  // a PDF came out
  int tex_passes = 0;
  bool hit_pass_limit = false;
  std::string failure;               // the first error, when nothing was built
  std::vector<std::string> reasons;  // the notes before each rerun
  std::vector<std::uint8_t> pdf;
  double seconds = 0;
};

struct RuleComparison {
  RuleBuild standard;
  RuleBuild reference;
  std::string difference;  // what differs between the two PDFs; empty when nothing does
  // Where they differ: whether a second build under the reference rule differs from the
  // first too (a document that draws on the clock or on chance, not on its passes).
  bool unstable = false;

  [[nodiscard]] bool both_built() const { return standard.built && reference.built; }
  [[nodiscard]] bool equal() const { return both_built() && difference.empty(); }
};

// How two PDFs differ to a reader ("text differs", "page 2 differs", "3 pages against 4"),
// or nothing when their text and their pages at 40 dpi are the same.
std::string pdf_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

struct RuleSetup {
  tex::Bundle bundle;
  std::filesystem::path formats;
  std::chrono::seconds time_limit{120};
  // One date for both builds, so that \today and the like agree.
  std::chrono::system_clock::time_point build_date = std::chrono::system_clock::now();
};

// Compiles `source` twice with `folder` as the working directory (where the document's own
// files are), once under each rule, and compares the results.
RuleComparison compare_rules(const RuleSetup& setup, const std::filesystem::path& folder,
                             std::string_view source);

// "N passes (reasons ...)" for a report line.
std::string describe(const RuleBuild& build);

}  // namespace pendrake::test

namespace pendrake::test {

// A document edited as a user edits it: a forward \pageref to a new \label, then a \cite of
// an entry in kEditBibName, then a new \section, each added to what was there. Empty when
// the document has no \begin{document}.
struct EditStep {
  std::string name;
  std::string source;
};
std::vector<EditStep> edit_sequence(std::string_view source);

// The bibliography the \cite step needs, to be put beside the document.
inline constexpr std::string_view kEditBibName = "pdk-edits.bib";
inline constexpr std::string_view kEditBib =
    "@book{pdk-knuth, author={Donald E. Knuth}, title={The {\\TeX}book}, year={1984},\n"
    "  publisher={Addison-Wesley}}\n";

}  // namespace pendrake::test
