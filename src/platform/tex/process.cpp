/*
 * Runs a helper program as a tracked child and collects what it prints. run_process builds argv
 * and an environment, opens three CLOEXEC pipes and /dev/null for stdin, and forks through
 * fork_tracked. In the child, exec_child rewires the descriptors, applies the file size limit and
 * calls execve. The parent polls stdout and stderr into head-and-tail buffers until both close. It
 * kills the child's process group when the deadline passes or when a periodic look finds the
 * output limit or the caller's bound passed. It then waits, reports an exec failure sent over the
 * status pipe, and records the exit code or signal.
 */
#include "platform/tex/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/fd.hpp"
#include "platform/tex/bounded.hpp"
#include "platform/tex/live_runs.hpp"

extern char** environ;

namespace pendrake::tex {
namespace {

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  // Both ends are CLOEXEC, so children started by other threads do not inherit them; the child
  // gets its ends through dup2, and the copies dup2 makes do not carry the flag.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return err(std::string("pipe: ") + std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const auto name = item.substr(0, item.find('='));
    bool overridden = false;
    // An inherited variable is dropped when its name matches any spec key, and the spec's pairs
    // are appended afterwards: inherited shell_escape=t with spec shell_escape=f leaves only
    // shell_escape=f.
    for (const auto& [key, value] : spec.env) overridden = overridden || name == key;
    if (!overridden) env.emplace_back(item);
  }
  for (const auto& [key, value] : spec.env) env.push_back(key + "=" + value);
  return env;
}

// Builds the null-terminated array execve needs. The pointers stay valid only while `texts` is
// neither resized nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls between fork and exec: other threads may hold locks.
// The children die with the thread that started them; end_all_runs stops them sooner.
[[noreturn]] void exec_child(int stdin_fd, int out_fd, int err_fd, int status_fd, pid_t parent,
                             const char* cwd, std::uint64_t file_size_limit, const char* program,
                             char* const* argv, char* const* envp) {
  // Sends errno through the status pipe, so the parent can tell a failed setup or exec apart from
  // the program's own exit code 127.
  const auto fail = [&status_fd] {
    const int code = errno;
    [[maybe_unused]] const auto written = ::write(status_fd, &code, sizeof code);
    ::_exit(127);
  };
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent had already died before prctl, the death signal would never arrive, so the child
  // leaves at once.
  if (::getppid() != parent) ::_exit(127);
  if (::dup2(stdin_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail();
  if (cwd != nullptr && ::chdir(cwd) != 0) fail();
  if (file_size_limit > 0) {
    // A file that grows faster than the looks at the folder stops here. The program must
    // die of SIGXFSZ rather than see EFBIG and go on, whatever this thread had set for it.
    const struct rlimit limit { file_size_limit, file_size_limit };
    // Process id 0 means the calling process; the soft and hard limits are both set.
    if (::syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &limit, nullptr) != 0) fail();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &default_action, nullptr);
    sigset_t unblock;
    ::sigemptyset(&unblock);
    ::sigaddset(&unblock, SIGXFSZ);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  }
  // Everything else, including descriptors other threads opened without O_CLOEXEC.
  if (status_fd != 3) {
    // Moving the status end to descriptor 3 keeps it open through close_range from 4 up. Being
    // CLOEXEC, it closes on a successful execve, so the parent then reads nothing from it.
    if (::dup2(status_fd, 3) < 0) fail();
    status_fd = 3;
  }
  ::fcntl(status_fd, F_SETFD, FD_CLOEXEC);
  ::syscall(SYS_close_range, 4U, ~0U, 0U);
  ::execve(program, argv, envp);
  // Reached only when execve returned, that is, when it failed.
  fail();
  ::_exit(127);
}

// How often the files a program writes are looked at while it runs, at the most.
constexpr std::chrono::milliseconds kLookInterval{50};
// A look over a folder of many files takes time: at most a fifth of the program's.
constexpr int kLookCostFactor = 4;

// What the program has written so far: both streams and the files it is watched by.
std::uint64_t written(const std::array<HeadTail, 2>& streams,
                      const std::vector<std::filesystem::path>& files) {
  // Bytes that passed through both pipes plus the current sizes of the watched regular files; a
  // missing file or a link adds nothing.
  std::uint64_t total = streams[0].total() + streams[1].total();
  for (const auto& file : files) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return total;
}

thread_local std::chrono::nanoseconds t_helper_time{0};

