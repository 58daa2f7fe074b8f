// The default application menu, as a Linux user expects it.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/shell/gref.hpp"

namespace pendrake::shell {

// Actions the menu items name; the application installs them.
struct MenuActions {
  static constexpr const char* about = "app.about";
  static constexpr const char* quit = "app.quit";
  static constexpr const char* close_window = "app.close-window";
  static constexpr const char* undo = "app.undo";
  static constexpr const char* redo = "app.redo";
  static constexpr const char* cut = "app.cut";
  static constexpr const char* copy = "app.copy";
  static constexpr const char* paste = "app.paste";
  static constexpr const char* select_all = "app.select-all";
  static constexpr const char* fullscreen = "app.toggle-fullscreen";
  static constexpr const char* minimize = "app.minimize";
  static constexpr const char* zoom = "app.zoom";
};

// Six submenus: the application's name, File, Edit, View, Window, Help.
GRef<GMenu> build_default_menu(const std::string& app_name);

// Keys that are application shortcuts. Edit keys are not among them: they must reach
// the page, whose editor handles them itself.
void install_menu_accelerators(GtkApplication* app);

}  // namespace pendrake::shell
