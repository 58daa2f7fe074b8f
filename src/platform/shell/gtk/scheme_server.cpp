/*
 * Answers WebKit's requests for the application's URI scheme. Each request becomes either a
 * command call handed to the dispatcher or an embedded file, and anything else is failed with a
 * scheme error. handle routes by URL, method and path. serve_file answers at once. handle_call
 * decodes the call against the launch token and attaches a Responder whose answer is turned into a
 * response on the main context. Every response comes from response_with, which copies the body
 * into GBytes so the caller's buffer may be released afterwards. A request passed to drop gets no
 * response body, only an error.
 */
#include "platform/shell/gtk/scheme_server.hpp"

#include <libsoup/soup.h>

#include "base/ascii.hpp"
#include "platform/glib/owners.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/gtk/test_hooks.hpp"

namespace pendrake::shell {
namespace {

// g_quark_from_static_string keeps the pointer rather than copying it, which is sound here because
// a string literal lives for the whole program.
GQuark scheme_error_quark() { return g_quark_from_static_string("pendrake-scheme-error"); }

// A response whose body is a copy of `data`.
glib::GRef<WebKitURISchemeResponse> response_with(const void* data, std::size_t size,
                                                  const char* content_type) {
  // g_bytes_new copies the data, so `data` only has to be valid for this call.
  const glib::GBytesPtr bytes(g_bytes_new(data, size));
  const auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  // Without an explicit header list, responses taken from WebKit's cache lose their type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  return response;
}

// An unattributable call gets no answer from the channel: the request fails without one.
void drop(WebKitURISchemeRequest* request) {
  // Code 1 is the only code used in this error domain.
  const glib::GErrorPtr error(g_error_new_literal(scheme_error_quark(), 1, "request refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (stream == nullptr) return {};
  // Adopted only after the null check, so the stream is released on every path from here on.
  const auto owned = glib::adopt(stream);
  std::string body;
  char buffer[64 * 1024];
  for (;;) {
    // Both 0 (end of stream) and -1 (error, whose detail is discarded because no GError is passed)
    // end the loop, so the body is whatever was read before that point.
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

Headers read_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        auto* out = static_cast<Headers*>(data);
        // Lower-casing here is what lets Invoke::header match names with plain equality; duplicate
        // names are kept as separate entries.
        out->emplace_back(ascii::to_lower(name), value);
      },
      &headers);
  return headers;
}

}  // namespace

void SchemeServer::handle(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A missing path is treated as the root, "/".
  const std::string path = raw_path != nullptr ? raw_path : "/";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only the application's own host is served; another host is another origin.
  if (!is_app_url(uri)) {
    drop(request);
    return;
  }
  // With no method the channel check is skipped and the request is served as a file.
  if (method != nullptr && is_channel_request(method, path)) {
    handle_call(request, method, path);
    return;
  }
  serve_file(request, path);
}

void SchemeServer::serve_file(WebKitURISchemeRequest* request, const std::string& path) const {
  auto served = serve_asset(m_assets, path);
  if (!served) {
    drop(request);
    return;
  }
  const auto response =
      response_with(served->bytes.data(), served->bytes.size(), served->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void SchemeServer::handle_call(WebKitURISchemeRequest* request, std::string method,
                               std::string path) const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page_url = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  // Before attach, m_view is null, so any request with a view fails this test and every call is
  // dropped until a view is attached.
  if (view == nullptr || view != m_view || page_url == nullptr) {
    drop(request);
    return;
  }
  // The whole body is read before decoding; page_url and m_token go to the decoder along with the
  // method, path and headers.
  auto decoded = decode_channel_request(
      {std::move(method), std::move(path), page_url, read_headers(request), read_body(request)},
      m_token);
  if (!decoded) {
    drop(request);
    return;
  }
  Invoke call = std::move(*decoded);

  // The answer may come from any thread; the request is finished on the main thread.
  const std::shared_ptr<WebKitURISchemeRequest> held = glib::retain(request);
  call.responder = Responder([held](Answer answer) {
    struct Pending {
      std::shared_ptr<WebKitURISchemeRequest> request;
      Answer answer;
    };
    // g_main_context_invoke_full passes a single pointer, so the request and answer travel
    // together on the heap; the callback takes ownership back at the unique_ptr.
    auto pending = std::make_unique<Pending>(Pending{held, std::move(answer)});
    // A null context means the default main context; GLib runs the function immediately when the
    // current thread already owns that context.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          const auto response =
              response_with(p->answer.body.data(), p->answer.body.size(),
                            p->answer.raw ? "application/octet-stream" : "application/json");
          if (p->answer.resolved) {
            webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
          } else {
            // A rejection makes response.ok false in the page script, which then throws the parsed
            // body.
            webkit_uri_scheme_response_set_status(response.get(), 400, "Bad Request");
          }
          webkit_uri_scheme_request_finish_with_response(p->request.get(), response.get());
          // G_SOURCE_REMOVE makes the callback run only once.
          return G_SOURCE_REMOVE;
        },
        pending.release(), nullptr);
  });

  // The attached window's label fills both of the first two fields.
  const Caller caller{m_window_label, m_window_label, page_url, true};
  test_hooks::call_arrived(call.name);
  m_dispatcher.dispatch(std::move(call), caller);
  // In test builds this may end the process right after the first benchmark call has been
  // dispatched.
  test_hooks::call_dispatched();
}

}  // namespace pendrake::shell
