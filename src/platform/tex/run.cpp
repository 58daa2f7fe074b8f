#include "platform/tex/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <system_error>

#include "base/fd.hpp"
#include "platform/tex/environment.hpp"
#include "platform/tex/format.hpp"
#include "platform/tex/process.hpp"
#include "platform/tex/rerun.hpp"
#include "platform/tex/texlog.hpp"
#include "platform/tex/texts.hpp"

namespace pendrake::tex {
namespace {

// As many aux files as a run folder may hold files.
constexpr std::size_t kMaxAuxFiles = 10'000;

// The lines of the aux file that bibtex acts on, when they name a bibliography; a change
// means bibtex must run again.
std::optional<Digest> bibtex_inputs(const std::filesystem::path& aux) {
  const auto lines = digest_lines_starting(aux, {"\\bibdata", "\\citation", "\\bibstyle"});
  if (!lines || !lines->found[0]) return std::nullopt;
  return lines->digest;
}

std::span<const std::byte> bytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Writes the whole of `text` to a new file; the errno of the failure, or 0.
int write_new_file(const std::filesystem::path& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno;
  if (const int error = write_all(fd.get(), bytes(text)); error != 0) return error;
  return fd.close_checked();
}

// A failed helper program, reported as the sink's interface prescribes.
EngineError report_tool_failure(StatusSink& sink, const std::string& program,
                                const ProcessOutput& output, int limit_seconds) {
  sink.report(MessageKind::error,
              texts::tool_failed(texts::exit_description(program, output.exit_code, output.signal,
                                                         output.timed_out, limit_seconds)),
              nullptr);
  sink.dump_error_logs(bytes(output.out));
  sink.report(MessageKind::error, texts::tool_stderr(program), nullptr);
  sink.dump_error_logs(bytes(output.err));
  return EngineError(texts::tool_failed_display(program));
}

EngineError report_start_failure(StatusSink& sink, const std::string& program, std::string reason) {
  EngineError error(texts::cannot_run(program), EngineError(std::move(reason)));
  sink.report_error(error);
  return error;
}

// TeX reads its clock in UTC when the date is forced; shift by the local offset so that
// \today and \time show the local date and time of the build.
std::int64_t local_wall_clock_epoch(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  struct tm local {};
  ::localtime_r(&t, &local);
  return static_cast<std::int64_t>(t) + local.tm_gmtoff;
}

std::int64_t epoch(std::chrono::system_clock::time_point when) {
  return static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(when));
}

// The program's working directory as a search-path entry that kpathsea takes literally:
// the kernel's link to it, which is plain ASCII whatever the folder's own path holds
// (blanks, letters beyond ASCII, kpathsea's "$ ! : ; , { } ~").
std::optional<std::string> working_directory_for_search() {
  const std::string link = "/proc/" + std::to_string(::getpid()) + "/cwd";
  std::error_code ec;
  if (std::filesystem::is_directory(link, ec)) return link;
  const auto cwd = std::filesystem::current_path(ec).string();
  if (!ec && is_plain_path(cwd)) return cwd;
  return std::nullopt;
}

// `variable` for kpathsea with `folders` searched first, then what the variable held (a
// trailing colon keeps the default path). The folders' paths are plain ASCII and hold no
// "//" or "!!", so kpathsea takes them literally and searches no subfolders.
Environment::value_type search_first(const std::string& variable,
                                     const std::vector<std::string>& folders) {
  std::string value;
  for (const auto& folder : folders) value += folder + ":";
  if (const char* inherited = std::getenv(variable.c_str())) value += inherited;
  return {variable, std::move(value)};
}

}  // namespace

Result<std::filesystem::path> Run::link_format(const std::filesystem::path& cached) const {
  // XeTeX cannot load a format from a path with letters beyond ASCII ("I can't find the
  // format file", or a crash); the run folder's path is plain. The dot keeps TeX from
  // writing through the link: openout_any=p refuses names that begin with one.
  const auto link = file(std::string(kFormatLink));
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(cached, link, ec);
  if (ec) return err(link.string() + ": " + ec.message());
  return link;
}

