/*
 * Builds the menu-bar model: six submenus whose items each name an action from the actions header
 * and show that action's accelerator text. The helpers create one item or one unlabelled section,
 * so items are grouped by nesting sections inside a submenu rather than by separators. Only the
 * top-level bar is returned; the submenus and sections are local owners that are released when the
 * function returns, once appending has linked them into the bar.
 */
#include "platform/shell/gtk/menu.hpp"

#include "platform/shell/gtk/actions.hpp"

namespace pendrake::shell {
namespace {

void add_item(GMenu* menu, const char* label, const ActionInfo& action) {
  // g_menu_item_new reads the second argument as a GLib detailed action name, so detailed_name
  // must produce that form.
  const auto item = glib::adopt(g_menu_item_new(label, detailed_name(action).c_str()));
  // Shown beside the item; whether the key is bound is the actions' decision.
  if (action.accelerator != nullptr) {
    g_menu_item_set_attribute(item.get(), "accel", "s", action.accelerator);
  }
  g_menu_append_item(menu, item.get());
}

// A section is an ordinary GMenu; it becomes a group only when appended with append_section.
glib::GRef<GMenu> section() { return glib::adopt(g_menu_new()); }

void append_section(GMenu* menu, GMenu* part) {
  // A null label makes an unlabelled section, drawn as a group set apart from its neighbours.
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
}

}  // namespace

// app_name is used three times: as the first submenu's title and inside the About and Quit labels,
// e.g. "Notes" gives "About Notes" and "Quit Notes".
glib::GRef<GMenu> build_default_menu(const std::string& app_name) {
  auto bar = glib::adopt(g_menu_new());

  const auto app_menu = glib::adopt(g_menu_new());
  {
    const auto about = section();
    add_item(about.get(), ("About " + app_name).c_str(), kAboutAction);
    append_section(app_menu.get(), about.get());
    const auto quit = section();
    add_item(quit.get(), ("Quit " + app_name).c_str(), kQuitAction);
    append_section(app_menu.get(), quit.get());
  }
  g_menu_append_submenu(bar.get(), app_name.c_str(), G_MENU_MODEL(app_menu.get()));

  const auto file = glib::adopt(g_menu_new());
  add_item(file.get(), "Close Window", kCloseWindowAction);
  g_menu_append_submenu(bar.get(), "File", G_MENU_MODEL(file.get()));

  const auto edit = glib::adopt(g_menu_new());
  {
    const auto history = section();
    add_item(history.get(), "Undo", kUndoAction);
    add_item(history.get(), "Redo", kRedoAction);
    append_section(edit.get(), history.get());
    const auto clipboard = section();
    add_item(clipboard.get(), "Cut", kCutAction);
    add_item(clipboard.get(), "Copy", kCopyAction);
    add_item(clipboard.get(), "Paste", kPasteAction);
    add_item(clipboard.get(), "Select All", kSelectAllAction);
    append_section(edit.get(), clipboard.get());
  }
  g_menu_append_submenu(bar.get(), "Edit", G_MENU_MODEL(edit.get()));

  const auto view = glib::adopt(g_menu_new());
  add_item(view.get(), "Toggle Full Screen", kFullscreenAction);
  g_menu_append_submenu(bar.get(), "View", G_MENU_MODEL(view.get()));

  const auto window = glib::adopt(g_menu_new());
  {
    const auto sizing = section();
    add_item(sizing.get(), "Minimize", kMinimizeAction);
    add_item(sizing.get(), "Zoom", kZoomAction);
    append_section(window.get(), sizing.get());
    const auto closing = section();
    // The same close action as the File menu, so both items behave identically.
    add_item(closing.get(), "Close Window", kCloseWindowAction);
    append_section(window.get(), closing.get());
  }
  g_menu_append_submenu(bar.get(), "Window", G_MENU_MODEL(window.get()));

  const auto help = glib::adopt(g_menu_new());
  // Appended with no items.
  g_menu_append_submenu(bar.get(), "Help", G_MENU_MODEL(help.get()));
  return bar;
}

}  // namespace pendrake::shell
