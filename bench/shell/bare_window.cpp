// The yardstick for start-up: a bare GTK 4 + WebKitGTK window that serves one page from
// memory over a custom scheme and exits when that page makes its first call.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head><body>"
    "<div id=root>bare</div><script>fetch('bare://localhost/call',{method:'POST',body:'{}'})"
    "</script></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  if (method == "POST") {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), kPage.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, kPage.size());
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("org.pendrake.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  return g_application_run(G_APPLICATION(app), argc, argv);
}
