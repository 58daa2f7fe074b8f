// How much a run may keep in its folder in memory. A document can write without end to
// files of its own (\write, \openout, \shipout); the folder lies on a memory file system
// that the whole desktop shares, so every run is held to a size and a number of entries,
// and the folders of all runs at once to half of the space their file system had free.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace pendrake::tex {

inline constexpr std::uint64_t kRunFolderBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kRunFolderEntries = 10'000;

struct FolderBounds {
  std::uint64_t bytes = kRunFolderBytes;
  std::uint64_t entries = kRunFolderEntries;
};

struct FolderUse {
  std::uint64_t bytes = 0;    // the space its files take on the file system
  std::uint64_t entries = 0;  // files, folders and links below it
  std::uint64_t largest = 0;  // the size of its largest file
};

// One walk over the folder; links are counted, never followed.
[[nodiscard]] FolderUse measure_folder(const std::filesystem::path& folder);

enum class FolderBound { none, bytes, entries, shared };

// One run folder's part in the tally of all run folders on its file system.
class FolderWatch {
 public:
  FolderWatch(std::filesystem::path folder, FolderBounds bounds);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

  // Measures the folder and checks it: the bound it passed first, kept from then on. When
  // the folders together pass their share of the free space, a run that holds at least an
  // equal share of what they take is the one stopped, not one that happens to look.
  FolderBound look();

  [[nodiscard]] FolderBound passed() const noexcept { return m_passed; }
  [[nodiscard]] const FolderUse& use() const noexcept { return m_use; }
  [[nodiscard]] const FolderBounds& bounds() const noexcept { return m_bounds; }
  // What all run folders on the file system might hold at the last look: half of what it
  // would have free without them.
  [[nodiscard]] std::uint64_t shared_limit() const noexcept { return m_shared_limit; }
  // The folder the run folders are made in, for the texts.
  [[nodiscard]] std::filesystem::path parent() const { return m_folder.parent_path(); }

 private:
  std::filesystem::path m_folder;
  FolderBounds m_bounds;
  dev_t m_device = 0;
  FolderUse m_use;
  FolderBound m_passed = FolderBound::none;
  std::uint64_t m_shared_limit = 0;
};

}  // namespace pendrake::tex
