/*
 * Builds the default menu bar from MenuActions names, passing each item's shortcut text, and
 * installs key bindings for three actions. The text shown beside an item and an actual binding are
 * separate. install_menu_accelerators binds only quit, close window and full screen, so the other
 * shortcuts shown, such as Undo and Cut, are not bound here. The shortcut strings in the two
 * functions must be kept the same by hand.
 */
#include "platform/shell/menu.hpp"

namespace pendrake::shell {
namespace {

void add_item(GMenu* menu, const char* label, const char* action,
              const char* accel_label = nullptr) {
  // MenuActions names go to g_menu_item_new unchanged as detailed action names.
  const auto item = adopt(g_menu_item_new(label, action));
  // Shown beside the item; whether the key is bound is decided by the accelerators below.
  if (accel_label != nullptr) g_menu_item_set_attribute(item.get(), "accel", "s", accel_label);
  g_menu_append_item(menu, item.get());
}

GRef<GMenu> section() { return adopt(g_menu_new()); }

void append_section(GMenu* menu, GMenu* part) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
}

}  // namespace

GRef<GMenu> build_default_menu(const std::string& app_name) {
  auto bar = adopt(g_menu_new());

  const auto app_menu = adopt(g_menu_new());
  {
    const auto about = section();
    add_item(about.get(), ("About " + app_name).c_str(), MenuActions::about);
    append_section(app_menu.get(), about.get());
    const auto quit = section();
    // The accel attribute takes GTK's accelerator syntax, which the menu turns into a displayed
    // shortcut label.
    add_item(quit.get(), ("Quit " + app_name).c_str(), MenuActions::quit, "<Control>q");
    append_section(app_menu.get(), quit.get());
  }
  g_menu_append_submenu(bar.get(), app_name.c_str(), G_MENU_MODEL(app_menu.get()));

  const auto file = adopt(g_menu_new());
  add_item(file.get(), "Close Window", MenuActions::close_window, "<Control>w");
  g_menu_append_submenu(bar.get(), "File", G_MENU_MODEL(file.get()));

  const auto edit = adopt(g_menu_new());
  {
    const auto history = section();
    add_item(history.get(), "Undo", MenuActions::undo, "<Control>z");
    // Shift+Ctrl+Z is shown for Redo, but install_menu_accelerators does not bind it.
    add_item(history.get(), "Redo", MenuActions::redo, "<Shift><Control>z");
    append_section(edit.get(), history.get());
    const auto clipboard = section();
    add_item(clipboard.get(), "Cut", MenuActions::cut, "<Control>x");
    add_item(clipboard.get(), "Copy", MenuActions::copy, "<Control>c");
    add_item(clipboard.get(), "Paste", MenuActions::paste, "<Control>v");
    add_item(clipboard.get(), "Select All", MenuActions::select_all, "<Control>a");
    append_section(edit.get(), clipboard.get());
  }
  g_menu_append_submenu(bar.get(), "Edit", G_MENU_MODEL(edit.get()));

  const auto view = adopt(g_menu_new());
  add_item(view.get(), "Toggle Full Screen", MenuActions::fullscreen, "F11");
  g_menu_append_submenu(bar.get(), "View", G_MENU_MODEL(view.get()));

  const auto window = adopt(g_menu_new());
  {
    const auto sizing = section();
    // Minimize and Zoom get no shortcut text.
    add_item(sizing.get(), "Minimize", MenuActions::minimize);
    add_item(sizing.get(), "Zoom", MenuActions::zoom);
    append_section(window.get(), sizing.get());
    const auto closing = section();
    add_item(closing.get(), "Close Window", MenuActions::close_window, "<Control>w");
    append_section(window.get(), closing.get());
  }
  g_menu_append_submenu(bar.get(), "Window", G_MENU_MODEL(window.get()));

  const auto help = adopt(g_menu_new());
  g_menu_append_submenu(bar.get(), "Help", G_MENU_MODEL(help.get()));
  return bar;
}

void install_menu_accelerators(GtkApplication* app) {
  // gtk_application_set_accels_for_action requires each list to end with nullptr.
  const char* quit[] = {"<Control>q", nullptr};
  const char* close[] = {"<Control>w", nullptr};
  const char* fullscreen[] = {"F11", nullptr};
  // Each call replaces whatever accelerators that action had before.
  gtk_application_set_accels_for_action(app, MenuActions::quit, quit);
  gtk_application_set_accels_for_action(app, MenuActions::close_window, close);
  gtk_application_set_accels_for_action(app, MenuActions::fullscreen, fullscreen);
}

}  // namespace pendrake::shell
