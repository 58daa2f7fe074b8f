// A locked collection whose unlock prompt is never answered: the keyring's
// prompter is there but hangs. The store gives up at its prompt deadline.
#include <gtest/gtest.h>

#include <chrono>

#include "keyring_probe.hpp"
#include "platform/secret/secret_store.hpp"
#include "silent_name.hpp"

namespace pendrake::test {
namespace {

namespace secret = pendrake::secret;

TEST(UnansweredPrompt, UnlockGivesUpAtThePromptDeadline) {
  {
    auto store = secret::Store::open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->create({"pendrake", "anthropic_api_key"}, "pendrake", "old-key"));
  }
  pendrake::test::lock_default_collection();
  // Accepts the keyring's calls as if a dialog were up, and never answers it.
  const pendrake::test::SilentName prompter("org.gnome.keyring.SystemPrompter",
                                            pendrake::test::SilentName::Mode::empty_replies);
  ASSERT_TRUE(prompter.owned()) << prompter.problem();

  secret::Options options;
  options.allow_prompts = true;
  options.prompt_timeout = std::chrono::milliseconds(500);
  auto store = secret::Store::open(options);
  ASSERT_TRUE(store);
  const auto found = store->find({"pendrake", "anthropic_api_key"}, true);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, secret::ErrorKind::unavailable);
  EXPECT_EQ(found.error().message, "The unlock prompt was not answered within 500 ms");

  pendrake::test::unlock_default_collection();
  const auto items = pendrake::test::key_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "old-key");
}

}  // namespace
}  // namespace pendrake::test
