#include "platform/tex/live_runs.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/tex/texts.hpp"

namespace pendrake::tex {
namespace {

struct Registry {
  std::mutex mutex;
  bool ending = false;
  std::set<std::filesystem::path> folders;
  std::set<pid_t> processes;
};

Registry& registry() {
  // Never destroyed: a run may still be ending while the process exits.
  static Registry* const instance = new Registry();  // NOLINT(cppcoreguidelines-owning-memory)
  return *instance;
}

void remove_tree(const std::filesystem::path& folder) noexcept {
  // A helper that was just killed may still finish a write in it: try again briefly.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The process id in "<prefix><pid>-XXXXXX", or 0 when `name` is not of that form.
pid_t owner_in_name(std::string_view name, std::string_view prefix) {
  constexpr std::size_t kRandom = 6;
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() != dash + 1 + kRandom) return 0;
  for (const char c : name.substr(dash + 1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return 0;
  }
  pid_t pid = 0;
  const auto digits = name.substr(0, dash);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

}  // namespace

Result<std::filesystem::path> make_owned_folder(const std::filesystem::path& parent,
                                                std::string_view prefix) {
  std::string templ =
      (parent / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (r.ending) return err(texts::quitting());
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(templ.data()) == nullptr) return err(std::strerror(errno));
  r.folders.emplace(templ);
  return std::filesystem::path(templ);
}

void remove_owned_folder(const std::filesystem::path& folder) noexcept {
  remove_tree(folder);
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.folders.erase(folder);
}

Result<pid_t> fork_tracked(const std::function<void()>& child) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (r.ending) return err(texts::quitting());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    child();
    ::_exit(127);
  }
  if (pid < 0) return err(std::string("fork: ") + std::strerror(errno));
  // Also here, so that a kill right after this cannot miss a child that has not run yet.
  ::setpgid(pid, pid);
  r.processes.insert(pid);
  return pid;
}

void forget_process(pid_t pid) noexcept {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.processes.erase(pid);
}

void end_all_runs() noexcept {
  Registry& r = registry();
  std::set<std::filesystem::path> folders;
  {
    const std::lock_guard lock(r.mutex);
    r.ending = true;
    for (const pid_t pid : r.processes) ::kill(-pid, SIGKILL);
    folders.swap(r.folders);
  }
  for (const auto& folder : folders) remove_tree(folder);
}

std::size_t remove_abandoned_folders(const std::filesystem::path& parent, std::string_view prefix) {
  std::size_t removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(parent, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const pid_t owner = owner_in_name(it->path().filename().string(), prefix);
    if (owner == 0 || owner == ::getpid()) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    // EPERM means the process exists (as another user): only ESRCH says it is gone.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    remove_tree(it->path());
    ++removed;
  }
  return removed;
}

}  // namespace pendrake::tex
