/*
 * Measures a run folder by walking it through descriptors without following links, and keeps one
 * process-wide tally, per device, of the bytes that all watched run folders held when last
 * measured. A FolderWatch adds itself to its device's run count when built. Each look swaps its
 * old share of the device total for a fresh measurement, derives the shared limit from the free
 * space, and latches the first bound passed. The destructor takes back its last share and drops
 * the device entry once no run is left on it. Every tally change happens under the one mutex.
 */
#include "platform/tex/folder_bounds.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace pendrake::tex {
namespace {

// Deeper than any helper goes; a document cannot make folders at all.
constexpr int kMaxDepth = 32;

// Takes ownership of folder_fd: fdopendir adopts it, and on failure it is closed here, so the
// caller must never close it. Bytes are allocated blocks, so a file with st_blocks 8 adds 8 × 512
// = 4096 bytes.
void walk(int folder_fd, FolderUse& use, int depth) {
  DIR* const dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    ++use.entries;
    struct stat info {};
    // An entry that cannot be statted, such as one removed meanwhile, is still counted in entries
    // but adds no bytes.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    use.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
    if (S_ISREG(info.st_mode)) {
      use.largest = std::max(use.largest, static_cast<std::uint64_t>(info.st_size));
    } else if (S_ISDIR(info.st_mode) && depth < kMaxDepth) {
      const int sub =
          ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, use, depth + 1);
    }
  }
  ::closedir(dir);
}

// What the run folders on each file system take together, as last measured.
struct Tally {
  struct Device {
    std::uint64_t bytes = 0;
    int runs = 0;
  };
  std::mutex mutex;
  std::map<dev_t, Device> devices;
};

Tally& tally() {
  // Never destroyed: a run may still be ending while the process exits.
  static Tally* const instance = new Tally();  // NOLINT(cppcoreguidelines-owning-memory)
  return *instance;
}

}  // namespace

FolderUse measure_folder(const std::filesystem::path& folder) {
  FolderUse use;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) walk(fd, use, 0);
  return use;
}

FolderWatch::FolderWatch(std::filesystem::path folder, FolderBounds bounds)
    : m_folder(std::move(folder)), m_bounds(bounds) {
  struct stat info {};
  // When stat fails, m_device stays 0 and the run is tallied under device 0.
  if (::stat(m_folder.c_str(), &info) == 0) m_device = info.st_dev;
  Tally& t = tally();
  const std::lock_guard lock(t.mutex);
  ++t.devices[m_device].runs;
}

FolderWatch::~FolderWatch() {
  Tally& t = tally();
  const std::lock_guard lock(t.mutex);
  auto& device = t.devices[m_device];
  // The min keeps the unsigned total from wrapping when it is already below this run's share.
  device.bytes -= std::min(device.bytes, m_use.bytes);
  if (--device.runs <= 0) t.devices.erase(m_device);
}

FolderBound FolderWatch::look() {
  // Once a bound is passed, no more measuring is done, and the tally keeps this run's last share.
  if (m_passed != FolderBound::none) return m_passed;
  const FolderUse use = measure_folder(m_folder);
  struct statvfs fs {};
  const bool known = ::statvfs(m_folder.c_str(), &fs) == 0;
  const std::uint64_t free = known ? static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize : 0;

  Tally& t = tally();
  const std::lock_guard lock(t.mutex);
  auto& device = t.devices[m_device];
  // Replaces this run's old share with the new one: a total of 300 with an old share of 100 and a
  // new measurement of 150 becomes 350.
  device.bytes = device.bytes - std::min(device.bytes, m_use.bytes) + use.bytes;
  m_use = use;
  // The free space does not count what the run folders hold already.
  m_shared_limit = (free + device.bytes) / 2;
  // Checked in this order, so a folder over both its byte and entry bounds reports bytes. The
  // shared bound needs known free space and stops only a run whose use times the run count reaches
  // the total: with 3 runs holding 900 MB, a 300 MB run is stopped and a 200 MB run is not.
  if (use.bytes > m_bounds.bytes) {
    m_passed = FolderBound::bytes;
  } else if (use.entries > m_bounds.entries) {
    m_passed = FolderBound::entries;
  } else if (known && device.bytes > m_shared_limit &&
             use.bytes * static_cast<std::uint64_t>(device.runs) >= device.bytes) {
    m_passed = FolderBound::shared;
  }
  return m_passed;
}

}  // namespace pendrake::tex
