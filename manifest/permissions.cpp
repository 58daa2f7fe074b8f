// The permission table the window runs under, resolved from the permissions granted to it.
#include <array>
#include <span>
#include <string_view>

#include "manifest/manifest.hpp"

namespace pendrake_lib::manifest {
namespace {

using pendrake::shell::PermissionTable;
using pendrake::shell::ResolvedCommand;
using pendrake::shell::ScopeValue;

// One permission of a plug-in's catalogue: the commands it allows and the values it adds to
// the plug-in's global scope.
struct Permission {
  std::string_view id;
  std::string_view plugin;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> scope_urls;
};

constexpr std::array<std::string_view, 8> kAppDefault = {
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "version",           "shell_version"};
constexpr std::array<std::string_view, 4> kEventDefault = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImageDefault = {"from_bytes", "from_path", "new", "rgba",
                                                           "size"};
constexpr std::array<std::string_view, 22> kMenuDefault = {"append",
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
                                                           "text"};
constexpr std::array<std::string_view, 8> kPathDefault = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 1> kResourcesDefault = {"close"};
constexpr std::array<std::string_view, 12> kTrayDefault = {"get_by_id",
                                                           "new",
                                                           "remove_by_id",
                                                           "set_icon",
                                                           "set_icon_as_template",
                                                           "set_icon_with_as_template",
                                                           "set_menu",
                                                           "set_show_menu_on_left_click",
                                                           "set_temp_dir_path",
                                                           "set_title",
                                                           "set_tooltip",
                                                           "set_visible"};
constexpr std::array<std::string_view, 4> kWebviewDefault = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
constexpr std::array<std::string_view, 28> kWindowDefault = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title"};

constexpr std::array<std::string_view, 2> kOpenerDefault = {"open_url", "reveal_item_in_dir"};
constexpr std::array<std::string_view, 4> kOpenerDefaultUrls = {"mailto:*", "tel:*", "http://*",
                                                                "https://*"};

constexpr std::array<std::string_view, 3> kDialogDefault = {"message", "open", "save"};
constexpr std::array<std::string_view, 1> kDialogOpen = {"open"};
constexpr std::array<std::string_view, 1> kDialogSave = {"save"};

constexpr std::array<std::string_view, 7> kFsDefault = {"mkdir",
                                                        "read_dir",
                                                        "read_file",
                                                        "read_text_file",
                                                        "read_text_file_lines",
                                                        "read_text_file_lines_next",
                                                        "exists"};
constexpr std::array<std::string_view, 1> kFsReadDir = {"read_dir"};
constexpr std::array<std::string_view, 1> kFsReadFile = {"read_file"};
constexpr std::array<std::string_view, 1> kFsReadTextFile = {"read_text_file"};
constexpr std::array<std::string_view, 3> kFsWriteFile = {"write_file", "open", "write"};
constexpr std::array<std::string_view, 1> kFsWriteTextFile = {"write_text_file"};

// core:default is the union of the core plug-ins' default sets.
constexpr std::array<Permission, 9> kCoreDefault = {{
    {"core:path:default", "path", kPathDefault, {}},
    {"core:event:default", "event", kEventDefault, {}},
    {"core:window:default", "window", kWindowDefault, {}},
    {"core:webview:default", "webview", kWebviewDefault, {}},
    {"core:app:default", "app", kAppDefault, {}},
    {"core:image:default", "image", kImageDefault, {}},
    {"core:resources:default", "resources", kResourcesDefault, {}},
    {"core:menu:default", "menu", kMenuDefault, {}},
    {"core:tray:default", "tray", kTrayDefault, {}},
}};

// The permissions granted to the window "main", for the application's own pages only.
constexpr std::array<Permission, 10> kGranted = {{
    {"opener:default", "opener", kOpenerDefault, kOpenerDefaultUrls},
    {"dialog:default", "dialog", kDialogDefault, {}},
    {"dialog:allow-open", "dialog", kDialogOpen, {}},
    {"dialog:allow-save", "dialog", kDialogSave, {}},
    {"fs:default", "fs", kFsDefault, {}},
    {"fs:allow-read-dir", "fs", kFsReadDir, {}},
    {"fs:allow-read-file", "fs", kFsReadFile, {}},
    {"fs:allow-read-text-file", "fs", kFsReadTextFile, {}},
    {"fs:allow-write-file", "fs", kFsWriteFile, {}},
    {"fs:allow-write-text-file", "fs", kFsWriteTextFile, {}},
}};

constexpr std::string_view kWindow = "main";

// Plug-ins whose catalogues define a scope: each gets a global scope set once granted
// anything, even one without values.
constexpr std::array<std::string_view, 2> kScopedPlugins = {"fs", "opener"};

bool scoped(std::string_view plugin) {
  for (const auto name : kScopedPlugins) {
    if (name == plugin) return true;
  }
  return false;
}

void grant(PermissionTable& table, const Permission& permission) {
  for (const auto command : permission.commands) {
    ResolvedCommand entry;
    entry.context.local = true;
    entry.windows = {std::string(kWindow)};
    const std::string name =
        "plugin:" + std::string(permission.plugin) + "|" + std::string(command);
    table.allowed_commands[name].push_back(std::move(entry));
  }
  if (!scoped(permission.plugin)) return;
  auto& scope = table.global_scope[std::string(permission.plugin)];
  for (const auto url : permission.scope_urls) {
    scope.allow.push_back(ScopeValue{{"url", std::string(url)}});
  }
}

}  // namespace

pendrake::shell::PermissionTable build_permission_table() {
  PermissionTable table;
  for (const auto& permission : kCoreDefault) grant(table, permission);
  for (const auto& permission : kGranted) grant(table, permission);
  table.has_app_acl = false;
  return table;
}

}  // namespace pendrake_lib::manifest