Result<Run, EngineError> Run::create(RunBuilder builder, StatusSink& /*sink*/) {
  if (!builder.m_bundle) return Err{EngineError(texts::missing_setting("support bundle"))};
  if (!builder.m_format_cache) {
    return Err{EngineError(texts::missing_setting("format cache location"))};
  }
  if (builder.m_format_name != "latex") {
    return Err{EngineError(texts::unsupported_format(builder.m_format_name))};
  }
  const std::string& name = builder.m_input_name;
  std::string stem = name.ends_with(".tex") ? name.substr(0, name.size() - 4) : name;
  if (stem.empty() || !is_plain_path(stem) || stem.find('/') != std::string::npos) {
    return Err{
        EngineError(texts::cannot_write_input("unusable input name " + texts::quoted(name)))};
  }

  auto folder = ScratchFolder::create();
  if (!folder) return Err{EngineError(folder.error())};
  if (const int error = write_new_file(folder->path() / name, builder.m_input); error != 0) {
    return Err{EngineError(
        texts::cannot_write_input(error == ENOSPC || error == EDQUOT
                                      ? texts::folder_full(folder->path().parent_path().string())
                                      : std::strerror(error)))};
  }
  // The source lives in the folder now; the builder's copy is not needed.
  std::string().swap(builder.m_input);
  return Run(std::move(builder), std::move(*folder), std::move(stem));
}

std::filesystem::path Run::file(const std::string& name) const { return m_folder.path() / name; }

Result<ProcessOutput> Run::run_helper(const std::filesystem::path& program,
                                      std::vector<std::string> args, std::filesystem::path cwd,
                                      Environment env,
                                      std::vector<std::filesystem::path> logs) const {
  // Temporary files of the helpers (xdvipdfmx converting images, biber) stay in memory too.
  env.emplace_back("TMPDIR", m_folder.path().string());
  ProcessSpec spec{program, std::move(args), std::move(cwd), std::move(env)};
  spec.output_limit = m_settings.m_pass_output_limit;
  spec.watched_files = std::move(logs);
  spec.deadline = m_deadline;
  spec.over_bound = [watch = m_watch.get()] { return watch->look() != FolderBound::none; };
  spec.file_size_limit = file_size_limit();
  return run_process(spec);
}

std::uint64_t Run::file_size_limit() const noexcept {
  return m_settings.m_file_size_limit > 0 ? m_settings.m_file_size_limit
                                          : m_settings.m_folder_bounds.bytes;
}

EngineError Run::report_failure(StatusSink& sink, const std::string& program,
                                const ProcessOutput& output) {
  // A file at the limit means the helper met it, whether SIGXFSZ killed it or it saw EFBIG.
  const bool file_too_large =
      output.signal == SIGXFSZ ||
      (!output.succeeded() && !output.timed_out && m_watch->use().largest >= file_size_limit());
  std::optional<std::string> runaway;
  if (output.output_exceeded) {
    runaway = texts::output_limit(program, m_settings.m_pass_output_limit);
  } else if (output.bound_exceeded) {
    const FolderBounds& bounds = m_watch->bounds();
    switch (m_watch->passed()) {
      case FolderBound::entries:
        runaway = texts::folder_entries_limit(program, bounds.entries);
        break;
      case FolderBound::shared:
        runaway =
            texts::shared_space_limit(program, m_watch->parent().string(), m_watch->shared_limit());
        break;
      case FolderBound::bytes:
      case FolderBound::none:
        runaway = texts::folder_bytes_limit(program, bounds.bytes);
        break;
    }
  } else if (file_too_large) {
    runaway = texts::file_size_limit(program, file_size_limit());
  }
  if (runaway) {
    // The folder holds only the loop's output: it goes now, not with the run.
    if (!output.output_exceeded) m_folder.empty();
    // What it wrote is the loop's output over and over: one line says it all.
    EngineError error(std::move(*runaway));
    sink.report(MessageKind::error, error.message(), nullptr);
    return error;
  }
  return report_tool_failure(sink, program, output,
                             static_cast<int>(m_settings.m_time_limit.count()));
}

