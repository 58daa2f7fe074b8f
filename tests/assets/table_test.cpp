// The table this build generated from dist/ and the default window icon it decoded.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "default_icon.hpp"
#include "embedded_assets_table.hpp"
#include "packer.hpp"
#include "support/preconditions.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::shell;

// Copies the bytes into a std::string so substring searches can run on them.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// True when the table holds a single file whose /index.html carries the fallback marker, which is
// the table a build without dist/ produces.
bool packed_from_fallback(const EmbeddedAssets& assets) {
  const auto page = assets.fetch("/index.html");
  return assets.list().size() == 1 && page &&
         text_of(*page).find("pendrake: fallback page") != std::string::npos;
}

TEST(GeneratedTable, HoldsTheSixFilesOfTheFrontEnd) {
  const PackedAssetTable table = pendrake_lib_embedded_assets();
  const EmbeddedAssets assets(table);
  // This check runs before the counts, so a build without the front end fails with one explanatory
  // message rather than a wrong file count.
  PENDRAKE_REQUIRE(!packed_from_fallback(assets),
                   "this build packed the fallback page (no dist/); build with "
                   "-DPENDRAKE_BUILD_UI=ON to pack the front end");
  const std::vector<std::string_view> listed = assets.list();
  // The views are copied into owned strings and sorted, so the matching below sees the keys in a
  // fixed order.
  std::vector<std::string> keys(listed.begin(), listed.end());
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 6u);

  // The eight-character name part, drawn from letters, digits, underscore and hyphen.
  const std::string tag = "[A-Za-z0-9_-]{8}";
  const std::regex script("/assets/index-" + tag + "\\.js"),
      style("/assets/index-" + tag + "\\.css"),
      worker("/assets/pdf\\.worker\\.min-" + tag + "\\.mjs"), logo("/[^/]+\\.svg");
  std::string script_key, style_key, worker_key;
  std::vector<std::string> logos;
  // Each key falls into exactly one group. Any key matching none of the patterns must be the page,
  // so an unexpected file fails here.
  for (const std::string& k : keys) {
    if (std::regex_match(k, script))
      script_key = k;
    else if (std::regex_match(k, style))
      style_key = k;
    else if (std::regex_match(k, worker))
      worker_key = k;
    else if (std::regex_match(k, logo))
      logos.push_back(k);
    else
      EXPECT_EQ(k, "/index.html");
  }
  ASSERT_FALSE(script_key.empty());
  ASSERT_FALSE(style_key.empty());
  ASSERT_FALSE(worker_key.empty());
  ASSERT_EQ(logos.size(), 2u);

  // This walks the raw table entries, apart from what list() reports, checking each stream's
  // window and that fetch finds it.
  for (const PackedAsset& a : table.assets) {
    EXPECT_EQ(tools::brotli_window_bits(a.brotli), 22) << a.key;
    EXPECT_TRUE(assets.fetch(a.key).has_value()) << a.key;
  }

  const std::string page = text_of(*assets.fetch("/index.html"));
  EXPECT_NE(page.find("src=\"" + script_key + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"" + style_key + "\""), std::string::npos);
  const std::string module = text_of(*assets.fetch(script_key));
  // The module names the worker relative to /assets/, so the prefix is cut before searching. For
  // example, "/assets/pdf.worker.min-X.mjs" is searched as "pdf.worker.min-X.mjs".
  EXPECT_NE(module.find(worker_key.substr(std::string("/assets/").size())), std::string::npos);
  // One logo is the page icon, the other is named by nothing.
  const auto named = [&](const std::string& l) {
    // The page is searched for the full key and the module for the key without its leading slash.
    return page.find(l) != std::string::npos || module.find(l.substr(1)) != std::string::npos;
  };
  EXPECT_EQ(std::count_if(logos.begin(), logos.end(), named), 1);

  const auto hashes = assets.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  // The worker's hash comes first and the page script's second, the same order the packer test
  // expects from global_script_hashes.
  EXPECT_EQ(hashes[0].text, tools::script_hash_text(*assets.fetch(worker_key)));
  EXPECT_EQ(hashes[1].text, tools::script_hash_text(*assets.fetch(script_key)));
  EXPECT_TRUE(table.page_hashes.empty());

  const auto served = serve_asset(assets, worker_key);
  ASSERT_TRUE(served.has_value());
  // The .mjs worker is served with the JavaScript content type.
  EXPECT_EQ(served->content_type, "text/javascript");
}

// No packed file stands in the clear in a program that links the table.
TEST(GeneratedTable, NoFileInTheClearInTheExecutable) {
  // Reads the running test program itself through Linux's /proc/self/exe.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(exe.empty());
  const EmbeddedAssets assets(pendrake_lib_embedded_assets());
  for (std::string_view key : assets.list()) {
    const std::string content = text_of(*assets.fetch(key));
    const std::size_t n = std::min<std::size_t>(content.size(), 64);
    // A probe is at most 64 bytes. Files shorter than 16 bytes are skipped, since so little text
    // could turn up in the binary by chance.
    if (n < 16) continue;
    // Probes are taken at the start, middle and end. For a 1000-byte file with n = 64, the offsets
    // are 0, 468 and 936.
    for (const std::size_t at : {std::size_t{0}, (content.size() - n) / 2, content.size() - n}) {
      EXPECT_EQ(exe.find(content.substr(at, n)), std::string::npos) << key << " at " << at;
    }
  }
}

TEST(DefaultIcon, IsTheOpaqueImageOfIcons32x32) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // PENDRAKE_SOURCE_DIR must expand to a string literal, because it is joined to the path by
  // literal concatenation.
  const std::string path = PENDRAKE_SOURCE_DIR "/icons/32x32.png";
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 32u);
  // With the RGBA format, PNG_IMAGE_SIZE is 32 * 32 * 4 = 4096 bytes.
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  // No background, a row stride of 0 (rows packed tightly) and no colormap.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  png_image_free(&image);

  ASSERT_EQ(pixels.size(), sizeof pendrake_default_icon_rgba);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), std::begin(pendrake_default_icon_rgba)));
  // Starting at index 3, every fourth byte is an alpha value, and each one must be 0xFF, fully
  // opaque.
  for (std::size_t i = 3; i < sizeof pendrake_default_icon_rgba; i += 4) {
    ASSERT_EQ(pendrake_default_icon_rgba[i], 0xFF) << "pixel " << i / 4;
  }
}

}  // namespace
}  // namespace pendrake::test
