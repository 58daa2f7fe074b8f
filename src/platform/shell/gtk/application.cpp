/*
 * Builds and runs the GTK application. run names the program, tunes malloc, checks the display,
 * and creates the Application, its GtkApplication, a WebKit network session and a web context. The
 * web context routes the custom scheme to the application's scheme server. run then connects
 * startup and activate and runs the loop. startup installs the actions and, when enabled, the
 * default menu and accelerators; the first activate creates the configured windows, and later ones
 * only present the existing window.
 */
#include "platform/shell/gtk/application.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shell/gtk/actions.hpp"
#include "platform/shell/gtk/application_private.hpp"
#include "platform/shell/gtk/menu.hpp"
#include "platform/shell/gtk/test_hooks.hpp"
#include "platform/shell/gtk/window.hpp"
#include "platform/shell/ipc_script.hpp"

namespace pendrake::shell {
namespace {

// Without a GPU every frame of the view passes through buffers of several megabytes.
// glibc gives blocks that large back to the kernel as soon as they are freed, so each
// frame paid for fresh pages again: a turning spinner took more than a core and the
// view fell to a third of its frame rate. Kept in the heap, the next frame reuses them.
constexpr int kFrameBufferBytes = 32 << 20;
// 64 << 20 is 64 MiB: free memory at the top of the heap up to that size is kept rather than
// returned to the kernel. 32 << 20 above is 32 MiB: blocks smaller than that come from the heap
// instead of separate mappings.
constexpr int kHeapKeptBytes = 64 << 20;

// The thresholds govern allocations made after the call, so run calls this before GTK and WebKit
// start.
void keep_frame_buffers_in_heap() {
  mallopt(M_MMAP_THRESHOLD, kFrameBufferBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
}

constexpr const char* kScheme = "pendrake";

// For example, base "/data" gives "/data/pendrake/webkit"; data and cache each get such a folder
// under their own base.
std::string data_folder(const char* base) { return std::string(base) + "/pendrake/webkit"; }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // Every request for the custom scheme goes to the server, which was built with the asset store,
  // the dispatcher and the launch token.
  static_cast<Application*>(data)->server.handle(request);
}

void on_startup(GApplication*, gpointer data) {
  auto& application = *static_cast<Application*>(data);
  install_actions(application);
  // With the default menu off, neither the menubar nor any accelerator is installed, so the quit
  // and close keys stay unbound as well.
  if (application.default_menu) {
    const auto menu = build_default_menu(application.context.manifest.product_name);
    gtk_application_set_menubar(application.app.get(), G_MENU_MODEL(menu.get()));
    install_accelerators(application.app.get());
  }
}

void on_activate(GApplication*, gpointer data) {
  auto& application = *static_cast<Application*>(data);
  // window_created stays true after the window is destroyed, so a later activate then does nothing
  // rather than building the windows again.
  if (application.window_created) {
    if (application.window != nullptr) gtk_window_present(application.window);
    return;
  }
  application.window_created = true;
  for (const auto& config : application.context.manifest.windows) {
    // Only configurations with create set get a window at activation.
    if (config.create) create_window(application, config);
  }
}

}  // namespace

// Members initialise in declaration order: context, plugins and token come before dispatcher and
// server, which read them here.
Application::Application(Context ctx, std::vector<std::unique_ptr<Plugin>> plugin_list,
                         CommandHandler handler, bool menu, LaunchOptions launch)
    : context(std::move(ctx)),
      plugins(std::move(plugin_list)),
      dispatcher(context.permissions, plugins, std::move(handler)),
      token(make_launch_token()),
      server(*context.assets, dispatcher, token),
      default_menu(menu),
      options(launch) {}

void fatal_startup_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips atexit handlers and destructors, hence the explicit flush first.
  std::_Exit(101);
}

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

int AppBuilder::run(Context context) {
  g_set_prgname(context.manifest.product_name.c_str());
  g_set_application_name(context.manifest.product_name.c_str());
  keep_frame_buffers_in_heap();
  // Without a display GTK and WebKit cannot start; fail plainly instead of crashing later.
  if (!gtk_init_check()) {
    fatal_startup_error(
        "pendrake shell: error while running the application: cannot open the display");
  }
  auto application = std::make_unique<Application>(std::move(context), std::move(m_plugins),
                                                   std::move(m_handler), m_default_menu, m_launch);
  // The asset store may be absent; when present, it is prepared before any scheme request can
  // arrive.
  if (application->context.assets) application->context.assets->prepare();

  // NON_UNIQUE makes each run its own instance rather than handing off to one already running.
  application->app = glib::adopt(gtk_application_new(
      application->context.manifest.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  if (!application->app)
    fatal_startup_error(
        "pendrake shell: error while running the application: cannot create the application");

  // adopt takes the returned reference, and the session is kept for as long as the Application
  // lives.
  application->network_session = glib::adopt(webkit_network_session_new(
      data_folder(g_get_user_data_dir()).c_str(), data_folder(g_get_user_cache_dir()).c_str()));
  application->web_context = glib::adopt(webkit_web_context_new());
  // The raw Application pointer stays valid for every callback, because application is destroyed
  // only after g_application_run returns.
  webkit_web_context_register_uri_scheme(application->web_context.get(), kScheme, on_scheme_request,
                                         application.get(), nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(application->web_context.get());
  // The scheme is treated like a secure origin and accepts cross-origin requests, as pages loaded
  // from it need.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (application->options.automation) test_hooks::allow_automation(*application);

  g_signal_connect(application->app.get(), "startup", G_CALLBACK(on_startup), application.get());
  g_signal_connect(application->app.get(), "activate", G_CALLBACK(on_activate), application.get());
  // The process's own arguments are not passed on; GApplication sees only a fixed program name.
  char* argv[] = {const_cast<char*>("pendrake"), nullptr};
  const int status = g_application_run(G_APPLICATION(application->app.get()), 1, argv);
  return status;
}

}  // namespace pendrake::shell
