#include "compile/compile.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "base/text.hpp"
#include "compile/job.hpp"
#include "compile/run_gate.hpp"
#include "compile/text.hpp"
#include "platform/runtime/runtime.hpp"

namespace pendrake_lib::compile {

std::string CompileResult::to_json() const {
  std::string out;
  out.reserve(48 + (pdf_base64 ? pdf_base64->size() : 0) + (error ? error->size() + 16 : 0));
  out.append(success ? "{\"success\":true" : "{\"success\":false");
  out.append(",\"pdf_base64\":");
  if (pdf_base64) {
    append_json_string(out, *pdf_base64);
  } else {
    out.append("null");
  }
  out.append(",\"error\":");
  if (error) {
    append_json_string(out, *error);
  } else {
    out.append("null");
  }
  out.push_back('}');
  return out;
}

CompileResult compile_result_from(Result<CompileOutcome, pendrake::runtime::JobFailure> outcome) {
  if (!outcome) {
    return CompileResult{false, std::nullopt, pendrake::runtime::panic_text(outcome.error())};
  }
  CompileOutcome& result = *outcome;
  if (result) {
    CompileResult answer{true, pendrake::text::base64_encode(*result), std::nullopt};
    PdfBytes().swap(*result);
    return answer;
  }
  FailurePair& pair = result.error();
  if (pendrake::text::is_blank(pair.log))
    return CompileResult{false, std::nullopt, std::move(pair.message)};
  return CompileResult{false, std::nullopt, std::move(pair.log)};
}

CompileOutcome CompileLatexJob::operator()() {
  // Ownership ends here: the text is dropped once the run has its copy.
  const std::string source = std::exchange(m_source, std::string());
  return compile_inner(source);
}

namespace {

using pendrake::runtime::JobFailure;
using Done = std::function<void(CompileResult)>;

CompileResult panic_result(const JobFailure& failure) {
  return CompileResult{false, std::nullopt, pendrake::runtime::panic_text(failure)};
}

// Answers with the fault's "Thread panic" text. The fault is raised again inside a task of
// the runtime, so that it is numbered and reported like the fault of any job.
void answer_fault(const std::shared_ptr<Done>& done, std::exception_ptr fault) noexcept {
  try {
    pendrake::runtime::spawn([fault] { std::rethrow_exception(fault); },
                             [done](const JobFailure& failure) {
                               try {
                                 (*done)(panic_result(failure));
                               } catch (...) {
                                 std::fputs("pendrake: a compile could not be answered\n", stderr);
                               }
                             });
  } catch (...) {
    std::fputs("pendrake: a compile could not be answered\n", stderr);
  }
}

// Builds the answer and hands it over; a fault on the way (out of memory while encoding a
// large PDF, say) is answered as a fault of the job would be.
void answer(const std::shared_ptr<Done>& done,
            Result<CompileOutcome, JobFailure> outcome) noexcept {
  try {
    (*done)(compile_result_from(std::move(outcome)));
  } catch (...) {
    answer_fault(done, std::current_exception());
  }
}

// Called by enter() now or by the leave() of an earlier run: must not throw.
void start(std::function<CompileOutcome()> job, const std::shared_ptr<Done>& done) noexcept {
  try {
    pendrake::runtime::spawn_blocking<CompileOutcome>(
        std::move(job), [done](Result<CompileOutcome, JobFailure> outcome) {
          // Every outcome frees the slot, a fault or a cancelled job too.
          engine_gate().leave();
          answer(done, std::move(outcome));
        });
  } catch (...) {
    engine_gate().leave();
    answer_fault(done, std::current_exception());
  }
}

}  // namespace

void run_compile(std::function<CompileOutcome()> job, std::function<void(CompileResult)> done) {
  auto shared_done = std::make_shared<Done>(std::move(done));
  engine_gate().enter(
      [job = std::move(job), shared_done]() mutable { start(std::move(job), shared_done); });
}

void compile_latex(std::string source, std::function<void(CompileResult)> done) {
  // std::function needs a copyable callable; the job itself is shared, not copied.
  auto job = std::make_shared<compile_latex_job>(std::move(source));
  run_compile([job] { return (*job)(); }, std::move(done));
}

}  // namespace pendrake_lib::compile
