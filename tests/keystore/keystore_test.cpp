// The key store commands against a real, unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "keyring_probe.hpp"
#include "keystore/keystore.hpp"

namespace pendrake::test {
namespace {

namespace ks = pendrake_lib::keystore;

const std::map<std::string, std::string> kKeyAttributes = {{"account", "anthropic_api_key"},
                                                           {"service", "pendrake"}};
// gnome-keyring reports its item type as "xdg:schema" once it has reread the
// keyring file; that one is the keyring's, not ours.
std::map<std::string, std::string> own_attributes(const pendrake::test::StoredItem& item) {
  auto attributes = item.attributes;
  if (attributes.count("xdg:schema") != 0 &&
      attributes["xdg:schema"] == "org.freedesktop.Secret.Generic") {
    attributes.erase("xdg:schema");
  }
  return attributes;
}

constexpr const char* kNotFound = "No matching entry found in secure storage";

class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(key_items().empty()) << "keyring not empty at start"; }
  void TearDown() override {
    while (!key_items().empty() && ks::delete_api_key()) {
    }
  }
};

TEST_F(KeyStore, MissingItemIsNotFoundAndNothingChanges) {
  const auto loaded = ks::load_api_key();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), kNotFound);
  const auto deleted = ks::delete_api_key();
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), kNotFound);
  EXPECT_TRUE(key_items().empty());
}

struct RoundTrip {
  const char* name;
  std::string key;
  friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class KeyRoundTrip : public KeyStore, public ::testing::WithParamInterface<RoundTrip> {};

// Whatever is saved is stored byte for byte in one item with exactly the two
// attributes, loads back unchanged and deletes.
TEST_P(KeyRoundTrip, StoredExactlyAndLoadedBack) {
  const std::string& key = GetParam().key;
  ASSERT_TRUE(ks::save_api_key(key));

  const auto items = key_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(own_attributes(items[0]), kKeyAttributes);
  EXPECT_EQ(items[0].secret, key);

  const auto loaded = ks::load_api_key();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, key);

  ASSERT_TRUE(ks::delete_api_key());
  EXPECT_TRUE(key_items().empty());
  const auto after = ks::load_api_key();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), kNotFound);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRoundTrip,
    ::testing::Values(RoundTrip{"plain", "sk-ant-api03-abcdefghijklmnop"}, RoundTrip{"empty", ""},
                      RoundTrip{"blanks_kept", "  sk-ant-key \t\n"},
                      RoundTrip{"non_ascii", "cl\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x94\x91"},
                      RoundTrip{"embedded_nul", std::string("a\0b", 3)},
                      RoundTrip{"long", std::string(8192, 'k')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyStore, SecondSaveReplacesTheOneItem) {
  ASSERT_TRUE(ks::save_api_key("first-key"));
  ASSERT_TRUE(ks::save_api_key("second-key"));
  const auto items = key_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "second-key");
  const auto loaded = ks::load_api_key();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "second-key");
}

class NonUtf8Item : public KeyStore, public ::testing::WithParamInterface<std::string> {};

TEST_P(NonUtf8Item, LoadRejectsAndSaveOverwrites) {
  pendrake::test::store_raw(GetParam());
  const auto loaded = ks::load_api_key();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Data is not UTF-8 encoded");
  ASSERT_EQ(key_items().at(0).secret, GetParam()) << "load changed the item";

  ASSERT_TRUE(ks::save_api_key("fresh-key"));
  const auto items = key_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "raw");
  EXPECT_EQ(items[0].secret, "fresh-key");
  const auto reloaded = ks::load_api_key();
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_EQ(*reloaded, "fresh-key");
}

INSTANTIATE_TEST_SUITE_P(Bytes, NonUtf8Item,
                         ::testing::Values(std::string("\xff\xfe"), std::string("key\x80"),
                                           std::string("\xc0\xaf"),       // overlong "/"
                                           std::string("\xed\xa0\x80")),  // surrogate
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(KeyStore, ItemStoredByAnotherToolIsFoundReplacedAndDeleted) {
  pendrake::test::store_with_secret_tool("x", "tool-key");
  const auto before = key_items();
  ASSERT_EQ(before.size(), 1u);
  const auto loaded = ks::load_api_key();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "tool-key");

  ASSERT_TRUE(ks::save_api_key("our-key"));
  const auto items = key_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "x");
  EXPECT_EQ(own_attributes(items[0]), own_attributes(before[0]));
  EXPECT_EQ(items[0].secret, "our-key");

  ASSERT_TRUE(ks::delete_api_key());
  EXPECT_TRUE(key_items().empty());
}

}  // namespace
}  // namespace pendrake::test
