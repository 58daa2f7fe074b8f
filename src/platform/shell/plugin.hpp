// A plug-in of the shell: a named group of "plugin:<name>|<command>" commands.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/invoke.hpp"

typedef struct _GtkWindow GtkWindow;

namespace pendrake::shell {

struct PermissionTable;

// Who made a call, as the permission check and the plug-ins see it.
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  bool local = false;  // the page has the application's own origin
};

// What a plug-in may use of the running shell.
struct PluginHost {
  virtual ~PluginHost() = default;
  // The window that dialogs are made transient for; null before the window exists.
  [[nodiscard]] virtual GtkWindow* main_window() const = 0;
  // The resolved permission table, whose global scopes the file and URL-opener plug-ins
  // apply; null when the host has none (then they allow only what they add at run time).
  [[nodiscard]] virtual const PermissionTable* permissions() const { return nullptr; }
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Called once, after the window's web view exists and before the page loads.
  virtual void initialise(PluginHost&) {}
  // Scripts the plug-in adds to every page at document start.
  [[nodiscard]] virtual std::string page_script() const { return {}; }
  // Handles one permitted call on the main thread; must answer it exactly once
  // (possibly later, from any thread).
  virtual void handle(std::string_view command, Invoke& call, const Caller& caller) = 0;
};

}  // namespace pendrake::shell
