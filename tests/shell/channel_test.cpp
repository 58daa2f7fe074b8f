#include <gtest/gtest.h>

#include "platform/shell/ipc_script.hpp"
#include "platform/shell/scheme_server.hpp"

namespace pendrake::test {
namespace {

using pendrake::shell::command_from_channel_path;
using pendrake::shell::is_app_url;

TEST(Channel, OnlyTheApplicationsOwnOriginCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"pendrake://localhost", true},
      {"pendrake://localhost/", true},
      {"pendrake://localhost/index.html", true},
      {"pendrake://localhost.evil/", false},
      {"pendrake://localhostx/index.html", false},
      {"pendrake://localhost@evil/", false},
      {"pendrake://other/index.html", false},
      {"https://localhost/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_url(url), expected) << url;
  EXPECT_FALSE(is_app_url(nullptr));
}

TEST(Channel, CommandNamesArePercentDecodedFromThePath) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/__pendrake_ipc/load_api_key", "load_api_key"},
      {"/__pendrake_ipc/plugin%3Afs%7Cread_text_file", "plugin:fs|read_text_file"},
      {"/__pendrake_ipc/compile_latex%20", "compile_latex "},
      {"/__pendrake_ipc/caf%C3%A9", "caf\xc3\xa9"},
      {"/__pendrake_ipc/", ""},
      {"/__pendrake_ipc/bad%zz", std::nullopt},
      {"/__pendrake_ipc/nul%00", std::nullopt},
      {"/index.html", std::nullopt},
      {"/__pendrake_ipcX/load_api_key", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(command_from_channel_path(path), expected) << path;
  }
}

TEST(Channel, EachLaunchHasItsOwnTokenInsideThePageScript) {
  const auto first = pendrake::shell::make_launch_token();
  const auto second = pendrake::shell::make_launch_token();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  const auto script = pendrake::shell::ipc_page_script(first);
  EXPECT_NE(script.find('"' + first + '"'), std::string::npos);
  EXPECT_NE(script.find("pendrake://localhost/__pendrake_ipc/"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
}

}  // namespace
}  // namespace pendrake::test
