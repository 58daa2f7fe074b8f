// What the running application owns, shared by its lifecycle, window and actions; nothing
// outside this folder sees it.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/glib/owners.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/dispatcher.hpp"
#include "platform/shell/gtk/application.hpp"
#include "platform/shell/gtk/close_guard.hpp"
#include "platform/shell/gtk/scheme_server.hpp"
#include "platform/shell/plugin.hpp"

namespace pendrake::shell {

// Lives for the whole event loop.
struct Application final : PluginHost {
  Application(Context ctx, std::vector<std::unique_ptr<Plugin>> plugin_list, CommandHandler handler,
              bool menu, LaunchOptions launch);

  [[nodiscard]] GtkWindow* main_window() const override { return window; }
  [[nodiscard]] const PermissionTable* permissions() const override { return &context.permissions; }

  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  Dispatcher dispatcher;
  std::string token;
  SchemeServer server;
  bool default_menu;
  LaunchOptions options;

  glib::GRef<GtkApplication> app;
  glib::GRef<WebKitWebContext> web_context;
  glib::GRef<WebKitNetworkSession> network_session;
  GtkWindow* window = nullptr;    // owned by GTK's window list; null once destroyed
  WebKitWebView* view = nullptr;  // owned by the window
  bool window_created = false;
  CloseGuard close_guard{*this};
};

}  // namespace pendrake::shell
