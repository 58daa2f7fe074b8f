// The key store with no session bus to reach: every command fails at once with
// the library's own reason, no waiting on the deadline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "keystore/keystore.hpp"

namespace pendrake::test {
namespace {

namespace ks = pendrake_lib::keystore;

template <class R>
std::string error_of(const R& result) {
  return result ? std::string("<success>") : result.error();
}

struct NoBusCase {
  const char* name;
  const char* bus_address;  // nullptr: none set, and no socket in the runtime folder
  std::string expected_prefix;
};

class NoBus : public ::testing::TestWithParam<NoBusCase> {
 protected:
  void SetUp() override {
    m_folder =
        std::filesystem::temp_directory_path() / ("keystore-no-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    if (GetParam().bus_address != nullptr) {
      setenv("DBUS_SESSION_BUS_ADDRESS", GetParam().bus_address, 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::filesystem::path m_folder;
};

TEST_P(NoBus, EveryCommandCannotAccessTheStore) {
  const std::string prefix =
      "Couldn't access platform secure storage: " + GetParam().expected_prefix;
  const std::string results[] = {error_of(ks::load_api_key()),
                                 error_of(ks::save_api_key("sk-ant-key")),
                                 error_of(ks::delete_api_key())};
  for (const auto& error : results) {
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_EQ(error.find("sk-ant-key"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, NoBus,
    ::testing::Values(NoBusCase{"socket_missing", "unix:path=/nonexistent/pendrake-test-bus",
                                "Could not connect: "},
                      NoBusCase{"no_address_no_display", nullptr,
                                "Cannot autolaunch D-Bus without X11 $DISPLAY"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pendrake::test
