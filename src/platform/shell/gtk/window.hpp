// The main window: its web view (settings, navigation policy, page scripts) and its icon.
#pragma once

#include "platform/shell/context.hpp"

namespace pendrake::shell {

struct Application;

// Creates the window and its view, initialises the plug-ins and loads the page.
void create_window(Application& application, const WindowConfig& config);

}  // namespace pendrake::shell
