#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fd.hpp"

namespace pendrake::file {

template <class Bytes>
Result<Bytes, Error> read_whole(const std::string& path) {
  // A NUL would silently cut the path short and open some other file.
  if (path.find('\0') != std::string::npos) return Err{Error{Error::Step::open, EINVAL}};
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Err{Error{Error::Step::open, errno}};

  // Read straight into the result: files such as images can be large and are held only once.
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t chunk = kChunk;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    chunk = static_cast<std::size_t>(info.st_size) + 1;  // + 1 sees the end in one more read
  }
  Bytes bytes;
  while (true) {
    const std::size_t used = bytes.size();
    bytes.resize(used + chunk);
    const ssize_t got = ::read(fd.get(), bytes.data() + used, chunk);
    if (got < 0) {
      const int error_number = errno;
      bytes.resize(used);
      if (error_number == EINTR) continue;
      return Err{Error{Error::Step::read, error_number}};
    }
    bytes.resize(used + static_cast<std::size_t>(got));
    if (got == 0) break;
    chunk = kChunk;
  }
  return bytes;
}

template Result<std::string, Error> read_whole(const std::string&);
template Result<std::vector<std::uint8_t>, Error> read_whole(const std::string&);

std::string_view parent_folder(std::string_view path) noexcept {
  const auto slash = path.rfind('/');
  if (slash == 0 || slash == std::string_view::npos) return "/";
  return path.substr(0, slash);
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not live in `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pendrake::file
