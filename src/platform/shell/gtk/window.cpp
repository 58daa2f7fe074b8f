/*
 * Builds the single main window around a WebKit view and connects both to the shared Application
 * record. create_window first creates the view with the application's web context, network session
 * and a content manager holding the page scripts. It then creates the window with its title, flags
 * and size, initialises the plug-ins and attaches the view to the scheme server before loading the
 * first page. The signal handlers keep navigation on the app origin, send user-initiated closing
 * through the close guard, and clear the Application's window and view pointers when the window is
 * destroyed; on_view_close checks that pointer before destroying.
 */
#include "platform/shell/gtk/window.hpp"

#include "platform/shell/channel.hpp"
#include "platform/shell/gtk/application_private.hpp"
#include "platform/shell/gtk/context_menu.hpp"
#include "platform/shell/gtk/test_hooks.hpp"
#include "platform/shell/gtk/webkit_owners.hpp"
#include "platform/shell/ipc_script.hpp"

namespace pendrake::shell {
namespace {

// The view never leaves the application's own origin: links and drops of files do nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Requests to open a new window, such as target=_blank links, are refused outright.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // about:blank is the one URL allowed besides app URLs; a null URI is compared as an empty
    // string.
    if (!is_app_url(uri) && std::string_view(uri ? uri : "") != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves every decision not ignored above to WebKit's default handling.
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* application = static_cast<Application*>(data);
  // A close requested by the page destroys the window directly; destroying emits no close-request,
  // so the close guard is not consulted.
  if (application->window != nullptr) gtk_window_destroy(application->window);
}

// Every way of closing the window comes here (its close button, Close Window, Ctrl+W); the
// page is asked first. Destroying the window, as the driver does, asks nothing.
gboolean on_close_request(GtkWindow*, gpointer data) {
  auto& guard = static_cast<Application*>(data)->close_guard;
  // Once the guard has agreed, FALSE lets GTK go on to destroy the window. Otherwise the page is
  // asked, and TRUE holds the window open until it answers.
  if (guard.agreed()) return FALSE;
  guard.request(Leave::CloseWindow);
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* application = static_cast<Application*>(data);
  // Cleared so that later callbacks, such as on_view_close, do not touch the destroyed window or
  // view.
  application->window = nullptr;
  application->view = nullptr;
}

glib::GRef<WebKitUserContentManager> user_content(const Application& application) {
  auto manager = glib::adopt(webkit_user_content_manager_new());
  // The IPC script comes first and each plug-in's script is appended after it. All of them form
  // one document-start script, so plug-in code runs after __PENDRAKE_IPC__ is defined.
  std::string scripts = ipc_page_script(application.token);
  for (const auto& plugin : application.plugins) scripts += plugin->page_script();
  const UserScriptPtr script(
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager.get(), script.get());
  // Adds nothing in release builds.
  test_hooks::add_page_script(manager.get());
  return manager;
}

void configure_settings(WebKitWebView* view, const WindowConfig& config) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer tools follow the window config; the settings below are fixed whatever the config
  // says.
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
}

// GTK 4 takes window icons from the icon theme by name; the compiled-in icon is set on
// the toplevel directly so the window has it without any installed theme files.
void on_window_realize(GtkWidget* widget, gpointer data) {
  const auto& icon = static_cast<Application*>(data)->context.default_window_icon;
  // With no compiled-in pixels, the window keeps the theme icon name set in create_window.
  if (icon.rgba.empty()) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  // Only toplevel surfaces carry an icon list.
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  // The pixels are compiled in, so the bytes can point at them without a copy.
  const glib::GBytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  const auto texture =
      glib::adopt(gdk_memory_texture_new(icon.width, icon.height, GDK_MEMORY_R8G8B8A8, bytes.get(),
                                         static_cast<gsize>(icon.width) * 4));
  const glib::GListPtr textures(g_list_append(nullptr, texture.get()));
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), textures.get());
}

// The manifest's sizes are the page's area; the menu bar comes on top of them.
int menubar_height(const Application& application) {
  GMenuModel* model = gtk_application_get_menubar(application.app.get());
  const auto probe =
      glib::adopt(GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_bar_new_from_model(model))));
  int height = 0;
  // Only the natural height is taken, measured with no width limit (-1).
  gtk_widget_measure(probe.get(), GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
  return height;
}

}  // namespace

void create_window(Application& application, const WindowConfig& config) {
  // The view is built with g_object_new because web-context, network-session, user-content-manager
  // and is-controlled-by-automation are construct-only properties.
  const bool automation = application.options.automation;
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", application.web_context.get(), "network-session",
      application.network_session.get(), "user-content-manager", user_content(application).get(),
      "is-controlled-by-automation", automation, nullptr));
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  // Stored before the plug-ins initialise and before the page loads, so both can reach it through
  // the application.
  application.view = view;
  configure_settings(view, config);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &application);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &application);
  connect_context_menu(view);

  GtkWidget* window = gtk_application_window_new(application.app.get());
  application.window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  // A theme icon name as a fallback; on_window_realize replaces it with the compiled-in pixels
  // once a surface exists.
  gtk_window_set_icon_name(GTK_WINDOW(window), "pendrake");
  // Connected after the default handler so that the native surface exists when the handler runs.
  g_signal_connect_after(window, "realize", G_CALLBACK(on_window_realize), &application);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), &application);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &application);

  int extra_height = 0;
  if (application.default_menu) {
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
    // Added to the default height, e.g. config.height 600 with a 30-pixel bar gives 630, leaving
    // the page its 600.
    extra_height = menubar_height(application);
  }
  const int min_width = static_cast<int>(config.min_width.value_or(0));
  const int min_height = static_cast<int>(config.min_height.value_or(0));
  // The minimum applies to the view, not the window, so the menu bar adds to it; an unset minimum
  // gives 0, which means no constraint.
  gtk_widget_set_size_request(view_widget, min_width, min_height);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height) + extra_height);
  gtk_window_set_child(GTK_WINDOW(window), view_widget);

  // Plug-ins see a window and view that exist, before the server attach and the first load.
  for (const auto& plugin : application.plugins) plugin->initialise(application);
  // Attaching before the load ensures the first page's calls match m_view instead of being
  // dropped.
  application.server.attach(view, config.label);

  // config.url follows the origin and a slash, e.g. "index.html" becomes kAppOrigin +
  // "/index.html".
  const std::string url = std::string(kAppOrigin) + "/" + config.url;
  webkit_web_view_load_uri(view, url.c_str());
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  // Maximize and fullscreen are applied before presenting, and a window that is not visible is
  // never presented.
  if (config.visible) gtk_window_present(GTK_WINDOW(window));
}

}  // namespace pendrake::shell
