// The check of one call, against the program's table and against small synthetic tables for
// the rules the program's table does not exercise (denials, remote grants, webview labels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/glob.hpp"

namespace pendrake::test {
namespace {

using pendrake::shell::Caller;
using pendrake::shell::check_call;
using pendrake::shell::glob_match;
using pendrake::shell::PermissionTable;
using pendrake::shell::ResolvedCommand;

// The program's own page: window and webview both labelled "main", at the local index URL, with
// the last field true. remote_page keeps the labels but takes the given URL and sets that field
// false.
Caller main_page() { return Caller{"main", "main", "pendrake://localhost/index.html", true}; }
Caller remote_page(std::string url) { return Caller{"main", "main", std::move(url), false}; }
Caller labelled(std::string window) {
  return Caller{window, window, "pendrake://localhost/index.html", true};
}

// entries is the number of table entries check_call hands back when the call is allowed; it is 0
// for the program's own commands.
struct CheckCase {
  const char* what;
  std::string command;
  Caller caller;
  bool allowed;
  std::size_t entries;  // when allowed
};

TEST(CheckCall, AgainstTheProgramsTable) {
  const PermissionTable table = pendrake_lib::manifest::build_permission_table();
  // The counts of 2 are the doubled grants checked in permission_table_test. The program's own
  // commands pass with no entries from any window label, but not from a remote page.
  const std::vector<CheckCase> cases = {
      {"granted, own page", "plugin:dialog|open", main_page(), true, 2},
      {"granted once", "plugin:fs|write_text_file", main_page(), true, 1},
      {"granted twice", "plugin:fs|read_text_file", main_page(), true, 2},
      {"other origin", "plugin:dialog|open", remote_page("https://example.com/"), false, 0},
      {"other window label", "plugin:dialog|open", labelled("settings"), false, 0},
      {"label only similar", "plugin:dialog|open", labelled("main2"), false, 0},
      {"fs remove", "plugin:fs|remove", main_page(), false, 0},
      {"fs copy_file", "plugin:fs|copy_file", main_page(), false, 0},
      {"opener open_path", "plugin:opener|open_path", main_page(), false, 0},
      {"window close", "plugin:window|close", main_page(), false, 0},
      {"unknown plug-in", "plugin:shell|execute", main_page(), false, 0},
      {"no command part", "plugin:dialog", main_page(), false, 0},
      {"case matters", "plugin:Dialog|open", main_page(), false, 0},
      {"program command", "compile_latex", main_page(), true, 0},
      {"program command", "translate_handwriting", main_page(), true, 0},
      {"program command", "test_api_key", main_page(), true, 0},
      {"program command", "save_api_key", main_page(), true, 0},
      {"program command", "load_api_key", main_page(), true, 0},
      {"program command", "delete_api_key", main_page(), true, 0},
      {"program command, other label", "compile_latex", labelled("settings"), true, 0},
      {"program command, remote", "compile_latex", remote_page("https://example.com/"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.command);
    // The result is used like an expected value: ok(), -> to reach the entry list, and error() to
    // read the refusal text.
    const auto result = check_call(table, c.command, c.caller);
    ASSERT_EQ(result.ok(), c.allowed);
    if (c.allowed) {
      EXPECT_EQ(result->size(), c.entries);
      // Every entry the program's table grants is local, so every one returned must be too.
      for (const auto* entry : *result) EXPECT_TRUE(entry->context.local);
    } else {
      // The refusal text is the same whatever the reason: unknown command, wrong origin or wrong
      // label.
      EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Builds one table entry from a local flag, window patterns, webview patterns and a remote URL
// pattern; the URL pattern is empty unless given.
ResolvedCommand entry(bool local, std::vector<std::string> windows,
                      std::vector<std::string> webviews = {}, std::string url = {}) {
  ResolvedCommand e;
  e.context.local = local;
  e.context.remote_url_pattern = std::move(url);
  e.windows = std::move(windows);
  e.webviews = std::move(webviews);
  return e;
}

TEST(CheckCall, SyntheticRules) {
  PermissionTable table;
  // The same command is both allowed and denied, to show that the denial decides.
  table.allowed_commands["plugin:a|denied"] = {entry(true, {"main"})};
  table.denied_commands["plugin:a|denied"] = {entry(true, {"main"})};
  // A remote grant: not local, any window, and pages whose URL matches the pattern.
  table.allowed_commands["plugin:a|remote"] = {entry(false, {"*"}, {}, "https://docs.example/*")};
  // The window pattern "nothing" fits none of the callers here, so only the webview pattern
  // "view-*" can grant this one.
  table.allowed_commands["plugin:a|webview"] = {entry(true, {"nothing"}, {"view-*"})};
  // main_page fits the first entry (local, "main") and the third ("m*"), but not the second, which
  // is remote; so 2 entries come back.
  table.allowed_commands["plugin:a|mixed"] = {entry(true, {"main"}),
                                              entry(false, {"main"}, {}, "*"), entry(true, {"m*"})};

  // A caller whose window label is "other" but whose webview label fits "view-*".
  const Caller in_view{"other", "view-7", "pendrake://localhost/", true};
  struct Case {
    const char* what;
    std::string command;
    Caller caller;
    bool allowed;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"denied wins over allowed", "plugin:a|denied", main_page(), false, 0},
      {"remote grant, matching page", "plugin:a|remote", remote_page("https://docs.example/x"),
       true, 1},
      {"remote grant, other page", "plugin:a|remote", remote_page("https://evil.example/x"), false,
       0},
      {"remote grant, local page", "plugin:a|remote", main_page(), false, 0},
      {"webview pattern alone", "plugin:a|webview", in_view, true, 1},
      {"neither pattern", "plugin:a|webview", main_page(), false, 0},
      {"only applying entries travel", "plugin:a|mixed", main_page(), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = check_call(table, c.command, c.caller);
    ASSERT_EQ(result.ok(), c.allowed);
    if (c.allowed) {
      EXPECT_EQ(result->size(), c.entries);
    }
  }

  // With has_app_acl set, the program's own commands need an entry of their own: refused first,
  // then allowed once "compile_latex" is granted.
  table.has_app_acl = true;
  EXPECT_FALSE(check_call(table, "compile_latex", main_page()).ok())
      << "program commands are checked once the table says so";
  table.allowed_commands["compile_latex"] = {entry(true, {"main"})};
  EXPECT_TRUE(check_call(table, "compile_latex", main_page()).ok());
}

struct GlobCase {
  std::string pattern;
  std::string text;
  bool matches;
};

TEST(GlobMatch, ShellStyle) {
  // The cases show the rules. "*" also crosses slashes, and "?" takes one UTF-8 code point. Bytes
  // that form no valid code point count one each, so they never act as "/". Brackets may negate
  // with "!" or "^" and may hold a first "]" or a last "-" as literals. An unclosed bracket
  // matches nothing, and a backslash makes the next character literal.
  const std::vector<GlobCase> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything/with/slashes", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"*a*", "main", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcb", false},
      {"a*b", "ab", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"?", "\xc3\xa9", true},  // one code point, two bytes
      {"??", "\xc3\xa9", false},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
      // An overlong "/" is two lone bytes, not a separator.
      {"a/b",
       "a\xc0\xaf"
       "b",
       false},
      {"a??b",
       "a\xc0\xaf"
       "b",
       true},
      {"?", "\xed\xa0\x80", false},  // a surrogate is three lone bytes
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[^a]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"[abc", "a", false},  // unclosed: matches nothing
      {"[abc", "[abc", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"https://*", "https://example.com/path?q=1#f", true},
      {"http://*", "https://example.com", false},
      {"http://*", "http://", true},
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "MAILTO:someone@example.com", false},
      {"tel:*", "tel:+441234", true},
      {"tel:*", "javascript:alert(1)//tel:", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
  // The unclosed bracket that matches nothing above is also reported as invalid.
  EXPECT_FALSE(pendrake::shell::glob_valid("[abc"));
  EXPECT_TRUE(pendrake::shell::glob_valid("main"));
}

// Twelve "*a" pieces and a final "b" against 5000 'a's: a miss must not try every split of the
// text among the stars.
TEST(GlobMatch, ManyStarsAgainstALongMissStayLinearEnough) {
  // Recursive matchers take exponential time here; this must come back at once.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string text(5000, 'a');
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(pattern, text + "b"));
}

}  // namespace
}  // namespace pendrake::test
