// Runs one helper program to its end with an explicit argument vector (no shell),
// stdin from /dev/null and both output streams captured, in a process group of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace pendrake::tex {

struct ProcessSpec {
  std::filesystem::path program;  // absolute
  std::vector<std::string> args;  // without argv[0]
  std::filesystem::path cwd;      // empty: the program's own working directory
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  // A program that has written more than this many bytes, both streams and the watched
  // files together, is killed at once; zero means no limit.
  std::uint64_t output_limit = 0;
  std::vector<std::filesystem::path> watched_files;  // the logs it writes
  // A program still running at this moment is killed; none means no limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Asked on the same looks as the output limit and once more when the program has ended;
  // true stops the program at once.
  std::function<bool()> over_bound;
  // The largest file the program may write (RLIMIT_FSIZE); zero means no limit. Past it the
  // program is killed by SIGXFSZ.
  std::uint64_t file_size_limit = 0;
};

struct ProcessOutput {
  int exit_code = 0;             // valid when signal == 0
  int signal = 0;                // the signal that ended the process, or 0
  bool timed_out = false;        // killed for running past the deadline
  bool output_exceeded = false;  // killed for writing past the output limit
  bool bound_exceeded = false;   // killed, or failed at its end, for passing over_bound
  // Each stream as HeadTail holds it: whole, or its beginning and end.
  std::string out;
  std::string err;

  [[nodiscard]] bool succeeded() const noexcept {
    return !timed_out && !output_exceeded && !bound_exceeded && signal == 0 && exit_code == 0;
  }
};

// Fails only when the program cannot be started; its own failure is in the output.
[[nodiscard]] Result<ProcessOutput> run_process(const ProcessSpec& spec);

// Wall time the calling thread has spent in run_process so far; lets a caller tell its
// own overhead from the helpers' time.
[[nodiscard]] std::chrono::nanoseconds helper_time_on_this_thread() noexcept;

// Absolute path of `name` on PATH (relative PATH entries are skipped), or empty.
[[nodiscard]] std::filesystem::path find_program(const std::string& name);

}  // namespace pendrake::tex
