/*
 * Builds and runs the GTK application that hosts the web page. AppBuilder collects plugins, a
 * command handler and flags. run makes one Application that owns the dispatcher, the scheme
 * server, a launch token and the WebKit objects. GTK signals then drive the rest: startup installs
 * the actions and optional menu, and activate creates each configured window once. Requests on the
 * registered pendrake scheme are handed to SchemeServer. Every callback gets the raw Application
 * pointer as user data; run keeps the object alive until g_application_run returns.
 */
#include "platform/shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shell/context_menu.hpp"
#include "platform/shell/dispatcher.hpp"
#include "platform/shell/gref.hpp"
#include "platform/shell/ipc_script.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/scheme_server.hpp"

namespace pendrake::shell {
namespace {

constexpr const char* kScheme = "pendrake";

// Everything the running application owns; lives for the whole event loop.
struct Application final : PluginHost {
  // Member order matters: dispatcher is built from context.permissions and plugins, and server
  // from context.assets, dispatcher and token, so each of these is declared before the member that
  // uses it.
  Application(Context ctx, std::vector<std::unique_ptr<Plugin>> plugin_list, CommandHandler handler,
              bool menu, LaunchOptions launch)
      : context(std::move(ctx)),
        plugins(std::move(plugin_list)),
        dispatcher(context.permissions, plugins, std::move(handler)),
        token(make_launch_token()),
        server(*context.assets, dispatcher, token),
        default_menu(menu),
        options(launch) {}

  [[nodiscard]] GtkWindow* main_window() const override { return window; }
  [[nodiscard]] const PermissionTable* permissions() const override { return &context.permissions; }

  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  Dispatcher dispatcher;
  std::string token;
  SchemeServer server;
  bool default_menu;
  LaunchOptions options;

  GRef<GtkApplication> app;
  GRef<WebKitWebContext> web_context;
  GRef<WebKitNetworkSession> network_session;
  GtkWindow* window = nullptr;    // owned by GTK's window list
  WebKitWebView* view = nullptr;  // owned by the window
  // Set on the first activate; later activations only present the window again.
  bool window_created = false;
};

// e.g. a base of /home/u/.local/share gives /home/u/.local/share/pendrake/webkit. Used for both
// the data and the cache folder.
std::string data_folder(const char* base) { return std::string(base) + "/pendrake/webkit"; }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Application*>(data)->server.handle(request);
}

// The view never leaves the application's own origin: links and drops of files do nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window are always refused.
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
    // A null URI is treated as empty and ignored. Only app URLs and about:blank fall through to
    // FALSE, which lets WebKit proceed as usual.
    if (!is_app_url(uri) && std::string_view(uri ? uri : "") != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The view's close signal, emitted when the page asks to close, destroys the hosting window.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* application = static_cast<Application*>(data);
  if (application->window != nullptr) gtk_window_destroy(application->window);
}

#ifdef PENDRAKE_TEST_BUILD
// The automation driver is given the existing view instead of a new one.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Application*>(data)->view;
}

// Reports the manifest's product name and the package's major, minor and patch version to the
// automation session.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* application = static_cast<Application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, application->context.manifest.product_name.c_str());
  const auto& v = application->context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}
#endif

// Does nothing until a view exists.
void editing_command(Application* application, const char* command) {
  if (application->view != nullptr)
    webkit_web_view_execute_editing_command(application->view, command);
}

// The lambdas capture nothing, so they convert to the plain function pointers GLib takes. Every
// handler gets the Application pointer as user data and checks for a missing window itself.
void install_actions(Application* application) {
  struct Entry {
    const char* name;
    void (*activate)(GSimpleAction*, GVariant*, gpointer);
  };
  static const Entry entries[] = {
      {"about",
       [](GSimpleAction*, GVariant*, gpointer data) {
         auto* a = static_cast<Application*>(data);
         const std::string version = a->context.manifest.version;
         gtk_show_about_dialog(a->window, "program-name", a->context.manifest.product_name.c_str(),
                               "version", version.c_str(), "comments",
                               a->context.package.description.c_str(), nullptr);
       }},
      {"quit",
       [](GSimpleAction*, GVariant*, gpointer data) {
         g_application_quit(G_APPLICATION(static_cast<Application*>(data)->app.get()));
       }},
      {"close-window",
       [](GSimpleAction*, GVariant*, gpointer data) {
         auto* a = static_cast<Application*>(data);
         if (a->window != nullptr) gtk_window_close(a->window);
       }},
      {"undo",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_UNDO);
       }},
      {"redo",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_REDO);
       }},
      {"cut",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_CUT);
       }},
      {"copy",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_COPY);
       }},
      {"paste",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_PASTE);
       }},
      {"select-all",
       [](GSimpleAction*, GVariant*, gpointer d) {
         editing_command(static_cast<Application*>(d), WEBKIT_EDITING_COMMAND_SELECT_ALL);
       }},
      {"toggle-fullscreen",
       [](GSimpleAction*, GVariant*, gpointer data) {
         auto* w = static_cast<Application*>(data)->window;
         if (w == nullptr) return;
         if (gtk_window_is_fullscreen(w))
           gtk_window_unfullscreen(w);
         else
           gtk_window_fullscreen(w);
       }},
      {"minimize",
       [](GSimpleAction*, GVariant*, gpointer data) {
         if (auto* w = static_cast<Application*>(data)->window) gtk_window_minimize(w);
       }},
      {"zoom",
       [](GSimpleAction*, GVariant*, gpointer data) {
         auto* w = static_cast<Application*>(data)->window;
         if (w == nullptr) return;
         if (gtk_window_is_maximized(w))
           gtk_window_unmaximize(w);
         else
           gtk_window_maximize(w);
       }},
  };
  for (const auto& entry : entries) {
    // The action map takes its own reference, so the local one can be dropped at the end of each
    // loop pass.
    const auto action = adopt(g_simple_action_new(entry.name, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(entry.activate), application);
    g_action_map_add_action(G_ACTION_MAP(application->app.get()), G_ACTION(action.get()));
  }
}

