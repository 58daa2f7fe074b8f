// The compiled-in permission table against the grants it must hold, written out here
// independently of how the table is assembled.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/glob.hpp"

namespace {

using pendrake::shell::PermissionTable;
using pendrake::shell::ScopeValue;

const std::map<std::string, std::vector<std::string>>& expected_groups() {
  static const std::map<std::string, std::vector<std::string>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
        "read_text_file_lines", "read_text_file_lines_next", "write", "write_file",
        "write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return groups;
}

const std::set<std::string> kDoubleEntries = {"plugin:dialog|open", "plugin:dialog|save",
                                              "plugin:fs|read_dir", "plugin:fs|read_file",
                                              "plugin:fs|read_text_file"};

class PermissionTableTest : public ::testing::Test {
 protected:
  const PermissionTable table = pendrake_lib::manifest::build_permission_table();
};

TEST_F(PermissionTableTest, GrantsExactlyTheListedCommandsPerGroup) {
  std::map<std::string, std::set<std::string>> actual;
  for (const auto& [name, entries] : table.allowed_commands) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    const auto bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << name;
    actual[name.substr(7, bar - 7)].insert(name.substr(bar + 1));
  }
  std::size_t total = 0;
  for (const auto& [group, commands] : expected_groups()) {
    const std::set<std::string> wanted(commands.begin(), commands.end());
    ASSERT_EQ(wanted.size(), commands.size()) << "duplicate in the expected " << group;
    EXPECT_EQ(actual[group], wanted) << group;
    total += commands.size();
  }
  EXPECT_EQ(actual.size(), expected_groups().size());
  EXPECT_EQ(table.allowed_commands.size(), total);
  EXPECT_EQ(total, 108u);
}

TEST_F(PermissionTableTest, FiveCommandsCarryTwoIdenticalEntriesTheRestOne) {
  for (const auto& [name, entries] : table.allowed_commands) {
    const std::size_t wanted = kDoubleEntries.contains(name) ? 2 : 1;
    EXPECT_EQ(entries.size(), wanted) << name;
  }
}

TEST_F(PermissionTableTest, EveryEntryIsLocalToTheMainWindowWithoutScope) {
  for (const auto& [name, entries] : table.allowed_commands) {
    for (const auto& entry : entries) {
      EXPECT_TRUE(entry.context.local) << name;
      EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << name;
      EXPECT_TRUE(entry.webviews.empty()) << name;
      EXPECT_FALSE(entry.scope_id.has_value()) << name;
      for (const auto& pattern : entry.windows) EXPECT_TRUE(pendrake::shell::glob_valid(pattern));
    }
  }
}

TEST_F(PermissionTableTest, DeniesNothingAndHoldsOnlyTheTwoGlobalScopes) {
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_TRUE(table.command_scope.empty());
  EXPECT_FALSE(table.has_app_acl);
  ASSERT_EQ(table.global_scope.size(), 2u);

  const auto fs = table.global_scope.find("fs");
  ASSERT_NE(fs, table.global_scope.end());
  EXPECT_TRUE(fs->second.allow.empty());
  EXPECT_TRUE(fs->second.deny.empty());

  const auto opener = table.global_scope.find("opener");
  ASSERT_NE(opener, table.global_scope.end());
  const std::vector<ScopeValue> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener->second.allow, urls);
  EXPECT_TRUE(opener->second.deny.empty());
}

}  // namespace
