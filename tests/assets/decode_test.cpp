// Brotli decoding of packed entries, and broken streams giving nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "packer.hpp"
#include "platform/shell/assets.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::shell;

// Copies the text byte by byte into a vector.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// If packing fails, the test fails and this returns an empty vector, so later checks fail instead
// of dereferencing an error.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& content) {
  auto packed = tools::brotli_compress(content);
  EXPECT_TRUE(packed.ok());
  return packed.ok() ? *packed : std::vector<std::uint8_t>{};
}

// A fixed seed gives the same bytes on every run; random bytes exercise data that barely
// compresses.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Covers an empty input, a single byte, 60000 repetitive lines and 256 KiB of random bytes.
TEST(BrotliDecompress, UnpacksWhatWasPacked) {
  std::string repetitive;
  for (int i = 0; i < 60000; ++i) repetitive += "\\section{" + std::to_string(i % 97) + "}\n";
  const std::vector<std::vector<std::uint8_t>> contents = {
      {}, bytes_of("x"), bytes_of(repetitive), random_bytes(256 << 10, 7)};
  for (const auto& content : contents) {
    const auto packed = pack(content);
    const auto back = brotli_decompress(packed);
    ASSERT_TRUE(back.has_value()) << content.size() << " bytes";
    EXPECT_TRUE(*back == content) << content.size() << " bytes";
  }
}

// The broken streams include one cut by a byte, one cut in half, one with a zero byte after its
// end, hand-made headers and plain text. Each must yield nothing instead of partial output.
TEST(BrotliDecompress, BrokenStreamsGiveNothing) {
  const auto good = pack(bytes_of(std::string(5000, 'a') + "tail of the file"));
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"truncated", truncated},
      {"half", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"bytes after the stream", trailing},
      {"large-window header", {0x11, 0x00, 0x00}},
      {"garbage after a valid header", {0x0B, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"plain text", bytes_of("<!doctype html>")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(brotli_decompress(c.stream).has_value()) << c.name;
  }
}

// broken is the packed page with its last two bytes cut off. The constructor takes packed entries,
// global hashes and per-page hashes, and the last two are empty here.
TEST(EmbeddedAssets, FetchFindsExactKeysOnlyAndBrokenEntriesGiveNothing) {
  const auto page = pack(bytes_of("<p>page</p>"));
  const std::vector<std::uint8_t> broken(page.begin(), page.end() - 2);
  const PackedAsset entries[] = {{"/index.html", page}, {"/broken.js", broken}};
  const EmbeddedAssets assets({entries, {}, {}});

  const auto fetched = assets.fetch("/index.html");
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(std::string(fetched->begin(), fetched->end()), "<p>page</p>");
  // Each call decodes afresh into a buffer of its own.
  const auto again = assets.fetch("/index.html");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(fetched->data(), again->data());

  // Keys match exactly: another case, no leading slash, a trailing slash and the empty key all
  // miss, as does the broken entry.
  for (std::string_view key : {"/broken.js", "/INDEX.HTML", "index.html", "/index.html/", ""}) {
    EXPECT_FALSE(assets.fetch(key).has_value()) << key;
  }
  // list returns keys in the order of the entries given, the broken one included.
  EXPECT_EQ(assets.list(), (std::vector<std::string_view>{"/index.html", "/broken.js"}));

  // A broken entry is served like a missing one: through the fallbacks to the page.
  const auto served = serve_asset(assets, "/broken.js");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, "/index.html");
}

// A page with no hashes of its own gets the global ones only; a page listed in pages gets the
// global ones first, in order, then its own.
TEST(EmbeddedAssets, ScriptHashesAreTheGlobalOnesThenThePagesOwn) {
  const CspHash global[] = {{CspHashKind::Script, "'sha256-worker'"},
                            {CspHashKind::Script, "'sha256-module'"}};
  const CspHash inline_hashes[] = {{CspHashKind::Style, "'sha256-inline'"}};
  const PageHashes pages[] = {{"/other.html", inline_hashes}};
  const EmbeddedAssets assets({{}, global, pages});

  const auto for_page = assets.csp_hashes("/index.html");
  ASSERT_EQ(for_page.size(), 2u);
  EXPECT_EQ(for_page[0].text, "'sha256-worker'");
  EXPECT_EQ(for_page[1].text, "'sha256-module'");

  const auto for_other = assets.csp_hashes("/other.html");
  ASSERT_EQ(for_other.size(), 3u);
  EXPECT_EQ(for_other[2].text, "'sha256-inline'");
  EXPECT_EQ(for_other[2].kind, CspHashKind::Style);
}

}  // namespace
}  // namespace pendrake::test
