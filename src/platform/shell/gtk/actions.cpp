/*
 * Installs the application's menu actions and binds their keys. Every handler receives the
 * Application through the user-data pointer given in install_actions, and acts on its window, its
 * view or its close guard. Undo, redo, cut, copy, paste and select-all are first offered to the
 * page's editor by a script, and WebKit's own editing command runs only when the page does not
 * report that it handled them. Only quit, close-window, fullscreen and minimize get application
 * accelerators.
 */
#include "platform/shell/gtk/actions.hpp"

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "platform/shell/gtk/application_private.hpp"

namespace pendrake::shell {
namespace {

// Recovers the Application registered as user data in install_actions; that object must outlive
// the action map.
Application& of(gpointer data) { return *static_cast<Application*>(data); }

void editing_command(Application* application, const char* command) {
  // With no view there is nothing to edit, so the command is dropped.
  if (application->view == nullptr) return;
  // The code editor keeps its own undo history and selection, out of reach of WebKit's
  // editing commands: the page answers first whether its editor took the command.
  struct Pending {
    glib::GRef<WebKitWebView> view;
    const char* command;
  };
  // The command name is spliced into a quoted string literal; when the hook is missing, the
  // optional call yields undefined, so the comparison is false.
  const std::string script =
      std::string("window.__pendrakeEditCommand?.(\"") + command + "\") === true";
  // Pending holds its own reference to the view, so the view stays valid until the callback runs;
  // release hands ownership to the callback, which takes it back in a unique_ptr.
  auto pending = std::make_unique<Pending>(Pending{glib::retain(application->view), command});
  webkit_web_view_evaluate_javascript(
      application->view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        glib::GErrorPtr error;
        const glib::GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(view), result, out_ptr(error)));
        // An error, a missing hook, undefined or any other non-true value counts as unhandled, so
        // WebKit's command runs instead.
        const bool handled = value && jsc_value_is_boolean(value.get()) &&
                             jsc_value_to_boolean(value.get()) != FALSE;
        if (!handled)
          webkit_web_view_execute_editing_command(pending->view.get(), pending->command);
      },
      pending.release());
}

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  auto& a = of(data);
  const std::string version = a.context.manifest.version;
  gtk_show_about_dialog(a.window, "program-name", a.context.manifest.product_name.c_str(),
                        "version", version.c_str(), "comments",
                        a.context.package.description.c_str(), nullptr);
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) {
  // Quitting goes through the close guard so the page can settle unsaved work first;
  // g_application_quit here would skip that question.
  of(data).close_guard.request(Leave::Quit);
}

void on_close_window(GSimpleAction*, GVariant*, gpointer data) {
  // gtk_window_close emits close-request rather than destroying the window, so the window's close
  // handling still runs.
  if (auto* w = of(data).window) gtk_window_close(w);
}

void on_undo(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_UNDO);
}
void on_redo(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_REDO);
}
void on_cut(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_CUT);
}
void on_copy(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_COPY);
}
void on_paste(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_PASTE);
}
void on_select_all(GSimpleAction*, GVariant*, gpointer data) {
  editing_command(&of(data), WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void on_toggle_fullscreen(GSimpleAction*, GVariant*, gpointer data) {
  auto* w = of(data).window;
  if (w == nullptr) return;
  if (gtk_window_is_fullscreen(w))
    gtk_window_unfullscreen(w);
  else
    gtk_window_fullscreen(w);
}

void on_minimize(GSimpleAction*, GVariant*, gpointer data) {
  if (auto* w = of(data).window) gtk_window_minimize(w);
}

// Toggles maximisation, the same way fullscreen is toggled above.
void on_zoom(GSimpleAction*, GVariant*, gpointer data) {
  auto* w = of(data).window;
  if (w == nullptr) return;
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

// The names come from actions.hpp, so menus and these entries share one list; every entry takes no
// parameter and has no state.
const GActionEntry kEntries[] = {
    {kAboutAction.name, on_about, nullptr, nullptr, nullptr, {}},
    {kQuitAction.name, on_quit, nullptr, nullptr, nullptr, {}},
    {kCloseWindowAction.name, on_close_window, nullptr, nullptr, nullptr, {}},
    {kUndoAction.name, on_undo, nullptr, nullptr, nullptr, {}},
    {kRedoAction.name, on_redo, nullptr, nullptr, nullptr, {}},
    {kCutAction.name, on_cut, nullptr, nullptr, nullptr, {}},
    {kCopyAction.name, on_copy, nullptr, nullptr, nullptr, {}},
    {kPasteAction.name, on_paste, nullptr, nullptr, nullptr, {}},
    {kSelectAllAction.name, on_select_all, nullptr, nullptr, nullptr, {}},
    {kFullscreenAction.name, on_toggle_fullscreen, nullptr, nullptr, nullptr, {}},
    {kMinimizeAction.name, on_minimize, nullptr, nullptr, nullptr, {}},
    {kZoomAction.name, on_zoom, nullptr, nullptr, nullptr, {}},
};

// Each entry needs a non-null accelerator: a null one would give keys an empty list, which unbinds
// the action instead of binding it.
constexpr ActionInfo kShortcuts[] = {kQuitAction, kCloseWindowAction, kFullscreenAction,
                                     kMinimizeAction};

}  // namespace

// For example, kQuitAction gives "app.quit".
std::string detailed_name(const ActionInfo& action) { return std::string("app.") + action.name; }

void install_actions(Application& application) {
  g_action_map_add_action_entries(G_ACTION_MAP(application.app.get()), kEntries,
                                  G_N_ELEMENTS(kEntries), &application);
}

void install_accelerators(GtkApplication* app) {
  for (const auto& action : kShortcuts) {
    // GTK expects a null-terminated list of accelerators.
    const char* keys[] = {action.accelerator, nullptr};
    gtk_application_set_accels_for_action(app, detailed_name(action).c_str(), keys);
  }
}

}  // namespace pendrake::shell
