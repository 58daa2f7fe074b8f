// Build-time packing of the front end's files into Brotli streams and a C++ table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pendrake::tools {

// Every stream declares this window; the decoder needs at most 4 MiB less 16 bytes.
inline constexpr int kBrotliWindowBits = 22;
inline constexpr int kBrotliQuality = 11;

struct PackedFile {
  std::string key;  // "/" + path under dist/, "/" between segments
  std::vector<std::uint8_t> content;
  std::vector<std::uint8_t> brotli;
};

// One complete stream of the whole input.
[[nodiscard]] Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data);

// The window size a stream declares in its header, or nothing for a malformed header.
[[nodiscard]] std::optional<int> brotli_window_bits(std::span<const std::uint8_t> stream);

// "'sha256-" + standard base64 of the SHA-256 digest + "'".
[[nodiscard]] std::string script_hash_text(std::span<const std::uint8_t> data);

// Every regular file under `dist`, sorted by key, each packed and checked to unpack again.
[[nodiscard]] Result<std::vector<PackedFile>> pack_folder(const std::filesystem::path& dist);

// One file packed under `key`, checked like the files of a folder.
[[nodiscard]] Result<PackedFile> pack_file(std::string key, std::vector<std::uint8_t> content);

// The hashes of the table's scripts: the PDF worker first, then the other scripts by key.
[[nodiscard]] std::vector<std::string> global_script_hashes(const std::vector<PackedFile>& files);

// C++ source defining pendrake_lib_embedded_assets() over the packed bytes only.
[[nodiscard]] std::string emit_table_source(const std::vector<PackedFile>& files,
                                            std::string_view origin);

}  // namespace pendrake::tools