// startup runs before activate, so actions and accelerators exist before any window is created.
void on_startup(GApplication*, gpointer data) {
  auto* application = static_cast<Application*>(data);
  install_actions(application);
  if (application->default_menu) {
    const auto menu = build_default_menu(application->context.manifest.product_name);
    gtk_application_set_menubar(application->app.get(), G_MENU_MODEL(menu.get()));
    install_menu_accelerators(application->app.get());
  }
}

GRef<WebKitUserContentManager> user_content(const Application& application) {
  auto manager = adopt(webkit_user_content_manager_new());
  // The IPC script and every plugin's script are joined into one user script. It is injected at
  // document start in the top frame, so they exist before any page code runs.
  std::string scripts = ipc_page_script(application.token);
  for (const auto& plugin : application.plugins) scripts += plugin->page_script();
  WebKitUserScript* script =
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  webkit_user_script_unref(script);
#ifdef PENDRAKE_TEST_BUILD
  // Tests that run without the driver give the page a script of their own to run.
  if (const char* extra = std::getenv("PENDRAKE_TEST_PAGE_SCRIPT")) {
    WebKitUserScript* probe =
        webkit_user_script_new(extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), probe);
    webkit_user_script_unref(probe);
  }
#endif
  return manager;
}

void configure_settings(WebKitWebView* view, const WindowConfig& config) {
  // Developer extras follow the config. File-URL access, scripted new windows and back/forward
  // swipes are off.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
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
  // An icon with no pixels leaves the themed icon name set in create_window in place.
  if (icon.rgba.empty()) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  // The pixels are compiled in, so the bytes can point at them without a copy.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  // The stride is width times 4 RGBA bytes; e.g. a 32-pixel-wide icon has 128-byte rows. The
  // texture keeps the bytes, so the local reference is dropped.
  const auto texture = adopt(gdk_memory_texture_new(icon.width, icon.height, GDK_MEMORY_R8G8B8A8,
                                                    bytes, static_cast<gsize>(icon.width) * 4));
  g_bytes_unref(bytes);
  // g_list_free frees only the list cells; the texture stays owned by texture.
  GList* textures = g_list_append(nullptr, texture.get());
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), textures);
  g_list_free(textures);
}

