// A private world for tests that run TeX: one format cache for the whole binary, a
// private memory folder for the runs, an empty HOME and a working directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pendrake::test {

struct TexWorld {
  std::filesystem::path root;  // cache, home, working directories; on disk where there is one
  bool root_on_disk = false;
  std::filesystem::path runs;  // on tmpfs: the engine's run folders land here
  std::filesystem::path cache;
  std::filesystem::path home;
  std::filesystem::path cwd;  // the process's working directory during the tests
};

// Set up once by the environment below.
const TexWorld& tex_world();

// Every file below `dir`, relative names, sorted.
std::vector<std::string> files_below(const std::filesystem::path& dir);

void write_file(const std::filesystem::path& path, std::string_view content);

// The PDF's bytes with every Flate stream inflated after it, so that text in compressed
// object streams (the document information) can be searched.
std::string inflated_pdf(const std::vector<std::uint8_t>& pdf);

// A valid 1x1 PNG image.
std::string tiny_png();

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd();

 private:
  std::filesystem::path m_old;
};

}  // namespace pendrake::test
