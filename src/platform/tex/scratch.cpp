/*
 * Creates, empties and removes a run's private folder, and lists the files in one.
 * `ScratchFolder::create_in` tries each candidate parent in order, skipping any whose path is not
 * plain or that is not held in memory, and keeps the first folder `make_owned_folder` gives back.
 * A `ScratchFolder` owns its path: moving it hands the path over and leaves the source empty, so
 * exactly one object removes the folder when it is destroyed or assigned over.
 */
#include "platform/tex/scratch.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/tex/live_runs.hpp"
#include "platform/tex/texts.hpp"

namespace pendrake::tex {

bool is_memory_filesystem(const std::filesystem::path& dir) {
  struct statfs info {};
  // If `statfs` fails, for example because the directory is missing, the candidate counts as not
  // in memory and is skipped; this is not an error.
  if (::statfs(dir.c_str(), &info) != 0) return false;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

bool is_plain_path(std::string_view path) {
  for (const char c : path) {
    // This is an allow-list, so a blank, '$', ':', '~' or any non-ASCII byte makes the path not
    // plain. An empty path passes. For example, "/run/user/1000" is plain and "/tmp/my dir" is
    // not.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return true;
}

std::vector<std::filesystem::path> run_folder_parents() {
  std::vector<std::filesystem::path> bases;
  // Only an absolute value is used, so the folder never ends up relative to the working directory.
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
      runtime_dir != nullptr && runtime_dir[0] == '/') {
    bases.emplace_back(runtime_dir);
  }
  bases.emplace_back("/dev/shm");
  return bases;
}

Result<ScratchFolder> ScratchFolder::create() { return create_in(run_folder_parents()); }

Result<ScratchFolder> ScratchFolder::create_in(const std::vector<std::filesystem::path>& bases) {
  for (const auto& base : bases) {
    if (!is_plain_path(base.string()) || !is_memory_filesystem(base)) continue;
    auto folder = make_owned_folder(base, kRunFolderPrefix);
    if (folder) return ScratchFolder(std::move(*folder));
    // A quitting error stops the search at once; any other failure moves on to the next parent.
    if (folder.error() == texts::quitting()) return err(folder.error());
  }
  // This is reached when there were no candidates, or when every one was skipped or failed.
  return err(texts::no_memory_folder());
}

std::size_t remove_abandoned_run_folders() {
  std::size_t removed = 0;
  for (const auto& base : run_folder_parents()) {
    removed += remove_abandoned_folders(base, kRunFolderPrefix);
  }
  return removed;
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, std::nullopt)) {}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept {
  if (this != &other) {
    // The folder held now is removed before the other's path is taken, or it would be left behind.
    // The self-check keeps a self-move from deleting the folder.
    remove();
    m_path = std::exchange(other.m_path, std::nullopt);
  }
  return *this;
}

ScratchFolder::~ScratchFolder() { remove(); }

void ScratchFolder::empty() noexcept {
  if (!m_path) return;
  std::error_code ec;
  // An error opening or advancing the listing ends it quietly. Each removal ignores its own
  // errors, so the function can stay `noexcept`.
  for (auto it = std::filesystem::directory_iterator(*m_path, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

void ScratchFolder::remove() noexcept {
  if (!m_path) return;
  remove_owned_folder(*m_path);
  // The reset makes a later call, such as the destructor's, do nothing.
  m_path.reset();
}

std::set<std::string> files_below(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // `is_symlink` is checked first because `is_regular_file` follows links. An error stops the
    // listing and keeps what was found so far.
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    auto name = std::filesystem::relative(it->path(), folder, ec).string();
    if (!ec) names.insert(std::move(name));
  }
  return names;
}

}  // namespace pendrake::tex