void create_window(Application* application, const WindowConfig& config) {
  const bool automation = application->options.automation;
  // Each window's view shares the application's web context and network session, and gets its own
  // content manager.
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", application->web_context.get(), "network-session",
      application->network_session.get(), "user-content-manager", user_content(*application).get(),
      "is-controlled-by-automation", automation, nullptr));
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  application->view = view;
  configure_settings(view, config);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), application);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), application);
  connect_context_menu(view);

  GtkWidget* window = gtk_application_window_new(application->app.get());
  application->window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_icon_name(GTK_WINDOW(window), "pendrake");
  g_signal_connect_after(window, "realize", G_CALLBACK(on_window_realize), application);

  // The manifest's sizes are the page's area; the menu bar comes on top of them.
  int menubar_height = 0;
  if (application->default_menu) {
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
    GMenuModel* model = gtk_application_get_menubar(application->app.get());
    // A throwaway menu bar from the same model is measured for its natural height. ref_sink and
    // unref take over and then drop the floating widget. e.g. an 800x600 page with a 30-pixel bar
    // gives an 800x630 default window.
    GtkWidget* probe = gtk_popover_menu_bar_new_from_model(model);
    g_object_ref_sink(probe);
    gtk_widget_measure(probe, GTK_ORIENTATION_VERTICAL, -1, nullptr, &menubar_height, nullptr,
                       nullptr);
    g_object_unref(probe);
  }
  const int min_width = static_cast<int>(config.min_width.value_or(0));
  const int min_height = static_cast<int>(config.min_height.value_or(0));
  // The minimum size is set on the view, not the window, so it bounds the page area, not the menu
  // bar.
  gtk_widget_set_size_request(view_widget, min_width, min_height);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height) + menubar_height);
  gtk_window_set_child(GTK_WINDOW(window), view_widget);

  // Plugins initialise once the window and view exist, and main_window returns this window.
  // application->window and view are overwritten by each created window, so they refer to the last
  // one.
  for (const auto& plugin : application->plugins) plugin->initialise(*application);
  application->server.attach(view, config.label);

  // e.g. a config url of "index.html" gives kAppOrigin followed by "/index.html".
  const std::string url = std::string(kAppOrigin) + "/" + config.url;
  webkit_web_view_load_uri(view, url.c_str());
  // Maximise and fullscreen are applied before the window is presented.
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (config.visible) gtk_window_present(GTK_WINDOW(window));
}

// activate can fire more than once; only the first call builds windows.
void on_activate(GApplication*, gpointer data) {
  auto* application = static_cast<Application*>(data);
  if (application->window_created) {
    if (application->window != nullptr) gtk_window_present(application->window);
    return;
  }
  application->window_created = true;
  // Only windows whose config has create set are built here.
  for (const auto& config : application->context.manifest.windows) {
    if (config.create) create_window(application, config);
  }
}

}  // namespace

// Flushes first because _Exit skips stdio flushing, atexit handlers and static destructors; the
// process ends with status 101.
void fatal_startup_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Each setter returns *this so calls can be chained before run.
AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  m_plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  m_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::default_menu(bool enabled) {
  m_default_menu = enabled;
  return *this;
}

AppBuilder& AppBuilder::launch_options(LaunchOptions options) {
  m_launch = options;
  return *this;
}

// Takes the collected plugins and handler, so a builder runs at most once with them.
int AppBuilder::run(Context context) {
  g_set_prgname(context.manifest.product_name.c_str());
  g_set_application_name(context.manifest.product_name.c_str());
  // Without a display GTK and WebKit cannot start; fail plainly instead of crashing later.
  if (!gtk_init_check()) {
    fatal_startup_error(
        "pendrake shell: error while running the application: cannot open the display");
  }
  auto application = std::make_unique<Application>(std::move(context), std::move(m_plugins),
                                                   std::move(m_handler), m_default_menu, m_launch);
  // Assets are optional; they are prepared only when present.
  if (application->context.assets) application->context.assets->prepare();

  // G_APPLICATION_NON_UNIQUE makes each launch run its own instance rather than hand off to one
  // already running.
  application->app = adopt(gtk_application_new(application->context.manifest.identifier.c_str(),
                                               G_APPLICATION_NON_UNIQUE));
  if (!application->app)
    fatal_startup_error(
        "pendrake shell: error while running the application: cannot create the application");

  application->network_session = adopt(webkit_network_session_new(
      data_folder(g_get_user_data_dir()).c_str(), data_folder(g_get_user_cache_dir()).c_str()));
  application->web_context = adopt(webkit_web_context_new());
  // Registered with the Application pointer and no destroy notify; the pointer stays valid because
  // run holds the object until the loop ends.
  webkit_web_context_register_uri_scheme(application->web_context.get(), kScheme, on_scheme_request,
                                         application.get(), nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(application->web_context.get());
  // The scheme is registered as secure and CORS-enabled, so WebKit treats it like a secure origin
  // and lets cross-origin requests reach it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#ifdef PENDRAKE_TEST_BUILD
  if (application->options.automation) {
    webkit_web_context_set_automation_allowed(application->web_context.get(), TRUE);
    g_signal_connect(application->web_context.get(), "automation-started",
                     G_CALLBACK(on_automation_started), application.get());
  }
#endif

  // Both handlers are connected before run, so startup and the first activate reach them.
  g_signal_connect(application->app.get(), "startup", G_CALLBACK(on_startup), application.get());
  g_signal_connect(application->app.get(), "activate", G_CALLBACK(on_activate), application.get());
  // A fixed one-element argv is passed, so the process's real command line never reaches
  // GApplication's option handling.
  char* argv[] = {const_cast<char*>("pendrake"), nullptr};
  // Blocks until the application quits; application is destroyed only after this returns.
  const int status = g_application_run(G_APPLICATION(application->app.get()), 1, argv);
  return status;
}

}  // namespace pendrake::shell
