// Built into the test build only.
#include "platform/shell/gtk/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/shell/gtk/application_private.hpp"
#include "platform/shell/gtk/webkit_owners.hpp"

namespace pendrake::shell::test_hooks {
namespace {

// Set by read_launch_arguments and read through automation_requested.
bool g_automation = false;
// Recomputed by every call_arrived, so only the call just dispatched decides whether
// call_dispatched exits.
bool g_exit_after_dispatch = false;

// A driver session never gets a new view; it drives the application's single existing view.
WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Application*>(data)->view;
}

// Reports the product name and package version to the driver session, then answers the session's
// view requests.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto& application = *static_cast<Application*>(data);
  const ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), application.context.manifest.product_name.c_str());
  const auto& v = application.context.package.version;
  // The version parts are widened to the guint64 that WebKit expects.
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), data);
}

}  // namespace

void read_launch_arguments(int argc, char** argv) {
  // Skips argv[0]; the flag is recognised in any position, and repeating it changes nothing.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") g_automation = true;
  }
}

bool automation_requested() { return g_automation; }

void allow_automation(Application& application) {
  WebKitWebContext* context = application.web_context.get();
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The application's address is the signal data, so the application must outlive its web context.
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &application);
}

void add_page_script(WebKitUserContentManager* manager) {
  const char* extra = std::getenv("PENDRAKE_TEST_PAGE_SCRIPT");
  if (extra == nullptr) return;
  // Injected at document end, after the page has loaded, while the IPC script in window.cpp runs
  // at document start.
  const UserScriptPtr probe(webkit_user_script_new(extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                   nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, probe.get());
}

// Only whether the variable is set counts; its value is not read.
bool context_should_fail() { return std::getenv("PENDRAKE_TEST_FAIL_CONTEXT") != nullptr; }

void call_arrived(std::string_view name) {
  if (std::getenv("PENDRAKE_TEST_LOG_CALLS") != nullptr) {
    std::printf("call %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stdout);
  }
  // Exiting after dispatch needs both things: this exact call name and the benchmark variable
  // being set.
  g_exit_after_dispatch = name == "bench_first_call" && std::getenv("PENDRAKE_BENCH_FIRST_CALL");
}

void call_dispatched() {
  if (!g_exit_after_dispatch) return;
  std::fflush(nullptr);
  // _Exit skips atexit handlers and destructors, so every stdio stream is flushed by hand first.
  std::_Exit(0);
}

}  // namespace pendrake::shell::test_hooks
