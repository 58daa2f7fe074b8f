// Request paths to keys, the fallback order and content types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer.hpp"
#include "platform/shell/assets.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::shell;

// A request path and the key it should normalise to.
struct KeyCase {
  std::string_view path;
  std::string_view key;
};

class AssetKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AssetKey, Normalises) {
  EXPECT_EQ(asset_key_for_path(GetParam().path), GetParam().key) << "path " << GetParam().path;
}

// The UTF-8 bytes of U+FFFD, spliced into the expected keys.
#define U_FFFD "\xEF\xBF\xBD"

// Across these cases the empty path and "/" both mean "/index.html". One trailing slash is removed
// before decoding, so an encoded "%2F" at the end stays; one leading slash is added after
// decoding. Bad escapes stay literal, and invalid UTF-8 becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetKey,
    ::testing::Values(
        // The root and the empty path stand for the page.
        KeyCase{"", "/index.html"}, KeyCase{"/", "/index.html"},
        KeyCase{"/index.html", "/index.html"}, KeyCase{"index.html", "/index.html"},
        // One trailing slash goes, and only one.
        KeyCase{"/index.html/", "/index.html"}, KeyCase{"/assets/a.js//", "/assets/a.js/"},
        KeyCase{"//", "/"}, KeyCase{"///", "//"},
        // One leading slash goes, after decoding.
        KeyCase{"//index.html", "//index.html"}, KeyCase{"/%2Findex.html", "//index.html"},
        KeyCase{"/%2F", "//"},
        // The trailing slash is looked at before decoding.
        KeyCase{"/index.html%2F", "/index.html/"},
        // Percent escapes, either case of hex digit.
        KeyCase{"/a%20b.svg", "/a b.svg"}, KeyCase{"/%41%62c", "/Abc"},
        KeyCase{"/%e6%97%A5.svg", "/\xE6\x97\xA5.svg"}, KeyCase{"/logo%2Esvg", "/logo.svg"},
        KeyCase{"/%00x", std::string_view("/\0x", 3)},
        // A "%" that starts no escape stays.
        KeyCase{"/%zz%4", "/%zz%4"}, KeyCase{"/100%", "/100%"}, KeyCase{"/%%41", "/%A"},
        // Invalid UTF-8, from escapes or raw, becomes U+FFFD per maximal invalid subpart.
        KeyCase{"/%FF", "/" U_FFFD}, KeyCase{"/\xFF", "/" U_FFFD},
        KeyCase{"/%C3%28", "/" U_FFFD "("}, KeyCase{"/%E2%82", "/" U_FFFD},
        KeyCase{"/%E2%82/", "/" U_FFFD}, KeyCase{"/%F0%9F%98x", "/" U_FFFD "x"},
        KeyCase{"/%C0%AF", "/" U_FFFD U_FFFD}, KeyCase{"/%ED%A0%80", "/" U_FFFD U_FFFD U_FFFD},
        KeyCase{"/%F4%90%80%80", "/" U_FFFD U_FFFD U_FFFD U_FFFD},
        KeyCase{"/%80%80", "/" U_FFFD U_FFFD}, KeyCase{"/%F0%9F%98%80", "/\xF0\x9F\x98\x80"},
        KeyCase{"%C3", "/" U_FFFD}, KeyCase{"/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
        // Case is kept.
        KeyCase{"/INDEX.HTML", "/INDEX.HTML"}));

// A key and the content type expected for it.
struct TypeCase {
  std::string_view key;
  std::string_view type;
};

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// The type comes from the last extension of the last path segment, in any case: ".tar.gz",
// "/dir.js/file", a trailing dot and ".html.bak" all fall back to application/octet-stream.
TEST_P(ContentType, FollowsTheExtension) {
  EXPECT_EQ(content_type_for(GetParam().key), GetParam().type) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ContentType,
    ::testing::Values(TypeCase{"/index.html", "text/html"},
                      TypeCase{"/assets/index-DL1OoAxG.js", "text/javascript"},
                      TypeCase{"/assets/pdf.worker.min-iDqQPrd3.mjs", "text/javascript"},
                      TypeCase{"/assets/index-g_ZH05Am.css", "text/css"},
                      TypeCase{"/pendrake.svg", "image/svg+xml"}, TypeCase{"/a.png", "image/png"},
                      TypeCase{"/INDEX.HTML", "text/html"},
                      TypeCase{"/noextension", "application/octet-stream"},
                      TypeCase{"/dir.js/file", "application/octet-stream"},
                      TypeCase{"/archive.tar.gz", "application/octet-stream"},
                      TypeCase{"/trailing.", "application/octet-stream"},
                      TypeCase{"/a.html.bak", "application/octet-stream"}));

using Files = std::vector<std::pair<std::string, std::string>>;

