// A session bus without a Secret Service: nothing to activate, or a service
// that never answers. Both must end in an error, never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "keystore/keystore.hpp"
#include "platform/secret/secret_store.hpp"
#include "silent_name.hpp"

namespace pendrake::test {
namespace {

namespace ks = pendrake_lib::keystore;

template <class R>
std::string error_of(const R& result) {
  return result ? std::string("<success>") : result.error();
}

TEST(NoSecretService, EveryCommandCannotAccessTheStore) {
  const std::string expected =
      "Couldn't access platform secure storage: The name org.freedesktop.secrets was not "
      "provided by any .service files";
  EXPECT_EQ(error_of(ks::load_api_key()), expected);
  EXPECT_EQ(error_of(ks::save_api_key("sk-ant-key")), expected);
  EXPECT_EQ(error_of(ks::delete_api_key()), expected);
}

TEST(SilentSecretService, OpeningGivesUpAtTheDeadline) {
  const pendrake::test::SilentName service("org.freedesktop.secrets");
  ASSERT_TRUE(service.owned()) << service.problem();
  pendrake::secret::Options options;
  options.call_timeout = std::chrono::milliseconds(300);
  const auto store = pendrake::secret::Store::open(options);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, pendrake::secret::ErrorKind::unavailable);
  EXPECT_EQ(store.error().message, "The Secret Service did not answer within 300 ms");
}

}  // namespace
}  // namespace pendrake::test
