// TeX's own diagnostics picked out of log files as TeX Live writes them.
#include "platform/tex/texlog.hpp"

#include <gtest/gtest.h>

namespace pendrake::test {
namespace {

using namespace pendrake::tex;

// Short names that keep the expected lists in the table below readable.
constexpr auto E = MessageKind::error;
constexpr auto W = MessageKind::warning;

TEST(TexLogTest, Blocks) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<TexDiagnostic> expected;
  };
  // From the cases: an error block runs from its "! " line through the first "l.<number>" line and
  // the one line after it, or through a "<...>" context line and the one after it. Overfull and
  // Underfull blocks run to the next empty line. A Missing character warning is its one line.
  // LaTeX and package warnings give nothing. Trailing line ends are dropped and CRLF becomes LF.
  const Case cases[] = {
      {"undefined control sequence",
       "LaTeX Font Info:    ... okay on input line 3.\n\n"
       "! Undefined control sequence.\nl.4 Hello \\undefinedmacro\n"
       "                         {} world. \nHere is how much of TeX's memory you used:\n",
       {{E,
         "! Undefined control sequence.\nl.4 Hello \\undefinedmacro\n"
         "                         {} world. "}}},
      {"LaTeX error then emergency stop",
       "! LaTeX Error: File `nonexist.sty' not found.\n\nType X to quit or <RETURN> to proceed,\n"
       "or enter new name. (Default extension: sty)\n\nEnter file name: \n! Emergency stop.\n"
       "<read *> \n         \nl.1 \\usepackage{nonexist}\n                         \n"
       "Here is how much\n",
       {{E,
         "! LaTeX Error: File `nonexist.sty' not found.\n\nType X to quit or <RETURN> to "
         "proceed,\nor enter new name. (Default extension: sty)\n\nEnter file name: "},
        {E,
         "! Emergency stop.\n<read *> \n         \nl.1 \\usepackage{nonexist}\n"
         "                         "}}},
      {"terminal context",
       "! Emergency stop.\n<*> /dev/shm/x/texput.tex\n   \nNo pages\n",
       {{E, "! Emergency stop.\n<*> /dev/shm/x/texput.tex\n   "}}},
      {"overfull box runs to the empty line",
       "Overfull \\hbox (12.3pt too wide) in paragraph at lines 3--4\n"
       "[]\\TU/lmr/m/n/10 wide wide\n\n[1\n",
       {{W,
         "Overfull \\hbox (12.3pt too wide) in paragraph at lines 3--4\n"
         "[]\\TU/lmr/m/n/10 wide wide"}}},
      {"underfull vbox",
       "Underfull \\vbox (badness 10000) has occurred while \\output is active\n\n",
       {{W, "Underfull \\vbox (badness 10000) has occurred while \\output is active"}}},
      {"missing character",
       "Missing character: There is no ☃ (U+2603) in font [lmroman10-regular]:mapping=tex-text;!\n"
       "x\n",
       {{W,
         "Missing character: There is no ☃ (U+2603) in font "
         "[lmroman10-regular]:mapping=tex-text;!"}}},
      {"LaTeX and package warnings are left out",
       "LaTeX Warning: Reference `a' on page 1 undefined on input line 3.\n\n"
       "Package hyperref Warning: Token not allowed.\n\n",
       {}},
      {"file line numbers are not base context",
       "! Bad math.\nl.x not context\nl.12 \\foo\n  bar\nafter\n",
       {{E, "! Bad math.\nl.x not context\nl.12 \\foo\n  bar"}}},
      {"CRLF line ends", "! Oops.\r\nl.1 x\r\ny\r\n", {{E, "! Oops.\nl.1 x\ny"}}},
      {"empty log", "", {}},
  };
  // parse_tex_log must return the diagnostics in log order with exactly these kinds and texts, so
  // extra or missing entries also fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_tex_log(c.log), c.expected);
  }
}

TEST(TexLogTest, RunawayErrorBlockIsCut) {
  // This error block has no "l.<number>" line to end it, so only the parser's own length cut stops
  // it.
  std::string log = "! Runaway.\n";
  for (int i = 0; i < 100; ++i) log += "line " + std::to_string(i) + "\n";
  log += "Overfull \\hbox (1pt too wide) in paragraph at lines 1--2\n\n";
  const auto found = parse_tex_log(log);
  ASSERT_EQ(found.size(), 2U);
  // The cut block keeps fewer than 60 of the 101 lines, and the Overfull warning after it is still
  // found as a second diagnostic.
  EXPECT_LT(std::count(found[0].text.begin(), found[0].text.end(), '\n'), 60);
  EXPECT_EQ(found[1].kind, W);
}

}  // namespace
}  // namespace pendrake::test
