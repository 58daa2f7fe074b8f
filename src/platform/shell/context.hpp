// The application context: everything the shell reads to build and run the application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/acl.hpp"
#include "platform/shell/assets.hpp"

namespace pendrake::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]".
std::optional<SemVer> parse_semver(std::string_view text);

struct Url {
  std::string scheme, host, path;
  std::optional<std::uint16_t> port;
};

// Parses an absolute "scheme://host[:port][/path]" URL.
std::optional<Url> parse_url(std::string_view text);

// Every window option of the manifest.
// Applied: label (names the view's channel), url, title, width and height (the default size),
//   min_width and min_height (the view's smallest size), create, resizable, closable,
//   decorations, maximized, fullscreen, visible, devtools.
// Carried only, as the manifest states them: max_width, max_height, center, maximizable,
//   minimizable, focus, focusable, transparent, shadow, always_on_top, always_on_bottom,
//   visible_on_all_workspaces, content_protected, skip_taskbar, accept_first_mouse,
//   drag_drop_enabled, zoom_hotkeys_enabled, incognito, allow_link_preview.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool create = true, center = false, resizable = true, maximizable = true, minimizable = true,
       closable = true, fullscreen = false, maximized = false, visible = true, focus = true,
       focusable = true, decorations = true, transparent = false, shadow = true,
       always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false,
       content_protected = false, skip_taskbar = false, accept_first_mouse = false,
       drag_drop_enabled = true, zoom_hotkeys_enabled = false, incognito = false,
       allow_link_preview = true, devtools = false;
};

// The manifest's settings.
// Applied: product_name (program and application name, menu, About), version (About),
//   identifier (the application id), windows.
// Carried only: csp, freeze_prototype, with_global_shell_object, asset_protocol, dev_url,
//   frontend_dist, icons.
struct Manifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;  // absent: no policy added
  bool freeze_prototype = false;
  bool with_global_shell_object = false;
  bool asset_protocol = false;
  Url dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
};

// The package's facts.
// Applied: description (About), version (the test build's automation info).
// Carried only: name, crate_name.
struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string crate_name;
};

struct Icon {
  std::span<const std::uint8_t> rgba;
  int width = 0, height = 0;
};

struct Context {
  Manifest manifest;
  PackageInfo package;
  std::unique_ptr<Assets> assets;
  Icon default_window_icon;
  std::optional<Icon> app_icon;  // none is compiled in; the window uses the default icon
  PermissionTable permissions;
};

}  // namespace pendrake::shell