Status<EngineError> Run::execute(StatusSink& sink) {
  const Bundle& bundle = *m_settings.m_bundle;
  auto cached = ensure_format(bundle, *m_settings.m_format_cache, sink);
  if (!cached) return Err{std::move(cached).error()};
  auto format = link_format(*cached);
  if (!format) return Err{report_start_failure(sink, "xetex", std::move(format).error())};

  // What each pass writes anew; the rest of the folder is what a pass may read back.
  const std::set<std::string> pass_outputs{m_stem + ".log", m_stem + ".xdv", m_stem + ".fls",
                                           m_stem + ".pdf", m_stem + ".synctex.gz"};
  const auto trace_file = file(m_stem + ".fls");
  // The record of what TeX opened is the loop's, not an output of the run, on every path.
  struct RemoveTrace {
    const std::filesystem::path& path;
    ~RemoveTrace() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } const remove_trace{trace_file};
  Snapshot before = take_snapshot(m_folder.path(), pass_outputs);
  std::string reason;
  for (int pass = 1;; ++pass) {
    if (pass == 1) {
      sink.note_highlighted("Running ", "TeX", " ...");
    } else {
      sink.note_highlighted("Rerunning ", "TeX", reason);
    }
    auto outcome = tex_pass(sink, *format);
    if (!outcome) return Err{std::move(outcome).error()};
    if (*outcome == PassOutcome::no_output) return Unit{};
    if (m_settings.m_pass == PassSetting::tex_only) break;

    if (auto status = bibliography(sink); !status) return status;
    Snapshot after = take_snapshot(m_folder.path(), pass_outputs);
    const auto rerun = next_pass_reason(before, after);
    if (!rerun) break;
    if (pass == kMaxTexPasses) {
      sink.report(MessageKind::warning, texts::rerun_limit(kMaxTexPasses), nullptr);
      break;
    }
    reason = rerun->kind == RerunReason::Kind::log_request
                 ? texts::rerun_requested(rerun->file)
                 : texts::rerun_reason(rerun->file, rerun->kind == RerunReason::Kind::created);
    before = std::move(after);
  }
  if (m_settings.m_output_format == OutputFormat::pdf) return pdf_pass(sink);
  return Unit{};
}

std::optional<RerunReason> Run::next_pass_reason(const Snapshot& before,
                                                 const Snapshot& after) const {
#if PENDRAKE_TEST_BUILD
  if (m_settings.m_reference_rerun_rule) return reference_rerun_reason(before, after);
#endif
  const auto trace = read_file_trace(file(m_stem + ".fls"), m_folder.path());
  const auto log = read_log_evidence(file(m_stem + ".log"));
  return rerun_reason({m_folder.path(), before, after, trace, log, m_stem + ".log"});
}

