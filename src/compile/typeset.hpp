// One typesetting run of a LaTeX source, entirely in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pendrake_lib::compile {

// Why a run gave no PDF: the message first, then the log collected up to the failure.
struct FailurePair {
  std::string message;
  std::string log;
};

using PdfBytes = std::vector<std::uint8_t>;
using CompileOutcome = pendrake::Result<PdfBytes, FailurePair>;

// Typesets `source` (copied into the run) and returns the PDF or the failure pair.
// Blocks the calling thread for the whole run.
[[nodiscard]] CompileOutcome compile_inner(std::string_view source);

}  // namespace pendrake_lib::compile
