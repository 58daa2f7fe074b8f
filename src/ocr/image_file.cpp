#include "ocr/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pendrake_lib::ocr {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

pendrake::Result<std::string, int> read_whole_file(const std::string& path) {
  // A NUL would silently cut the path short and open some other file.
  if (path.find('\0') != std::string::npos) return pendrake::Err<int>{EINVAL};
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return pendrake::Err<int>{errno};

  // Read straight into the result: images can be large and are held only once.
  std::size_t chunk = 64 * 1024;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    chunk = static_cast<std::size_t>(info.st_size) + 1;  // + 1 sees the end in one more read
  }
  std::string bytes;
  while (true) {
    const std::size_t used = bytes.size();
    bytes.resize(used + chunk);
    // A folder opens fine and fails here with EISDIR.
    const ssize_t got = ::read(fd.get(), bytes.data() + used, chunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) return pendrake::Err<int>{errno};
    bytes.resize(used + static_cast<std::size_t>(got));
    if (got == 0) break;
    chunk = 64 * 1024;
  }
  return bytes;
}

}  // namespace pendrake_lib::ocr
