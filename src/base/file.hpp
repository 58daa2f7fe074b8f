// Whole-file reads, paths and errno texts shared by the modules that touch files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pendrake::file {

// A failed file operation: the step that failed and its errno, for callers to word.
struct Error {
  enum class Step { open, read, write };
  Step step;
  int error_number;  // errno
};

// The whole file at `path`, read into std::string or std::vector<std::uint8_t>. A folder opens
// and then fails to read (EISDIR); a path with a NUL fails to open (EINVAL).
template <class Bytes = std::string>
[[nodiscard]] Result<Bytes, Error> read_whole(const std::string& path);

// The folder holding `path`: "/a/b" for "/a/b/c", "/" for "/a" and for a name without a slash.
[[nodiscard]] std::string_view parent_folder(std::string_view path) noexcept;

// The system's description of an errno value followed by " (os error N)".
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace pendrake::file
