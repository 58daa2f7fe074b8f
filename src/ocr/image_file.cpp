#include "ocr/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace pendrake_lib::ocr {

namespace {

using pendrake::Err;

// A whole number of 3-byte groups, so each piece encodes without "=" fill in the middle.
constexpr std::size_t kPiece = 3 * 16 * 1024;

// The size of a file that grew past the limit while it was read; 0 where it cannot be told (a
// device or a pipe has none).
std::uint64_t size_past(int fd, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return size > limit ? size : 0;
}

}  // namespace

pendrake::Result<ImageFile, ImageError> ImageFile::open(const std::string& path,
                                                        std::uint64_t limit) {
  // A NUL would silently cut the path short and open some other file.
  if (path.find('\0') != std::string::npos) return Err{ImageError{ImageError::Kind::os, EINVAL}};
  pendrake::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Err{ImageError{ImageError::Kind::os, errno}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Err{ImageError{ImageError::Kind::os, errno}};
  // Only a regular file has a meaningful size here; anything else is bounded while it is read.
  const std::uint64_t size =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (size > limit) return Err{ImageError{ImageError::Kind::too_large, 0, size}};
  return ImageFile(std::move(fd), size, limit);
}

pendrake::Status<ImageError> ImageFile::append_base64(std::string& out) {
  std::vector<char> piece(kPiece);
  std::uint64_t total = 0;
  bool at_end = false;
  while (!at_end) {
    // Fill the piece (reads may come back short) unless the file ends first.
    std::size_t filled = 0;
    while (filled < piece.size()) {
      const std::size_t wanted =
          std::min<std::uint64_t>(piece.size() - filled, m_limit + 1 - total);
      const ssize_t got = ::read(m_fd.get(), piece.data() + filled, wanted);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Err{ImageError{ImageError::Kind::os, errno}};
      if (got == 0) {
        at_end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
      total += static_cast<std::uint64_t>(got);
      if (total > m_limit) {
        return Err{ImageError{ImageError::Kind::too_large, 0, size_past(m_fd.get(), m_limit)}};
      }
    }
    out += pendrake::text::base64_encode(std::string_view(piece.data(), filled));
  }
  return pendrake::Unit{};
}

}  // namespace pendrake_lib::ocr