Result<Run::PassOutcome, EngineError> Run::tex_pass(StatusSink& sink,
                                                    const std::filesystem::path& format) {
  const Bundle& bundle = *m_settings.m_bundle;
  const std::string folder = m_folder.path().string();
  std::vector<std::string> args{"-no-shell-escape", "-no-parse-first-line", "-no-mktex=tfm",
                                "-no-mktex=tex", "-interaction=nonstopmode", "-no-pdf",
                                "-output-directory=" + folder, "-jobname=" + m_stem,
                                "-progname=xelatex", "-fmt=" + format.string(),
                                // Which files the pass opened, for the rerun decision.
                                "-recorder"};
  if (m_settings.m_halt_on_error) args.emplace_back("-halt-on-error");
  if (m_settings.m_synctex) args.emplace_back("-synctex=1");
  // Given by its bare name, TeX finds the input in the output folder, where it looks first,
  // and its own texts name it "texput.tex" rather than the run folder's path.
  args.push_back(m_settings.m_input_name);

  Environment env = safe_environment();
  env.emplace_back("SOURCE_DATE_EPOCH",
                   std::to_string(local_wall_clock_epoch(m_settings.m_build_date)));
  env.emplace_back("FORCE_SOURCE_DATE", "1");
  // What the document wrote is found by the names it gave, with or without extension.
  env.push_back(search_first("TEXINPUTS", {folder}));

  const auto log_file = file(m_stem + ".log");
  const auto xdv_file = file(m_stem + ".xdv");
  // A pass that dies early must not be judged by the previous pass's files.
  std::error_code ec;
  std::filesystem::remove(xdv_file, ec);
  std::filesystem::remove(log_file, ec);
  std::filesystem::remove(file(m_stem + ".fls"), ec);

  // cwd stays the program's own: relative names in the document resolve against it.
  auto output = run_helper(bundle.xetex, std::move(args), {}, std::move(env), {log_file});
  if (!output) return Err{report_start_failure(sink, "xetex", std::move(output).error())};
  if (m_settings.m_print_stdout) {
    std::fwrite(output->out.data(), 1, output->out.size(), stdout);
    std::fflush(stdout);
  } else {
    m_terminal.append(output->out);
  }

  bool had_error = false;
  if (const auto log = read_head_tail(log_file)) {
    for (auto& diagnostic : parse_tex_log(*log)) {
      had_error = had_error || diagnostic.kind == MessageKind::error;
      sink.report(diagnostic.kind, diagnostic.text, nullptr);
    }
  }
  if (!output->succeeded()) {
    if (had_error && output->signal == 0 && !output->timed_out && !output->output_exceeded &&
        !output->bound_exceeded) {
      if (m_settings.m_halt_on_error) return Err{EngineError(texts::halted())};
    } else {
      return Err{report_failure(sink, "xetex", *output)};
    }
  }

  if (!std::filesystem::is_regular_file(xdv_file, ec)) {
    sink.report(MessageKind::warning, texts::no_xdv(m_stem + ".xdv"), nullptr);
    return PassOutcome::no_output;
  }
  return PassOutcome::done;
}

Status<EngineError> Run::bibliography(StatusSink& sink) {
  for (const auto& stem : bibliography_aux_stems()) {
    auto inputs = bibtex_inputs(file(stem + ".aux"));
    if (!inputs) continue;
    const auto last = m_bibtex_inputs.find(stem);
    if (last != m_bibtex_inputs.end() && last->second == *inputs) continue;
    m_bibtex_inputs.insert_or_assign(stem, std::move(*inputs));
    if (auto status = bibtex_pass(sink, stem); !status) return status;
  }
  if (file_contains(file(m_stem + ".run.xml"), {"<binary>biber</binary>"})) {
    auto bcf = digest_file(file(m_stem + ".bcf"));
    if (bcf && bcf != m_biber_inputs) {
      m_biber_inputs = std::move(bcf);
      if (auto status = biber_pass(sink); !status) return status;
    }
  }
  return Unit{};
}

// The aux files bibtex reads, as a TeX user runs it: the job's own, those it reads in turn
// through \@input (\include's one per chapter, for chapterbib), and those bibtopic asks for
// in its log, one per part ("Please (re)run BibTeX on the file(s):", then one name a line).
// An aux file that nothing reads or names, such as figbib's list of figures, is not this
// document's bibliography.
std::vector<std::string> Run::bibliography_aux_stems() const {
  std::vector<std::string> stems{m_stem};
  std::set<std::string> seen{m_stem};
  const auto add = [&](std::string stem) {
    if (stem.empty() || stem.starts_with('/') || stem.find("..") != std::string::npos) return;
    if (stems.size() < kMaxAuxFiles && seen.insert(stem).second) stems.push_back(std::move(stem));
  };
  for (std::size_t i = 0; i < stems.size(); ++i) {
    for (const auto& rest : line_rests(file(stems[i] + ".aux"), "\\@input{", 4096)) {
      const auto close = rest.find('}');
      if (close != std::string::npos && rest.substr(0, close).ends_with(".aux")) {
        add(rest.substr(0, close - 4));
      }
    }
  }
  for (const auto& rest : line_rests(file(m_stem + ".log"), "(bibtopic)", 4096)) {
    const auto from = rest.find_first_not_of(' ');
    // A part's name is one word; the request's last line and other notes are sentences.
    if (from != std::string::npos && rest.find(' ', from) == std::string::npos)
      add(rest.substr(from));
  }
  return stems;
}

