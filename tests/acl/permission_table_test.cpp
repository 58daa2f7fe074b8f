// The compiled-in permission table against what it must hold: the number of commands per
// group, the five double grants, and a sample of the commands granted and not granted.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/glob.hpp"

namespace pendrake::test {
namespace {

using pendrake::shell::Caller;
using pendrake::shell::check_call;
using pendrake::shell::PermissionTable;
using pendrake::shell::ScopeValue;

// The counts add up to 108, the total that the first test also checks.
const std::map<std::string, std::size_t> kCommandsPerGroup = {
    {"app", 8},    {"dialog", 3}, {"event", 4},     {"fs", 11},   {"image", 5},   {"menu", 22},
    {"opener", 2}, {"path", 8},   {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
};

// The only commands granted twice; every other command has one entry.
const std::set<std::string> kDoubleEntries = {"plugin:dialog|open", "plugin:dialog|save",
                                              "plugin:fs|read_dir", "plugin:fs|read_file",
                                              "plugin:fs|read_text_file"};

class PermissionTableTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite; the static members it fills are shared by every test. For
  // example, "plugin:fs|read_file" gives group "fs" (the text between index 7, the length of
  // "plugin:", and the bar) and command "read_file". A name that fails the split goes to
  // malformed.
  static void SetUpTestSuite() {
    table.emplace(pendrake_lib::manifest::build_permission_table());
    for (const auto& [name, entries] : table->allowed_commands) {
      const auto bar = name.find('|');
      if (!name.starts_with("plugin:") || bar == std::string::npos) {
        malformed.push_back(name);
        continue;
      }
      groups[name.substr(7, bar - 7)].insert(name.substr(bar + 1));
    }
  }
  // An optional, so the table is built in SetUpTestSuite instead of during static initialisation.
  static inline std::optional<PermissionTable> table;
  // The table's command names split into group and command, derived once.
  static inline std::map<std::string, std::set<std::string>> groups;
  static inline std::vector<std::string> malformed;
};

// groups holds sets, so a command listed twice would count once; comparing the map's total with
// 108 as well catches that.
TEST_F(PermissionTableTest, Grants108PluginCommandsInTwelveGroups) {
  EXPECT_EQ(malformed, std::vector<std::string>{});
  std::map<std::string, std::size_t> counts;
  for (const auto& [group, commands] : groups) counts[group] = commands.size();
  EXPECT_EQ(counts, kCommandsPerGroup);
  EXPECT_EQ(table->allowed_commands.size(), 108u);
}

TEST_F(PermissionTableTest, ASampleOfGrantedAndRefusedCallsFromTheOwnPage) {
  const Caller page{"main", "main", "pendrake://localhost/index.html", true};
  const std::vector<std::string> granted = {
      // the five the front end calls
      "plugin:dialog|open", "plugin:dialog|save", "plugin:fs|read_text_file",
      "plugin:fs|write_text_file", "plugin:fs|write_file",
      // one or two of every other group
      "plugin:app|supports_multiple_windows", "plugin:dialog|message", "plugin:event|emit_to",
      "plugin:fs|read_text_file_lines_next", "plugin:fs|exists", "plugin:image|rgba",
      "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:opener|reveal_item_in_dir",
      "plugin:path|resolve_directory", "plugin:resources|close", "plugin:tray|set_temp_dir_path",
      "plugin:webview|internal_toggle_devtools", "plugin:window|scene_identifier"};
  // The last two show that lookup is exact: the group's case and a trailing space both make a call
  // fail.
  const std::vector<std::string> refused = {
      "plugin:fs|remove",        "plugin:fs|copy_file",
      "plugin:fs|rename",        "plugin:fs|write_text",
      "plugin:opener|open_path", "plugin:window|close",
      "plugin:window|set_title", "plugin:webview|create_webview",
      "plugin:app|show",         "plugin:menu|set_as_help_menu",
      "plugin:shell|execute",    "plugin:process|exit",
      "plugin:dialog|ask",       "plugin:Dialog|open",
      "plugin:dialog|open "};
  // The check result converts to bool, true when allowed.
  for (const auto& name : granted) EXPECT_TRUE(check_call(*table, name, page)) << name;
  for (const auto& name : refused) {
    const auto result = check_call(*table, name, page);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "Command " + name + " not allowed by ACL");
  }
}

// Each command has one or two entries, and all entries of one command are equal field by field.
// The commands with two are exactly kDoubleEntries.
TEST_F(PermissionTableTest, FiveCommandsCarryTwoIdenticalEntriesTheRestOne) {
  std::set<std::string> doubled;
  for (const auto& [name, entries] : table->allowed_commands) {
    ASSERT_FALSE(entries.empty()) << name;
    if (entries.size() > 1) doubled.insert(name);
    EXPECT_LE(entries.size(), 2u) << name;
    for (const auto& entry : entries) {
      const auto& first = entries.front();
      EXPECT_EQ(entry.context.local, first.context.local) << name;
      EXPECT_EQ(entry.context.remote_url_pattern, first.context.remote_url_pattern) << name;
      EXPECT_EQ(entry.windows, first.windows) << name;
      EXPECT_EQ(entry.webviews, first.webviews) << name;
      EXPECT_EQ(entry.scope_id, first.scope_id) << name;
    }
  }
  EXPECT_EQ(doubled, kDoubleEntries);
}

// Every grant is local, for the window "main" alone, with no webview patterns and no scope, and
// each window pattern is a valid glob.
TEST_F(PermissionTableTest, EveryEntryIsLocalToTheMainWindowWithoutScope) {
  for (const auto& [name, entries] : table->allowed_commands) {
    for (const auto& entry : entries) {
      EXPECT_TRUE(entry.context.local) << name;
      EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << name;
      EXPECT_TRUE(entry.webviews.empty()) << name;
      EXPECT_FALSE(entry.scope_id.has_value()) << name;
      for (const auto& pattern : entry.windows) EXPECT_TRUE(pendrake::shell::glob_valid(pattern));
    }
  }
}

// Checks the table's denials, per-command scopes, app flag and global scopes. The opener's URL
// patterns are compared as a vector, so their order (mailto, tel, http, https) is part of the
// check.
TEST_F(PermissionTableTest, DeniesNothingAndHoldsOnlyTheTwoGlobalScopes) {
  EXPECT_TRUE(table->denied_commands.empty());
  EXPECT_TRUE(table->command_scope.empty());
  EXPECT_FALSE(table->has_app_acl);
  ASSERT_EQ(table->global_scope.size(), 2u);

  const auto fs = table->global_scope.find("fs");
  ASSERT_NE(fs, table->global_scope.end());
  EXPECT_TRUE(fs->second.allow.empty());
  EXPECT_TRUE(fs->second.deny.empty());

  const auto opener = table->global_scope.find("opener");
  ASSERT_NE(opener, table->global_scope.end());
  const std::vector<ScopeValue> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener->second.allow, urls);
  EXPECT_TRUE(opener->second.deny.empty());
}

}  // namespace
}  // namespace pendrake::test
