// What a helper program writes is held only up to a fixed size: its beginning and its end,
// with a line saying how much was left out between them. A runaway document can write
// gigabytes; a real one writes a few megabytes at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pendrake::tex {

// Bytes kept from the start and from the end of one output stream or log file.
inline constexpr std::size_t kHeldHead = 2 * 1024 * 1024;
inline constexpr std::size_t kHeldTail = 2 * 1024 * 1024;

// The beginning and the end of a byte stream, appended to piece by piece.
class HeadTail {
 public:
  HeadTail(std::size_t head = kHeldHead, std::size_t tail = kHeldTail) noexcept
      : m_head_limit(head), m_tail_limit(tail) {}

  void append(std::string_view bytes);

  // Every byte appended so far, also those no longer held.
  [[nodiscard]] std::uint64_t total() const noexcept { return m_total; }

  // The whole stream when it fits, else its head, the left-out line and its tail.
  [[nodiscard]] std::string text() const;

 private:
  std::size_t m_head_limit;
  std::size_t m_tail_limit;
  std::uint64_t m_total = 0;
  std::string m_head;
  std::string m_tail;  // may hold up to twice the limit between trims
};

// The line that stands for `count` bytes left out, on a line of its own.
[[nodiscard]] std::string left_out_line(std::uint64_t count);

// The file's text, held in the same way; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_head_tail(const std::filesystem::path& file,
                                                        std::size_t head = kHeldHead,
                                                        std::size_t tail = kHeldTail);

}  // namespace pendrake::tex
