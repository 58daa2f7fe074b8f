#include "packer.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <system_error>

#include "base/file.hpp"
#include "platform/glib/owners.hpp"

namespace pendrake::tools {
namespace {

namespace fs = std::filesystem;

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

bool is_pdf_worker(std::string_view key) {
  return key.ends_with(".mjs") && key.find("/pdf.worker") != std::string_view::npos;
}

// A key as a C++ string literal: printable ASCII as is, everything else as octal escapes.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?' || b < 0x20 || b >= 0x7F) {
      constexpr char kDigits[] = "01234567";
      out += '\\';
      out += kDigits[(b >> 6) & 7];
      out += kDigits[(b >> 3) & 7];
      out += kDigits[b & 7];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  auto bytes = file::read_whole<std::vector<std::uint8_t>>(path.string());
  if (bytes) return std::move(*bytes);
  const bool opened = bytes.error().step == file::Error::Step::read;
  return err((opened ? "cannot read " : "cannot open ") + path.string());
}

Status<> check_unpacks(const PackedFile& file) {
  const auto bits = brotli_window_bits(file.brotli);
  if (!bits || *bits != kBrotliWindowBits) {
    return err(file.key + ": the stream does not declare window " +
               std::to_string(kBrotliWindowBits));
  }
  std::vector<std::uint8_t> back(file.content.size() + 1);
  std::size_t size = back.size();
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size, back.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.content.size() ||
      !std::equal(file.content.begin(), file.content.end(), back.begin())) {
    return err(file.key + ": the stream does not unpack to the file");
  }
  return ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data) {
  // The one-shot encoder writes a window-16 stream for empty input; every stream must declare 22:
  // WBITS 22 (1, 101), then an empty last meta-block (ISLAST 1, ISLASTEMPTY 1).
  if (data.empty()) return std::vector<std::uint8_t>{0x3B};
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  if (out.empty() ||
      BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_MODE_GENERIC, data.size(),
                            data.data(), &size, out.data()) == BROTLI_FALSE) {
    return err("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::optional<int> brotli_window_bits(std::span<const std::uint8_t> stream) {
  if (stream.empty()) return std::nullopt;
  // The header's first bits, least significant first.
  const unsigned bits = stream[0];
  if ((bits & 1u) == 0) return 16;
  const unsigned n = (bits >> 1) & 7u;
  if (n != 0) return 17 + static_cast<int>(n);
  const unsigned m = (bits >> 4) & 7u;
  if (m == 1) return std::nullopt;  // the large-window extension, which we never write
  if (m != 0) return 8 + static_cast<int>(m);
  return 17;
}

std::string script_hash_text(std::span<const std::uint8_t> data) {
  const glib::GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), data.data(), static_cast<gssize>(data.size()));
  std::uint8_t digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  const glib::GCharsPtr base64(g_base64_encode(digest, length));
  return "'sha256-" + std::string(base64.get()) + "'";
}

Result<PackedFile> pack_file(std::string key, std::vector<std::uint8_t> content) {
  auto packed = brotli_compress(content);
  if (!packed) return err(key + ": " + packed.error());
  PackedFile file{std::move(key), std::move(content), std::move(*packed)};
  if (auto checked = check_unpacks(file); !checked) return err(checked.error());
  return file;
}

Result<std::vector<PackedFile>> pack_folder(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return err(dist.string() + " is not a folder");
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(it->path());
  }
  if (ec) return err("cannot list " + dist.string() + ": " + ec.message());

  std::vector<PackedFile> files;
  for (const fs::path& path : paths) {
    std::string key = "/" + path.lexically_relative(dist).generic_string();
    auto content = read_file(path);
    if (!content) return err(content.error());
    auto file = pack_file(std::move(key), std::move(*content));
    if (!file) return err(file.error());
    files.push_back(std::move(*file));
  }
  std::sort(files.begin(), files.end(),
            [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
  return files;
}

std::vector<std::string> global_script_hashes(const std::vector<PackedFile>& files) {
  std::vector<std::string> hashes;
  for (const bool worker : {true, false}) {
    for (const PackedFile& f : files) {
      if (is_script(f.key) && is_pdf_worker(f.key) == worker) {
        hashes.push_back(script_hash_text(f.content));
      }
    }
  }
  return hashes;
}

std::string emit_table_source(const std::vector<PackedFile>& files, std::string_view origin) {
  std::ostringstream out;
  out << "// Generated by pendrake_pack_assets from " << origin << ". Do not edit.\n"
      << "// Only the Brotli streams are stored; nothing of the files stands here in the clear.\n"
      << "#include <cstdint>\n\n#include \"embedded_assets_table.hpp\"\n\nnamespace {\n\n"
      << "using pendrake::shell::CspHash;\nusing pendrake::shell::CspHashKind;\n"
      << "using pendrake::shell::PackedAsset;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PackedFile& f = files[i];
    out << "// " << cpp_literal(f.key) << ": " << f.content.size() << " bytes, packed "
        << f.brotli.size() << "\nconstexpr std::uint8_t kStream" << i << "[] = {";
    for (std::size_t b = 0; b < f.brotli.size(); ++b) {
      out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(f.brotli[b]) << ',';
    }
    out << "\n};\n\n";
  }
  out << "constexpr PackedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_literal(files[i].key) << ", kStream" << i << "},\n";
  }
  out << "};\n\n";
  const std::vector<std::string> hashes = global_script_hashes(files);
  if (!hashes.empty()) {
    out << "constexpr CspHash kGlobalHashes[] = {\n";
    for (const std::string& h : hashes) {
      out << "    {CspHashKind::Script, " << cpp_literal(h) << "},\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\npendrake::shell::PackedAssetTable pendrake_lib_embedded_assets() {\n"
      << "  return {kAssets, " << (hashes.empty() ? "{}" : "kGlobalHashes") << ", {}};\n}\n";
  return out.str();
}

}  // namespace pendrake::tools
