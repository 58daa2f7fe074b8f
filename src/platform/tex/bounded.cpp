/*
 * Keeps at most a fixed number of bytes from the start and from the end of a stream or file, with
 * a line counting the bytes between them. HeadTail::append fills the head first, then the tail,
 * and counts every byte. text() derives the left-out count from the total. read_head_tail does the
 * same for a regular file by reading only its two ends with pread, so the middle is never read.
 */
#include "platform/tex/bounded.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fd.hpp"

namespace pendrake::tex {
namespace {

// A newline is added when needed so the marker starts its own line. Example: head "abc" gives
// "abc\n[... N bytes left out ...]\n" followed by the tail.
std::string joined(std::string_view head, std::uint64_t left_out, std::string_view tail) {
  std::string out;
  const std::string line = left_out_line(left_out);
  // The extra byte is room for that newline.
  out.reserve(head.size() + line.size() + tail.size() + 1);
  out.append(head);
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  out.append(line).append(tail);
  return out;
}

// Reads up to `size` bytes at `offset`; short only at the end of the file.
bool read_at(int fd, std::string& out, std::size_t size, off_t offset) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

}  // namespace

void HeadTail::append(std::string_view bytes) {
  m_total += bytes.size();
  // The tail only ever sees bytes past the head limit, so no byte is held twice.
  if (m_head.size() < m_head_limit) {
    const std::size_t take = std::min(bytes.size(), m_head_limit - m_head.size());
    m_head.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  if (bytes.empty() || m_tail_limit == 0) return;
  // A piece at least as long as the tail limit replaces the whole tail with its last bytes.
  if (bytes.size() >= m_tail_limit) {
    m_tail.assign(bytes.substr(bytes.size() - m_tail_limit));
    return;
  }
  m_tail.append(bytes);
  // Trimming only once the tail is twice its size keeps appends amortised constant.
  if (m_tail.size() >= 2 * m_tail_limit) m_tail.erase(0, m_tail.size() - m_tail_limit);
}

std::string HeadTail::text() const {
  // The tail may hold up to twice its limit, so only its last m_tail_limit bytes count. Example:
  // with limits 4 and 4 and 10 bytes appended at once, the head holds 4, the tail holds the last
  // 4, and 2 are left out.
  const std::size_t tail_size = std::min(m_tail.size(), m_tail_limit);
  const std::string_view tail = std::string_view(m_tail).substr(m_tail.size() - tail_size);
  const std::uint64_t left_out = m_total - m_head.size() - tail_size;
  // Nothing was dropped, so there is no marker.
  if (left_out == 0) return m_head + std::string(tail);
  return joined(m_head, left_out, tail);
}

std::string left_out_line(std::uint64_t count) {
  return "[... " + std::to_string(count) + " bytes left out ...]\n";
}

std::optional<std::string> read_head_tail(const std::filesystem::path& file, std::size_t head,
                                          std::size_t tail) {
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  // Pipes, devices and folders are refused, so st_size can be trusted as the length.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::string first;
  // Example: with 2 MiB limits a 3 MiB file is read whole from offset 0.
  if (size <= head + tail) {
    if (!read_at(fd.get(), first, static_cast<std::size_t>(size), 0)) return std::nullopt;
    return first;
  }
  std::string last;
  if (!read_at(fd.get(), first, head, 0) ||
      !read_at(fd.get(), last, tail, static_cast<off_t>(size - tail))) {
    return std::nullopt;
  }
  // The left-out count comes from the size fstat gave.
  return joined(first, size - head - tail, last);
}

}  // namespace pendrake::tex
