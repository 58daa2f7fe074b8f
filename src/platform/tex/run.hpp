// One typesetting run: set up with a builder, created, executed, then consumed for
// its output files. Every run has its own private folder in memory; the folder and
// all the run's files are gone with the run, or with the files taken from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/tex/bounded.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/environment.hpp"
#include "platform/tex/folder_bounds.hpp"
#include "platform/tex/memory_files.hpp"
#include "platform/tex/process.hpp"
#include "platform/tex/rerun.hpp"
#include "platform/tex/scratch.hpp"
#include "platform/tex/status.hpp"
#include "platform/tex/streamed.hpp"

namespace pendrake::tex {

enum class OutputFormat { pdf, xdv };
enum class PassSetting { standard, tex_only };
// Where the run's files go besides memory; nowhere is the only choice.
enum class OutputDestination { nowhere };
// The safe stance is the only one: no shell escape, no writes outside the run folder,
// no font generation, no first-line parsing.
enum class SecurityStance { safe };

// The link in the run folder through which TeX loads the cached format.
inline constexpr std::string_view kFormatLink = ".latex.fmt";

// Name of the in-memory item holding TeX's terminal output when echo is off.
inline constexpr const char* kTerminalOutput = "";

// Maximum number of TeX passes in the standard sequence.
inline constexpr int kMaxTexPasses = 6;

// What one pass may write to its terminal and its log, together. A long book's log is a few
// megabytes; a document looping on \message writes this much in about five seconds.
inline constexpr std::uint64_t kPassOutputLimit = 100'000'000;

// How long one run may take, all its passes and helpers together: users have known this
// figure as the limit of one program, and no real document comes near it.
inline constexpr std::chrono::seconds kCompileTimeLimit{600};

// The engine's settings for one run.
// Applied: bundle, format_cache_path, primary_input_buffer, tex_input_name, output_format,
//   format_name (only "latex" is accepted), build_date, print_stdout, pass, halt_on_error,
//   synctex, time_limit, pass_output_limit, folder_bounds, file_size_limit.
// Carried only: keep_intermediates and keep_logs (every file comes back in memory either
//   way), output_dest and security (each has one value, which every run follows).
class RunBuilder {
 public:
  RunBuilder() = default;

  RunBuilder& bundle(Bundle value) {
    m_bundle = std::move(value);
    return *this;
  }
  RunBuilder& format_cache_path(std::filesystem::path value) {
    m_format_cache = std::move(value);
    return *this;
  }
  RunBuilder& primary_input_buffer(std::string_view bytes) {
    m_input.assign(bytes);
    return *this;
  }
  RunBuilder& tex_input_name(std::string value) {
    m_input_name = std::move(value);
    return *this;
  }
  RunBuilder& output_format(OutputFormat value) {
    m_output_format = value;
    return *this;
  }
  RunBuilder& format_name(std::string value) {
    m_format_name = std::move(value);
    return *this;
  }
  RunBuilder& build_date(std::chrono::system_clock::time_point value) {
    m_build_date = value;
    return *this;
  }
  RunBuilder& print_stdout(bool value) {
    m_print_stdout = value;
    return *this;
  }
  RunBuilder& keep_intermediates(bool value) {
    m_keep_intermediates = value;
    return *this;
  }
  RunBuilder& keep_logs(bool value) {
    m_keep_logs = value;
    return *this;
  }
  RunBuilder& pass(PassSetting value) {
    m_pass = value;
    return *this;
  }
  RunBuilder& output_dest(OutputDestination value) {
    m_output_dest = value;
    return *this;
  }
  RunBuilder& security(SecurityStance value) {
    m_security = value;
    return *this;
  }
  RunBuilder& halt_on_error(bool value) {
    m_halt_on_error = value;
    return *this;
  }
  RunBuilder& synctex(bool value) {
    m_synctex = value;
    return *this;
  }
  // The run ends this long after it was created, whatever its passes are doing: a document
  // can loop, or read from a pipe that nobody writes to.
  RunBuilder& time_limit(std::chrono::seconds value) {
    m_time_limit = value;
    return *this;
  }
  // A pass is stopped as soon as it has written more than this to its terminal and its log.
  RunBuilder& pass_output_limit(std::uint64_t bytes) {
    m_pass_output_limit = bytes;
    return *this;
  }
  // ... and a helper as soon as the run's folder passes these bounds.
  RunBuilder& folder_bounds(FolderBounds value) {
    m_folder_bounds = value;
    return *this;
  }
  // The largest file a helper may write; zero: the folder's byte bound.
  RunBuilder& file_size_limit(std::uint64_t bytes) {
    m_file_size_limit = bytes;
    return *this;
  }
#if PENDRAKE_TEST_BUILD
  // Tests and benchmarks only: decide reruns by the reference rule (any read-back file
  // created or changed) that the standard decision must match in its result.
  RunBuilder& reference_rerun_rule(bool value) {
    m_reference_rerun_rule = value;
    return *this;
  }
#endif