class HelperTimer {
 public:
  HelperTimer() = default;
  HelperTimer(const HelperTimer&) = delete;
  HelperTimer& operator=(const HelperTimer&) = delete;
  // Adds the elapsed time on every way out of run_process, including early error returns.
  ~HelperTimer() { t_helper_time += std::chrono::steady_clock::now() - m_start; }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace

std::chrono::nanoseconds helper_time_on_this_thread() noexcept { return t_helper_time; }

Result<ProcessOutput> run_process(const ProcessSpec& spec) {
  const HelperTimer timer;
  std::vector<std::string> argv_texts;
  argv_texts.reserve(spec.args.size() + 1);
  argv_texts.push_back(spec.program.string());
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto env_texts = build_environment(spec);
  const auto argv = pointers(argv_texts);
  const auto envp = pointers(env_texts);
  const std::string program = spec.program.string();
  const std::string cwd = spec.cwd.string();

  // The child's stdin reads end of file at once.
  const Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_in.get() < 0) return err(std::string("/dev/null: ") + std::strerror(errno));
  auto out_pipe = make_pipe();
  if (!out_pipe) return err(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return err(err_pipe.error());
  auto status_pipe = make_pipe();
  if (!status_pipe) return err(status_pipe.error());

  const pid_t parent = ::getpid();
  // The lambda captures by reference; it runs in the child's copy of this memory, before execve
  // replaces it.
  const auto forked = fork_tracked([&] {
    exec_child(null_in.get(), out_pipe->write.get(), err_pipe->write.get(),
               status_pipe->write.get(), parent, cwd.empty() ? nullptr : cwd.c_str(),
               spec.file_size_limit, program.c_str(), argv.data(), envp.data());
  });
  if (!forked) return err(forked.error());
  const pid_t pid = *forked;
  // The parent closes its copies of the write ends: otherwise the reads below would never see end
  // of file, and the status read would block after a successful exec.
  out_pipe->write.reset();
  err_pipe->write.reset();
  status_pipe->write.reset();

  ProcessOutput output;
  // A negative pid signals the whole process group that fork_tracked gave the child, so its own
  // children are killed too.
  const auto stop = [pid] { ::kill(-pid, SIGKILL); };
  std::array<pollfd, 2> polls{pollfd{out_pipe->read.get(), POLLIN, 0},
                              pollfd{err_pipe->read.get(), POLLIN, 0}};
  std::array<HeadTail, 2> held{};
  int open_streams = 2;
  std::array<char, 65536> buffer{};
  const auto now = std::chrono::steady_clock::now;
  const bool looking = spec.output_limit > 0 || spec.over_bound;
  const auto passed_a_bound = [&] {
    if (spec.output_limit > 0 && written(held, spec.watched_files) > spec.output_limit) {
      output.output_exceeded = true;
    } else if (spec.over_bound && spec.over_bound()) {
      output.bound_exceeded = true;
    }
    return output.output_exceeded || output.bound_exceeded;
  };
  auto next_look = now();
  while (open_streams > 0) {
    int timeout_ms = -1;
    if (spec.deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*spec.deadline - now()).count();
      if (left <= 0) {
        stop();
        output.timed_out = true;
        break;
      }
      // One millisecond is added so that poll wakes at or just after the deadline: with 250 ms
      // left it waits 251 ms. The wait is capped at 60 s.
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left + 1, 60'000));
    }
    if (looking) {
      // The files grow without a word on the pipes: look at them now and then.
      if (const auto started = now(); started >= next_look) {
        if (passed_a_bound()) {
          stop();
          break;
        }
        // The next look comes at least 50 ms later, or four times the cost of this look: a look
        // that took 30 ms schedules the next 120 ms later, keeping looks to a fifth of the time.
        next_look = now() + std::max<std::chrono::steady_clock::duration>(
                                kLookInterval, kLookCostFactor * (now() - started));
      }
      const auto until_look =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_look - now()).count() + 1;
      // Poll waits for whichever comes first, the deadline or the next look; -1 means no limit.
      timeout_ms = timeout_ms < 0 ? static_cast<int>(until_look)
                                  : std::min(timeout_ms, static_cast<int>(until_look));
    }
    const int ready = ::poll(polls.data(), polls.size(), timeout_ms);
    if (ready < 0) {
      // Any poll error other than EINTR ends the reading early.
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      // One read per ready stream per round; a hangup also sets revents, and the read then returns
      // 0.
      const ssize_t n = ::read(polls[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        held[i].append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        polls[i].fd = -1;
        --open_streams;
      }
    }
  }
  out_pipe->read.reset();
  err_pipe->read.reset();
  output.out = held[0].text();
  output.err = held[1].text();

  // Waited for without reaping first: until it is taken off the list, the process group id
  // cannot go to another process.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its id stays taken until forget_process has removed it
  // from the list.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  forget_process(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(std::string("waitpid: ") + std::strerror(errno));
  }
  int exec_errno = 0;
  // A full errno means exec_child failed; a successful exec closed the write end, and the read
  // then returns 0.
  if (::read(status_pipe->read.get(), &exec_errno, sizeof exec_errno) ==
      static_cast<ssize_t>(sizeof exec_errno)) {
    return err(program + ": " + std::strerror(exec_errno));
  }
  // Exactly one of signal and exit_code is set from the status.
  if (WIFSIGNALED(status)) {
    output.signal = WTERMSIG(status);
  } else {
    output.exit_code = WEXITSTATUS(status);
  }
  // What it wrote between the last look and its end counts too.
  if (!output.timed_out && !output.output_exceeded && !output.bound_exceeded && spec.over_bound &&
      spec.over_bound()) {
    // The final check is skipped when the run was already stopped or timed out.
    output.bound_exceeded = true;
  }
  return output;
}

// Searches the PATH entries in order, or a fixed default when PATH is unset, and gives an empty
// path when no entry has a regular executable file by that name. Empty entries, as in "/a::/c",
// are not absolute and are skipped.
std::filesystem::path find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // When no colon is left, find gives npos and min turns it into the end of the text; a trailing
    // colon yields one last empty entry.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path dir(std::string(dirs.substr(start, end - start)));
    start = end + 1;
    // A relative entry would make the working directory choose the program.
    if (!dir.is_absolute()) continue;
    const auto candidate = dir / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace pendrake::tex
