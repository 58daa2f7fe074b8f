// pendrake_pack_assets --dist DIR --out FILE [--fallback PAGE]
// Packs every file of DIR; with --fallback, a missing or empty DIR packs PAGE as /index.html.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "packer.hpp"

namespace {

namespace fs = std::filesystem;
using pendrake::tools::PackedFile;

int fail(const std::string& message) {
  std::fprintf(stderr, "pendrake_pack_assets: %s\n", message.c_str());
  return 1;
}

bool has_files(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out, fallback;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--dist")
      dist = argv[i + 1];
    else if (flag == "--out")
      out = argv[i + 1];
    else if (flag == "--fallback")
      fallback = argv[i + 1];
    else
      return fail("unknown option " + std::string(flag));
  }
  if (dist.empty() || out.empty() || argc % 2 == 0) {
    return fail("usage: pendrake_pack_assets --dist DIR --out FILE [--fallback PAGE]");
  }

  std::vector<PackedFile> files;
  std::string origin;
  if (has_files(dist) || fallback.empty()) {
    auto packed = pendrake::tools::pack_folder(dist);
    if (!packed) return fail(packed.error());
    files = std::move(*packed);
    origin = "the front-end build in dist/";
  } else {
    std::ifstream in(fallback, std::ios::binary);
    if (!in) return fail("cannot read the fallback page " + fallback.string());
    std::vector<std::uint8_t> page((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    auto file = pendrake::tools::pack_file("/index.html", std::move(page));
    if (!file) return fail(file.error());
    files.push_back(std::move(*file));
    origin = "the fallback page (the front end was not built)";
    std::fprintf(stderr, "pendrake_pack_assets: %s holds no files; packing the fallback page\n",
                 dist.string().c_str());
  }
  const bool has_page = std::any_of(files.begin(), files.end(),
                                    [](const PackedFile& f) { return f.key == "/index.html"; });
  if (!has_page) return fail(dist.string() + " has no index.html");

  // Written to a temporary name first so that a failed run leaves no half table behind.
  const fs::path temporary = out.string() + ".tmp";
  {
    std::ofstream o(temporary, std::ios::binary | std::ios::trunc);
    o << pendrake::tools::emit_table_source(files, origin);
    if (!o) return fail("cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, out, ec);
  if (ec) return fail("cannot write " + out.string() + ": " + ec.message());
  return 0;
}
