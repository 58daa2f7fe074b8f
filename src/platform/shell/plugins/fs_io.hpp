// File reads and whole-file replacement for the file plug-in, with its error texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.hpp"
#include "base/result.hpp"

namespace pendrake::shell {

// Error texts end in the file layer's errno text, "… (os error N)".
using file::os_error_text;

// A failed read or write: the step and its errno, and the path as the page named it.
struct FileError {
  file::Error cause;
  std::string shown;

  // "failed to open file at path: {shown} with error: {errno text}", or "failed to read file as
  // text at path: …", or "failed to write bytes to file at path: …".
  [[nodiscard]] std::string text() const;
};

// Decodes a percent-encoded header value (the page encodes with encodeURIComponent).
// Malformed escapes, invalid UTF-8 and NUL are refused: a path that round-trips badly
// must not reach the file system as some other name.
Result<std::string> percent_decode_path(std::string_view encoded);

// Reads a whole file. `path` is opened, `shown` is the path named in error texts.
Result<std::vector<std::uint8_t>, FileError> read_whole_file(const std::string& path,
                                                             std::string_view shown);

// Makes `path` hold exactly `bytes`, creating it when missing. An existing regular file is
// replaced atomically (a temporary file in the same folder, synced, renamed over it), so a
// failed write leaves the old content whole; its mode (and owner, where permitted) is kept.
// A symlink is followed and the file it names is replaced, the link left in place. Other
// kinds of file (devices, pipes) are written in place.
Status<FileError> replace_file_contents(const std::string& path, std::string_view shown,
                                        std::span<const std::uint8_t> bytes);

}  // namespace pendrake::shell