Status<EngineError> Run::bibtex_pass(StatusSink& sink, const std::string& stem) {
  sink.note_highlighted("Running ", "BibTeX", " ...");
  Environment env = safe_environment();
  // bibtex runs inside the run folder (it writes beside the aux); the .bib and .bst files
  // are those the document wrote, then those of the program's working directory.
  std::vector<std::string> folders{m_folder.path().string()};
  if (const auto cwd = working_directory_for_search()) folders.push_back(*cwd);
  env.push_back(search_first("BIBINPUTS", folders));
  env.push_back(search_first("BSTINPUTS", folders));
  auto output = run_helper(m_settings.m_bundle->bibtex, {stem}, m_folder.path(), std::move(env),
                           {file(stem + ".blg")});
  if (!output) return Err{report_start_failure(sink, "BibTeX", std::move(output).error())};
  // 1 means warnings only (an unknown citation, say); the .bbl is complete.
  if (output->timed_out || output->output_exceeded || output->bound_exceeded ||
      output->signal != 0 || output->exit_code > 1) {
    return Err{report_failure(sink, "BibTeX", *output)};
  }
  return Unit{};
}

Status<EngineError> Run::biber_pass(StatusSink& sink) {
  sink.note_highlighted("Running ", "biber", " ...");
  const auto biber = find_program("biber");
  if (biber.empty()) {
    EngineError error(texts::biber_missing());
    sink.report(MessageKind::error, error.message(), nullptr);
    return Err{std::move(error)};
  }
  auto output = run_helper(biber, {"--output-directory", m_folder.path().string(), m_stem}, {},
                           safe_environment(), {file(m_stem + ".blg")});
  if (!output) return Err{report_start_failure(sink, "biber", std::move(output).error())};
  if (!output->succeeded()) return Err{report_failure(sink, "biber", *output)};
  return Unit{};
}

Status<EngineError> Run::pdf_pass(StatusSink& sink) {
  sink.note_highlighted("Running ", "xdvipdfmx", " ...");
  Environment env = safe_environment();
  env.emplace_back("SOURCE_DATE_EPOCH", std::to_string(epoch(m_settings.m_build_date)));
  // Images the document wrote are found as TeX found them.
  env.push_back(search_first("TEXINPUTS", {m_folder.path().string()}));
  const auto pdf_file = file(m_stem + ".pdf");
  auto output = run_helper(m_settings.m_bundle->xdvipdfmx,
                           {"-q", "-o", pdf_file.string(), file(m_stem + ".xdv").string()}, {},
                           std::move(env));
  if (!output) return Err{report_start_failure(sink, "xdvipdfmx", std::move(output).error())};
  if (!output->succeeded()) {
    // What it leaves behind is a partial file.
    std::error_code ec;
    std::filesystem::remove(pdf_file, ec);
    return Err{report_failure(sink, "xdvipdfmx", *output)};
  }
  return Unit{};
}

MemoryFiles Run::take_memory_files() && {
  m_watch.reset();
  ScratchFolder folder = std::move(m_folder);
  auto names = files_below(folder.path());
  names.erase(m_settings.m_input_name);
  std::vector<std::pair<std::string, MemoryFiles::Bytes>> held;
  if (!m_settings.m_print_stdout) {
    const std::string terminal = m_terminal.text();
    held.emplace_back(kTerminalOutput, MemoryFiles::Bytes(terminal.begin(), terminal.end()));
  }
  return MemoryFiles(std::move(folder), std::move(names), std::move(held));
}

}  // namespace pendrake::tex
