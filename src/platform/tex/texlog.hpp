// Picks TeX's own errors and warnings out of a pass's log file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/tex/status.hpp"

namespace pendrake::tex {

struct TexDiagnostic {
  MessageKind kind;
  std::string text;  // TeX's lines, joined with line feeds, without a final one
  friend bool operator==(const TexDiagnostic&, const TexDiagnostic&) = default;
};

// Errors ("! " blocks with their context), overfull/underfull boxes and missing
// characters, in log order. What macros write to the log is left out.
[[nodiscard]] std::vector<TexDiagnostic> parse_tex_log(std::string_view log);

}  // namespace pendrake::tex
