// The build-time packer: streams, window, hash texts and the emitted table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "packer.hpp"
#include "platform/shell/assets.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::tools;

namespace fs = std::filesystem;

// TempFolder makes a fresh folder under the system temp directory and removes it, with everything
// in it, when destroyed. path() stays empty if the folder could not be made, so tests check it
// before use.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pendrake-pack-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so on success pattern
    // already holds the created name.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Removal errors land in ec, so the destructor never throws. An empty path means nothing was
    // created and there is nothing to remove.
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void write(const fs::path& path, const std::string& content) {
  // Missing parent folders are created first, so nested keys can be written directly.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string random_text(std::size_t n) {
  // The fixed seed gives the same bytes on every run. Each char keeps the low byte of a 32-bit
  // draw, so the content barely compresses.
  std::mt19937 gen(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

TEST(ScriptHashText, KnownDigests) {
  const std::string abc = "abc";
  EXPECT_EQ(script_hash_text(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), 3)),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // An empty span hashes the empty input.
  EXPECT_EQ(script_hash_text({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(BrotliWindowBits, ReadsTheStreamHeader) {
  struct Case {
    std::vector<std::uint8_t> header;
    std::optional<int> bits;
  };
  // Each header maps to the window size brotli_window_bits reports for it. Two headers map to
  // nullopt: a byte the function rejects and an empty header.
  const std::vector<Case> cases = {{{0x0B}, 22}, {{0x00}, 16},           {{0x01}, 17},
                                   {{0x03}, 18}, {{0x0F}, 24},           {{0x21}, 10},
                                   {{0x71}, 15}, {{0x11}, std::nullopt}, {{}, std::nullopt}};
  for (const Case& c : cases) {
    // On failure this prints the first header byte as a number, or -1 when the header is empty.
    EXPECT_EQ(brotli_window_bits(c.header), c.bits) << int(c.header.empty() ? -1 : c.header[0]);
  }
}

TEST(PackFolder, EveryStreamUnpacksToItsFileWithWindow22AndScriptsAreHashed) {
  TempFolder dist;
  ASSERT_FALSE(dist.path().empty());
  const std::map<std::string, std::string> files = {
      {"/index.html", "<!doctype html>\n<div id=\"root\"></div>\n"},
      {"/assets/index-Ab12_-xY.js", "import './x';\n" + std::string(20000, ';')},
      {"/assets/index-Ab12_-xY.css", "body{margin:0}"},
      {"/assets/pdf.worker.min-Zz99Yy88.mjs", random_text(256 << 10)},
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/nested/deep/\xC3\xBC b.svg", "<svg/>"},
      {"/empty.txt", ""},
  };
  // substr(1) drops the leading slash, so the key is joined under the folder instead of replacing
  // it as an absolute path.
  for (const auto& [key, content] : files) write(dist.path() / key.substr(1), content);

  auto packed = pack_folder(dist.path());
  ASSERT_TRUE(packed.ok()) << packed.error();
  // The packer must give exactly one entry per written file, including the empty one.
  ASSERT_EQ(packed->size(), files.size());

  auto expected = files.begin();
  // This walks packed in step with files, so it relies on the packed entries coming out ordered by
  // key, as the std::map is.
  for (const PackedFile& f : *packed) {  // sorted by key, as the map is
    EXPECT_EQ(f.key, expected->first);
    // Every stream must declare a 22-bit window, the empty file's included.
    EXPECT_EQ(brotli_window_bits(f.brotli), 22) << f.key;
    const auto back = shell::brotli_decompress(f.brotli);
    ASSERT_TRUE(back.has_value()) << f.key;
    EXPECT_EQ(std::string(back->begin(), back->end()), expected->second) << f.key;
    ++expected;
  }

  const auto content_of = [&](std::string_view key) {
    const std::string& text = files.at(std::string(key));
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  // Only the .js and .mjs files get hashes. The expected order puts the worker before the page
  // script, which is not key order.
  const auto hashes = global_script_hashes(*packed);
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], script_hash_text(content_of("/assets/pdf.worker.min-Zz99Yy88.mjs")));
  EXPECT_EQ(hashes[1], script_hash_text(content_of("/assets/index-Ab12_-xY.js")));
  for (const std::string& h : hashes) {
    // 53 characters: "'sha256-" is 8, the base64 of a 32-byte digest is 44 (ending in one '='),
    // and the closing quote is 1.
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
  }
}

TEST(PackFolder, MissingFolderIsAnError) {
  const auto packed = pack_folder("/nonexistent/pendrake/dist");
  ASSERT_FALSE(packed.ok());
  // The error message must name the folder that was missing.
  EXPECT_NE(packed.error().find("/nonexistent/pendrake/dist"), std::string::npos);
}

TEST(EmitTableSource, HoldsOnlyTheStreamsAndTheTable) {
  const std::string page = "<!doctype html><title>Pendrake unique marker</title>";
  auto file = pack_file("/index.html", std::vector<std::uint8_t>(page.begin(), page.end()));
  ASSERT_TRUE(file.ok());
  // This key holds a quote, a backslash and a two-byte UTF-8 sequence, and has empty content. In
  // the source it must appear with each of those bytes as a three-digit octal escape.
  auto key = pack_file("/we\"ird\\k\xC3\xA9y.js", {});
  ASSERT_TRUE(key.ok());
  const std::string source = emit_table_source({*file, *key}, "a test");
  // The page text must not appear in the generated source, because file content goes in only as
  // compressed streams.
  EXPECT_EQ(source.find("unique marker"), std::string::npos);
  EXPECT_NE(source.find("pendrake_lib_embedded_assets()"), std::string::npos);
  // Keys are escaped, never pasted raw.
  EXPECT_NE(source.find(R"("/we\042ird\134k\303\251y.js")"), std::string::npos);
  // The empty script's hash is written into the source with the table.
  EXPECT_NE(source.find(script_hash_text({})), std::string::npos);
}

}  // namespace
}  // namespace pendrake::test
