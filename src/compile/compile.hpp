// compile_latex: typesets one document and answers with a CompileResult.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pendrake_lib::compile {

struct CompileResult {
  bool success = false;
  std::optional<std::string> pdf_base64;
  std::optional<std::string> error;

  // Compact JSON with the keys "success", "pdf_base64", "error" in that order.
  [[nodiscard]] std::string to_json() const;
};

// Typesets `source` on the runtime's blocking pool; `done` receives the result on a
// runtime worker thread. Never fails: every outcome is a CompileResult.
void compile_latex(std::string source, std::function<void(CompileResult)> done);

}  // namespace pendrake_lib::compile
