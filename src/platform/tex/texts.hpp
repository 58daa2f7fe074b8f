// Every text the engine layer reports or fails with.
#pragma once

#include <cstdint>
#include <string>

namespace pendrake::tex::texts {

// Wraps the name in double quotes as it is; quotes inside the name are not escaped.
inline std::string quoted(const std::string& name) { return "\"" + name + "\""; }

inline std::string missing_program(const std::string& name) {
  return "TeX Live is incomplete: the program " + quoted(name) +
         " was not found on the search path (install texlive-xetex, "
         "texlive-latex-recommended and texlive-bibtex-extra)";
}
inline std::string missing_latex() {
  return "TeX Live is incomplete: the LaTeX sources (latex.ltx, xelatex.ini) were not found "
         "(install texlive-latex-recommended and texlive-xetex)";
}
inline std::string engine_unusable(const std::string& path) {
  return "TeX Live is unusable: " + quoted(path) + " --version failed";
}
inline std::string no_cache_folder() {
  return "cannot find a cache folder: none of $PENDRAKE_CACHE_DIR, $XDG_CACHE_HOME and $HOME "
         "is set";
}
inline std::string cache_not_creatable(const std::string& path, const std::string& reason) {
  return "cannot create the cache folder " + quoted(path) + ": " + reason;
}
inline std::string no_memory_folder() {
  return "no folder in memory for the document's files: neither $XDG_RUNTIME_DIR nor /dev/shm "
         "is a usable tmpfs";
}
inline std::string quitting() { return "the program is quitting: no new run starts"; }
inline std::string cannot_write_input(const std::string& reason) {
  return "cannot store the document in memory: " + reason;
}
inline std::string unsupported_format(const std::string& name) {
  return "unsupported format " + quoted(name) + " (only \"latex\" is available)";
}
inline std::string missing_setting(const std::string& name) {
  return "the run was set up without its " + name;
}

inline std::string generating_format() {
  return "generating format \"latex\"; this takes a few seconds, once";
}
inline std::string format_failed() { return "failed to generate the \"latex\" format"; }

// A timeout is checked first, then a nonzero signal, and only then the exit code; limit_seconds is
// read only when timed_out is true.
inline std::string exit_description(const std::string& program, int exit_code, int signal,
                                    bool timed_out = false, int limit_seconds = 0) {
  // The time limit is the whole compile's: the program itself may have run for less.
  if (timed_out) {
    return program + " was stopped after the compile had run for " + std::to_string(limit_seconds) +
           " seconds";
  }
  if (signal != 0) return program + " was terminated by signal " + std::to_string(signal);
  return program + " exited with error code " + std::to_string(exit_code);
}
inline std::string output_limit(const std::string& program, std::uint64_t limit_bytes) {
  // Integer division truncates: a limit of 1,500,000 bytes reads "1 MB", and anything under
  // 1,000,000 reads "0 MB".
  return program + " was stopped: it wrote more than " + std::to_string(limit_bytes / 1'000'000) +
         " MB of output (a runaway loop?)";
}
// A size as the bounds are set: whole GiB or MiB where it is one, else decimal MB, or kB and
// bytes for the share of a nearly full file system, which can be that small.
inline std::string size_text(std::uint64_t bytes) {
  // Binary units apply only to exact multiples. 2 << 30 gives "2 GiB". 1.5 GiB is no whole GiB but
  // is 1536 whole MiB, so it gives "1536 MiB". 1,500,000 is no whole MiB and gives "1 MB" after
  // truncation. 2500 gives "2 kB", 1 gives "1 byte" and 0 gives "0 bytes".
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= 1'000'000) return std::to_string(bytes / 1'000'000) + " MB";
  if (bytes >= 1'000) return std::to_string(bytes / 1'000) + " kB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
// The size goes through size_text, so a 1 GiB limit prints as "1 GiB", not as decimal megabytes.
inline std::string folder_bytes_limit(const std::string& program, std::uint64_t limit_bytes) {
  return program + " was stopped: the compile's files took more than " + size_text(limit_bytes) +
         " (a runaway loop?)";
}
inline std::string folder_entries_limit(const std::string& program, std::uint64_t limit) {
  return program + " was stopped: the compile made more than " + std::to_string(limit) +
         " files (a runaway loop?)";
}
// The folder is inserted without quotes, unlike names that go through quoted().
inline std::string shared_space_limit(const std::string& program, const std::string& folder,
                                      std::uint64_t limit_bytes) {
  return program + " was stopped: the files of the compiles running now took more than " +
         size_text(limit_bytes) + ", half of the space free in " + folder + " (a runaway loop?)";
}
inline std::string file_size_limit(const std::string& program, std::uint64_t limit_bytes) {
  return program + " was stopped: it wrote a file larger than " + size_text(limit_bytes) +
         " (a runaway loop?)";
}
// The folder is inserted without quotes.
inline std::string folder_full(const std::string& folder) {
  return "the folder for compiles, " + folder + ", is full";
}
inline std::string cannot_run(const std::string& program) { return "cannot run " + program; }

inline std::string halted() { return "halted on potentially-recoverable error as specified"; }
inline std::string no_xdv(const std::string& name) {
  return "TeX produced no output file " + quoted(name) + "; the document may be empty";
}
// passes is the count already run when the loop stops.
inline std::string rerun_limit(int passes) {
  return "TeX rerun seems needed, but stopping at " + std::to_string(passes) + " passes";
}
// Starts with a space and ends with "...", so it is appended to a sentence built elsewhere;
// created picks "was created" over "changed".
inline std::string rerun_reason(const std::string& name, bool created) {
  return " because " + quoted(name) + (created ? " was created" : " changed") + " ...";
}
// LaTeX or a package wrote in the log that the document needs another pass.
inline std::string rerun_requested(const std::string& log_name) {
  // Starts with a space, like rerun_reason, for the same kind of appending.
  return " because " + quoted(log_name) + " asks for a rerun ...";
}
inline std::string biber_missing() {
  return "the document needs biber, but it was not found on the search path (install biber)";
}

// A failed helper program: first line, then its standard output, then the second line
// and its standard error.
inline std::string tool_failed(const std::string& description) {
  // Ends with a line feed so that the captured standard output can be appended straight after it.
  return description + "; its standard output follows:\n";
}
inline std::string tool_stderr(const std::string& program) {
  return "the standard error of " + program + " follows:\n";
}
inline std::string tool_failed_display(const std::string& program) { return program + " failed"; }

}  // namespace pendrake::tex::texts
