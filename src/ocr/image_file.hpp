// The image file: opened with its size checked, then read straight into its base64 text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace pendrake_lib::ocr {

// The service takes images of about 5 MB; this only keeps a file picked by mistake (a video, a
// disk image) from being held in memory, so it sits far above that.
inline constexpr std::uint64_t kImageLimit = std::uint64_t{32} << 20;

struct ImageError {
  enum class Kind { os, too_large };
  Kind kind;
  int error_number = 0;    // os: errno
  std::uint64_t size = 0;  // too_large: the file's size; 0 where it cannot be told
};

class ImageFile {
 public:
  // Opens `path` and refuses it, before reading anything, when it is larger than `limit`.
  [[nodiscard]] static pendrake::Result<ImageFile, ImageError> open(const std::string& path,
                                                                    std::uint64_t limit);

  [[nodiscard]] std::uint64_t size() const { return m_size; }

  // Appends the base64 text of the whole file to `out`, a piece at a time, so the bytes are
  // never held whole beside their text. Reads at most limit + 1 bytes: a file that grows
  // past the limit meanwhile is refused too. Call once.
  [[nodiscard]] pendrake::Status<ImageError> append_base64(std::string& out);

 private:
  ImageFile(pendrake::Fd fd, std::uint64_t size, std::uint64_t limit)
      : m_fd(std::move(fd)), m_size(size), m_limit(limit) {}

  pendrake::Fd m_fd;
  std::uint64_t m_size;  // as the file stood when opened
  std::uint64_t m_limit;
};

// The length of the base64 text of `size` bytes, "=" fill included.
[[nodiscard]] constexpr std::uint64_t base64_length(std::uint64_t size) {
  return (size + 2) / 3 * 4;
}

}  // namespace pendrake_lib::ocr
