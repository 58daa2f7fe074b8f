// The private folder a run's files live in: 0700, on a memory file system, removed with
// everything in it when the owner goes away.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pendrake::tex {

// Run folders are named "pendrake-run-<pid>-XXXXXX" after the process that made them.
inline constexpr std::string_view kRunFolderPrefix = "pendrake-run-";

class ScratchFolder {
 public:
  // Creates a fresh folder under $XDG_RUNTIME_DIR, else /dev/shm; never on a disk.
  [[nodiscard]] static Result<ScratchFolder> create();
  // The same with the candidate parents given; the first usable one is taken.
  [[nodiscard]] static Result<ScratchFolder> create_in(
      const std::vector<std::filesystem::path>& candidates);

  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&& other) noexcept;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return *m_path; }
  // Removes everything in the folder; the folder itself stays.
  void empty() noexcept;

 private:
  explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  void remove() noexcept;

  std::optional<std::filesystem::path> m_path;
};

// Where run folders are made, in the order they are tried: $XDG_RUNTIME_DIR, /dev/shm.
[[nodiscard]] std::vector<std::filesystem::path> run_folder_parents();

// Removes the run folders that processes which no longer exist left behind in those places.
std::size_t remove_abandoned_run_folders();

// Whether TeX and kpathsea take every character of `path` literally (no blanks, no
// path separators or variable references of kpathsea).
[[nodiscard]] bool is_plain_path(std::string_view path);

// The regular files below `folder` by their names relative to it; links are left out, the
// run folder's link to the format among them.
[[nodiscard]] std::set<std::string> files_below(const std::filesystem::path& folder);

// Whether `dir` is on a file system held in memory (tmpfs or ramfs).
[[nodiscard]] bool is_memory_filesystem(const std::filesystem::path& dir);

}  // namespace pendrake::tex
