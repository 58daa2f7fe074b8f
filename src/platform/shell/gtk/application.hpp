// The application builder and the application's lifecycle on GTK 4 + WebKitGTK 6.0.
#pragma once

#include <memory>
#include <vector>

#include "platform/shell/context.hpp"
#include "platform/shell/invoke.hpp"
#include "platform/shell/plugin.hpp"

namespace pendrake::shell {

// Options that only the drivable test build honours.
struct LaunchOptions {
  bool automation = false;  // let WebKitWebDriver control the window
};

class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& default_menu(bool enabled);
  AppBuilder& launch_options(LaunchOptions options);

  // Builds the application from the context and runs the event loop on the calling (main)
  // thread until the last window closes. Returns the exit status; fatal failures print
  // their message and end the process with status 101.
  [[nodiscard]] int run(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  CommandHandler m_handler;
  bool m_default_menu = true;
  LaunchOptions m_launch;
};

// Writes "<message>\n" to standard error and ends the process with status 101.
[[noreturn]] void fatal_startup_error(const std::string& message);

}  // namespace pendrake::shell
