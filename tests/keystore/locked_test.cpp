// The key store with the keyring's default collection locked: every command
// fails at once with a clear text, and nothing is created or changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "keyring_probe.hpp"
#include "keystore/keystore.hpp"

namespace pendrake::test {
namespace {

namespace ks = pendrake_lib::keystore;

constexpr const char* kAccessPrefix = "Couldn't access platform secure storage: ";

struct Command {
  const char* name;
  std::function<std::string()> run;  // the error text, or "" on success
};

template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : result.error();
}

const Command kCommands[] = {
    {"load", [] { return error_of(ks::load_api_key()); }},
    {"save", [] { return error_of(ks::save_api_key("new-key")); }},
    {"delete", [] { return error_of(ks::delete_api_key()); }},
};

struct LockedCase {
  Command command;
  // With a display the store asks the keyring to prompt; here the prompt cannot
  // appear, so it must end without the collection being unlocked.
  bool display;
  friend void PrintTo(const LockedCase& c, std::ostream* os) {
    *os << c.command.name << (c.display ? " with display" : " headless");
  }
};

class LockedKeyring : public ::testing::TestWithParam<LockedCase> {
 protected:
  void SetUp() override {
    if (GetParam().display) {
      setenv("DISPLAY", ":99", 1);
    } else {
      unsetenv("DISPLAY");
    }
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    unsetenv("DISPLAY");
    if (pendrake::test::default_collection_locked()) {
      pendrake::test::unlock_default_collection();
    }
    while (!key_items().empty() && ks::delete_api_key()) {
    }
  }
};

TEST_P(LockedKeyring, ExistingItemIsLeftAlone) {
  ASSERT_TRUE(ks::save_api_key("old-key"));
  pendrake::test::lock_default_collection();
  ASSERT_TRUE(pendrake::test::default_collection_locked());

  const std::string error = GetParam().command.run();
  EXPECT_EQ(error, std::string(kAccessPrefix) + "The item is locked and could not be unlocked");

  EXPECT_TRUE(pendrake::test::default_collection_locked());
  pendrake::test::unlock_default_collection();
  const auto items = key_items();
  ASSERT_EQ(items.size(), 1u) << "a failed command added or removed an item";
  EXPECT_EQ(items[0].secret, "old-key");
}

TEST_P(LockedKeyring, NothingIsCreated) {
  pendrake::test::lock_default_collection();
  const std::string error = GetParam().command.run();
  const std::string name = GetParam().command.name;
  if (name == "save") {
    EXPECT_EQ(error, std::string(kAccessPrefix) +
                         "The default collection is locked and could not be unlocked");
  } else {
    // Searching a locked collection still works: there is truly no item.
    EXPECT_EQ(error, "No matching entry found in secure storage");
  }
  pendrake::test::unlock_default_collection();
  EXPECT_TRUE(key_items().empty());
}

std::vector<LockedCase> locked_cases() {
  std::vector<LockedCase> cases;
  for (const bool display : {false, true}) {
    for (const auto& command : kCommands) {
      cases.push_back({command, display});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, LockedKeyring, ::testing::ValuesIn(locked_cases()),
                         [](const auto& info) {
                           return std::string(info.param.command.name) +
                                  (info.param.display ? "_with_display" : "_headless");
                         });

}  // namespace
}  // namespace pendrake::test