// An index over packed files, recording every key it is asked for.
class RecordingAssets final : public Assets {
 public:
  // Every file is packed first; the index entries are built in a second pass, once m_files holds
  // every packed file.
  explicit RecordingAssets(Files files) {
    for (auto& [key, text] : files) {
      auto packed = tools::pack_file(key, std::vector<std::uint8_t>(text.begin(), text.end()));
      EXPECT_TRUE(packed.ok());
      m_files.push_back(std::move(*packed));
    }
    for (const auto& f : m_files) m_entries.push_back(PackedAsset{f.key, f.brotli});
  }
  // Records each key asked for, then looks it up in a fresh EmbeddedAssets over the packed
  // entries.
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override {
    asked.emplace_back(key);
    return EmbeddedAssets({m_entries, {}, {}}).fetch(key);
  }
  // serve_asset is tested here only through fetch, so list and csp_hashes return nothing.
  std::vector<std::string_view> list() const override { return {}; }
  std::vector<CspHash> csp_hashes(std::string_view) const override { return {}; }

  // Mutable because fetch is const.
  mutable std::vector<std::string> asked;

 private:
  std::vector<tools::PackedFile> m_files;
  std::vector<PackedAsset> m_entries;
};

// "/both" and "/both.html" show that an exact key wins over the ".html" fallback, and "/docs.html"
// beside "/docs/index.html" shows which fallback comes first.
RecordingAssets site() {
  return RecordingAssets(Files{{"/index.html", "page"},
                               {"/assets/app.js", "app"},
                               {"/worker.mjs", "worker"},
                               {"/docs.html", "docs"},
                               {"/docs/index.html", "docs folder"},
                               {"/guide/index.html", "guide"},
                               {"/logo.svg", "<svg/>"},
                               {"/both", "plain"},
                               {"/both.html", "html"}});
}

struct ServeCase {
  std::string_view path;
  std::string_view key;
  std::string_view body;
  std::string_view type;
};

class Serve : public ::testing::TestWithParam<ServeCase> {};

TEST_P(Serve, AnswersWithTheRightFile) {
  const RecordingAssets assets = site();
  const auto served = serve_asset(assets, GetParam().path);
  ASSERT_TRUE(served.has_value()) << GetParam().path;
  EXPECT_EQ(served->key, GetParam().key);
  EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), GetParam().body);
  EXPECT_EQ(served->content_type, GetParam().type);
}

// "/docs" finds "/docs.html", "/guide" finds "/guide/index.html", and unknown paths, "/%FF" and
// "/INDEX.HTML" all end at the page.
INSTANTIATE_TEST_SUITE_P(
    Requests, Serve,
    ::testing::Values(ServeCase{"/", "/index.html", "page", "text/html"},
                      ServeCase{"", "/index.html", "page", "text/html"},
                      ServeCase{"/index.html", "/index.html", "page", "text/html"},
                      ServeCase{"/assets/app.js", "/assets/app.js", "app", "text/javascript"},
                      ServeCase{"/assets/app.js/", "/assets/app.js", "app", "text/javascript"},
                      ServeCase{"/worker.mjs", "/worker.mjs", "worker", "text/javascript"},
                      ServeCase{"/logo%2Esvg", "/logo.svg", "<svg/>", "image/svg+xml"},
                      ServeCase{"/docs", "/docs.html", "docs", "text/html"},
                      ServeCase{"/guide", "/guide/index.html", "guide", "text/html"},
                      ServeCase{"/guide/", "/guide/index.html", "guide", "text/html"},
                      ServeCase{"/both", "/both", "plain", "application/octet-stream"},
                      ServeCase{"/INDEX.HTML", "/index.html", "page", "text/html"},
                      ServeCase{"/no/such/file.js", "/index.html", "page", "text/html"},
                      ServeCase{"/%FF", "/index.html", "page", "text/html"}));

// The order: the key, then the key plus ".html", then the key plus "/index.html", then
// "/index.html".
TEST(ServeFallbacks, TriedInOrderEndingWithThePage) {
  const RecordingAssets assets = site();
  ASSERT_TRUE(serve_asset(assets, "/INDEX.HTML").has_value());
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"/INDEX.HTML", "/INDEX.HTML.html",
                                                    "/INDEX.HTML/index.html", "/index.html"}));
}

// The trailing slash is dropped first, so "/docs" misses, "/docs.html" hits and "/docs/index.html"
// is never asked for.
TEST(ServeFallbacks, TheHtmlFileWinsOverTheFolderPage) {
  const RecordingAssets assets = site();
  const auto served = serve_asset(assets, "/docs/");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, "/docs.html");
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"/docs", "/docs.html"}));
}

// The third argument names the last-resort page, given here without a leading slash and found as
// "/guide/index.html".
TEST(ServeFallbacks, NamedPageIsTheLastResort) {
  const RecordingAssets assets = site();
  const auto served = serve_asset(assets, "/missing", "guide/index.html");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, "/guide/index.html");
}

// With no page to fall back on, even "/" gets nothing.
TEST(ServeFallbacks, NothingWhenEvenThePageIsMissing) {
  const RecordingAssets assets(Files{{"/a.js", "a"}});
  EXPECT_FALSE(serve_asset(assets, "/missing").has_value());
  EXPECT_FALSE(serve_asset(assets, "/").has_value());
}

}  // namespace
}  // namespace pendrake::test
