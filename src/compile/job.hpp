// The compile job handed to the blocking pool, and the step that turns its outcome
// into the answer.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"
#include "compile/compile.hpp"
#include "compile/typeset.hpp"
#include "platform/runtime/runtime.hpp"

namespace pendrake_lib::compile {

using pendrake::Result;

// Owns the source text and typesets it once.
class CompileLatexJob {
 public:
  explicit CompileLatexJob(std::string source) : m_source(std::move(source)) {}
  CompileOutcome operator()();

 private:
  std::string m_source;
};
// The job under the name the command's description gives it.
using compile_latex_job = CompileLatexJob;

// The answer for one job outcome: the panic text, the PDF in base64, or the log when it
// holds anything but white space, else the message.
[[nodiscard]] CompileResult compile_result_from(
    Result<CompileOutcome, pendrake::runtime::JobFailure> outcome);

// Runs `job` on the blocking pool once the engine gate lets it, and answers `done` on a
// worker thread. Every call is answered: when building or handing over the answer faults
// (`done` throwing included), `done` is called again with the "Thread panic" answer.
void run_compile(std::function<CompileOutcome()> job, std::function<void(CompileResult)> done);

}  // namespace pendrake_lib::compile