 private:
  friend class Run;

  std::optional<Bundle> m_bundle;
  std::optional<std::filesystem::path> m_format_cache;
  std::string m_input;
  std::string m_input_name = "texput.tex";
  OutputFormat m_output_format = OutputFormat::pdf;
  std::string m_format_name = "latex";
  std::chrono::system_clock::time_point m_build_date = std::chrono::system_clock::now();
  bool m_print_stdout = false;
  bool m_keep_intermediates = false;
  bool m_keep_logs = false;
  PassSetting m_pass = PassSetting::standard;
  OutputDestination m_output_dest = OutputDestination::nowhere;
  SecurityStance m_security = SecurityStance::safe;
  bool m_halt_on_error = true;
  bool m_synctex = false;
  std::chrono::seconds m_time_limit = kCompileTimeLimit;
  std::uint64_t m_pass_output_limit = kPassOutputLimit;
  FolderBounds m_folder_bounds;
  std::uint64_t m_file_size_limit = 0;
#if PENDRAKE_TEST_BUILD
  bool m_reference_rerun_rule = false;
#endif
};

class Run {
 public:
  // Sets up the run's folder and writes the primary input into it.
  [[nodiscard]] static Result<Run, EngineError> create(RunBuilder builder, StatusSink& sink);

  // Carries out the pass sequence.
  [[nodiscard]] Status<EngineError> execute(StatusSink& sink);

  // Every file the run produced, by name; the run's folder goes with them.
  [[nodiscard]] MemoryFiles take_memory_files() &&;

  Run(Run&&) noexcept = default;
  Run& operator=(Run&&) noexcept = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() = default;

 private:
  Run(RunBuilder settings, ScratchFolder folder, std::string stem)
      : m_settings(std::move(settings)),
        m_folder(std::move(folder)),
        m_stem(std::move(stem)),
        m_deadline(std::chrono::steady_clock::now() + m_settings.m_time_limit),
        m_watch(std::make_unique<FolderWatch>(m_folder.path(), m_settings.m_folder_bounds)) {}

  enum class PassOutcome { done, no_output };

  [[nodiscard]] std::filesystem::path file(const std::string& name) const;
  [[nodiscard]] Result<std::filesystem::path> link_format(
      const std::filesystem::path& cached) const;
  [[nodiscard]] Result<ProcessOutput> run_helper(
      const std::filesystem::path& program, std::vector<std::string> args,
      std::filesystem::path cwd, Environment env,
      std::vector<std::filesystem::path> logs = {}) const;
  [[nodiscard]] std::uint64_t file_size_limit() const noexcept;
  [[nodiscard]] EngineError report_failure(StatusSink& sink, const std::string& program,
                                           const ProcessOutput& output);
  // Why the pass just run must be repeated, if it must.
  [[nodiscard]] std::optional<RerunReason> next_pass_reason(const Snapshot& before,
                                                            const Snapshot& after) const;
  [[nodiscard]] Result<PassOutcome, EngineError> tex_pass(StatusSink& sink,
                                                          const std::filesystem::path& format);
  [[nodiscard]] Status<EngineError> bibliography(StatusSink& sink);
  [[nodiscard]] std::vector<std::string> bibliography_aux_stems() const;
  [[nodiscard]] Status<EngineError> bibtex_pass(StatusSink& sink, const std::string& stem);
  [[nodiscard]] Status<EngineError> biber_pass(StatusSink& sink);
  [[nodiscard]] Status<EngineError> pdf_pass(StatusSink& sink);

  RunBuilder m_settings;
  ScratchFolder m_folder;
  std::string m_stem;   // job name: the input name without ".tex"
  HeadTail m_terminal;  // TeX's terminal output, all passes
  std::chrono::steady_clock::time_point m_deadline;
  std::unique_ptr<FolderWatch> m_watch;
  std::map<std::string, Digest> m_bibtex_inputs;  // what bibtex last ran on, by aux file stem
  std::optional<Digest> m_biber_inputs;           // what biber last ran on
};

}  // namespace pendrake::tex
