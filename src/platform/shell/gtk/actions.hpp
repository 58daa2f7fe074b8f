// The application's actions: their names and keys, listed once and shared with the menu.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pendrake::shell {

struct Application;

struct ActionInfo {
  const char* name;         // as installed on the application; menus name it "app.<name>"
  const char* accelerator;  // shown beside its menu item; null for none
};

inline constexpr ActionInfo kAboutAction{"about", nullptr};
inline constexpr ActionInfo kQuitAction{"quit", "<Control>q"};
inline constexpr ActionInfo kCloseWindowAction{"close-window", "<Control>w"};
inline constexpr ActionInfo kUndoAction{"undo", "<Control>z"};
inline constexpr ActionInfo kRedoAction{"redo", "<Shift><Control>z"};
inline constexpr ActionInfo kCutAction{"cut", "<Control>x"};
inline constexpr ActionInfo kCopyAction{"copy", "<Control>c"};
inline constexpr ActionInfo kPasteAction{"paste", "<Control>v"};
inline constexpr ActionInfo kSelectAllAction{"select-all", "<Control>a"};
inline constexpr ActionInfo kFullscreenAction{"toggle-fullscreen", "F11"};
inline constexpr ActionInfo kMinimizeAction{"minimize", "<Control>m"};
inline constexpr ActionInfo kZoomAction{"zoom", nullptr};

// "app.<name>", as menu items and accelerators name an action.
std::string detailed_name(const ActionInfo& action);

// Adds every action to the application.
void install_actions(Application& application);

// Binds the keys that are application shortcuts. Edit keys are not among them: they must
// reach the page, whose editor handles them itself.
void install_accelerators(GtkApplication* app);

}  // namespace pendrake::shell
