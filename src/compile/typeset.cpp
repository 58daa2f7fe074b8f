#include "compile/typeset.hpp"

#include <chrono>

#include "compile/log_capture.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/run.hpp"

namespace pendrake_lib::compile {
namespace {

namespace tex = pendrake::tex;

// The message is formed before the log is copied, so the log is exactly what the
// engine had said when it gave up.
CompileOutcome failure(std::string message, const LogCapture& capture) {
  FailurePair pair{std::move(message), {}};
  pair.log = capture.log;
  return pendrake::Err<FailurePair>{std::move(pair)};
}

}  // namespace

CompileOutcome compile_inner(std::string_view source) {
  LogCapture capture;
  const auto config = tex::Config::default_config();

  auto bundle = config.default_bundle(/*only_cached=*/false);
  if (!bundle) return failure(bundle.error().message(), capture);

  auto format_cache = config.format_cache_path();
  if (!format_cache) return failure(format_cache.error().message(), capture);

  tex::RunBuilder builder;
  builder.bundle(std::move(*bundle))
      .format_cache_path(std::move(*format_cache))
      .primary_input_buffer(source)
      .tex_input_name("texput.tex")
      .output_format(tex::OutputFormat::pdf)
      .format_name("latex")
      .build_date(std::chrono::system_clock::now())
      .print_stdout(false)
      .keep_intermediates(false)
      .keep_logs(true)
      .pass(tex::PassSetting::standard)
      .output_dest(tex::OutputDestination::nowhere)
      .security(tex::SecurityStance::safe)
      .halt_on_error(true)
      .synctex(false)
      // One limit for the whole compile, so that every compile is answered within it.
      .time_limit(tex::kCompileTimeLimit);

  auto run = tex::Run::create(std::move(builder), capture);
  if (!run) return failure(run.error().message(), capture);

  if (auto executed = run->execute(capture); !executed) {
    return failure(executed.error().message(), capture);
  }

  auto files = std::move(*run).take_memory_files();
  // The other outputs are dropped unread.
  auto pdf = files.extract("texput.pdf");
  if (!pdf) {
    return failure(std::string(tex::kEngineName) + " produced no PDF output", capture);
  }
  return std::move(*pdf);
}

}  // namespace pendrake_lib::compile
