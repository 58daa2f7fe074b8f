// Environment settings every TeX Live program of a run gets: the safe stance.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pendrake::tex {

using Environment = std::vector<std::pair<std::string, std::string>>;

// No shell escape, writes only to the run folder, no font generation (mktextfm would
// write into HOME and the working directory), unwrapped log lines.
[[nodiscard]] inline Environment safe_environment() {
  return {{"openout_any", "p"}, {"shell_escape", "f"}, {"max_print_line", "100000"},
          {"MKTEXTFM", "0"},    {"MKTEXPK", "0"},      {"MKTEXMF", "0"},
          {"MKTEXFMT", "0"}};
}

}  // namespace pendrake::tex
