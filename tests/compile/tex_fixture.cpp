/*
 * Sets up, once per test binary, a private TeX world through a gtest global environment. A root
 * folder, put on disk when one can be found, holds the format cache, an empty HOME and the working
 * directory, and a second folder under /dev/shm holds the run folders. The environment points
 * PENDRAKE_CACHE_DIR, XDG_RUNTIME_DIR and HOME at these folders before any test starts, and tests
 * read the result through tex_world. The other functions are independent helpers: sorted file
 * listings, byte-exact writes, a search copy of a PDF with its Flate streams inflated, and a
 * one-pixel PNG built from zlib pieces. ScopedCwd puts the previous working directory back when it
 * goes out of scope.
 */
#include "tex_fixture.hpp"

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "platform/tex/live_runs.hpp"
#include "platform/tex/scratch.hpp"

namespace pendrake::test {
namespace {

// Filled in by TexEnvironment::SetUp; tex_world hands out only a const reference to it.
TexWorld g_world;

// "<prefix><pid>-XXXXXX", after removing what runs of this binary that were killed (a
// test's time limit, say) left there.
std::filesystem::path make_temp(const std::filesystem::path& base, const char* prefix) {
  // Old folders are cleared before the new one is made, so killed runs do not pile up in the base
  // folder.
  pendrake::tex::remove_abandoned_folders(base, prefix);
  // mkdtemp needs the template to end in exactly six X and rewrites them in place, which is why
  // the path is built as a mutable std::string.
  std::string templ =
      (base / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // A failure here throws out of environment SetUp, so no test runs in a half-built world.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
  return templ;
}

// The system temp folder may be a tmpfs (TMPDIR=/dev/shm): prefer one that is on disk.
std::filesystem::path disk_folder() {
  const std::filesystem::path candidates[] = {std::filesystem::temp_directory_path(), "/var/tmp",
                                              PENDRAKE_BINARY_DIR};
  for (const auto& dir : candidates) {
    if (std::filesystem::is_directory(dir) && !pendrake::tex::is_memory_filesystem(dir)) return dir;
  }
  // If every candidate is missing or in memory, the system temp folder is used anyway;
  // root_on_disk then records false.
  return candidates[0];
}

class TexEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_world.root = make_temp(disk_folder(), "pendrake-textest-");
    g_world.root_on_disk = !pendrake::tex::is_memory_filesystem(g_world.root);
    // The runs folder is always made under /dev/shm, whatever disk_folder found.
    g_world.runs = make_temp("/dev/shm", "pendrake-textest-runs-");
    g_world.cache = g_world.root / "cache";
    g_world.home = g_world.root / "home";
    g_world.cwd = g_world.root / "cwd";
    std::filesystem::create_directories(g_world.home);
    std::filesystem::create_directories(g_world.cwd);
    ::setenv("PENDRAKE_CACHE_DIR", g_world.cache.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", g_world.runs.c_str(), 1);
    ::setenv("HOME", g_world.home.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    // Documents resolve relative names against the process's working directory, so tests that
    // place files here depend on this step.
    std::filesystem::current_path(g_world.cwd);
  }
  void TearDown() override {
    // Leaves the working directory before removing it, so nothing is deleted out from under the
    // current directory.
    std::filesystem::current_path("/");
    std::error_code ignored;
    std::filesystem::remove_all(g_world.root, ignored);
    std::filesystem::remove_all(g_world.runs, ignored);
  }
};

// Registering during static initialisation makes SetUp run before the first test and TearDown
// after the last one.
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TexEnvironment);  // NOLINT: gtest owns it

}  // namespace

const TexWorld& tex_world() { return g_world; }

std::vector<std::string> files_below(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads end the walk on a missing folder or an unreadable entry instead of
  // throwing, which yields whatever was listed so far or an empty list. Folders are listed as well
  // as files.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  // Sorting makes the result independent of directory order, so tests can compare it with ==.
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string inflated_pdf(const std::vector<std::uint8_t>& pdf) {
  const std::string raw(pdf.begin(), pdf.end());
  std::string out = raw;
  std::size_t pos = 0;
  // Only an occurrence of "stream" followed by CRLF or LF counts as the start of stream data; any
  // other occurrence is skipped.
  while ((pos = raw.find("stream", pos)) != std::string::npos) {
    std::size_t start = pos + 6;
    if (raw.compare(start, 2, "\r\n") == 0) {
      start += 2;
    } else if (start < raw.size() && raw[start] == '\n') {
      start += 1;
    } else {
      pos = start;
      continue;
    }
    const std::size_t end = raw.find("endstream", start);
    // With no "endstream" after the start, no later stream can be complete, so the scan stops.
    if (end == std::string::npos) break;
    z_stream z{};
    // The bytes are inflated whatever filter the stream declares. Non-zlib data makes inflate
    // return an error, which ends the loop with at most a little output. The inflated text is
    // appended to the end of the copy of the whole PDF, not placed beside its stream.
    if (inflateInit(&z) == Z_OK) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + start));
      z.avail_in = static_cast<uInt>(end - start);
      std::vector<char> buffer(1 << 16);
      int rc = Z_OK;
      // inflate returns Z_OK while it can make progress. Z_STREAM_END or any error ends the loop
      // after the last chunk has been appended.
      while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
      }
      inflateEnd(&z);
    }
    // Skipping the 9 bytes of "endstream" keeps its "stream" suffix from being taken as the next
    // stream's start.
    pos = end + 9;
  }
  return out;
}

namespace {

// PNG stores every integer big-endian, most significant byte first.
void append_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A PNG chunk is the data length, then the 4-byte type and the data, then a CRC-32 over the type
// and the data only.
void append_chunk(std::string& out, const char* type, const std::string& data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  append_be32(out, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

std::string tiny_png() {
  std::string header;
  append_be32(header, 1);                            // width
  append_be32(header, 1);                            // height
  // Bit depth 8, colour type 2 (RGB), followed by compression, filter and interlace methods, all
  // 0.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  const std::string row("\x00\xff\x00\x00", 4);      // filter byte, one red pixel
  // compressBound is the largest size compress can produce; the buffer is then cut down to the
  // real size it reports.
  std::string packed(compressBound(row.size()), '\0');
  uLongf packed_size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(row.data()), row.size());
  packed.resize(packed_size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", "");
  return png;
}

// The old directory is read in the initialiser, before the change, so the destructor can return to
// it.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing if the old directory has gone.
  std::filesystem::current_path(m_old, ignored);
}

}  // namespace pendrake::test
