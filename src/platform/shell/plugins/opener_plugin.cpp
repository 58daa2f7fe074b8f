/*
 * Lets ordinary new-window link clicks open in the desktop's default handler. The page script,
 * handed out by page_script, listens for primary-button clicks on links that target _blank or are
 * ctrl- or shift-clicked. It keeps only http, https, mailto and tel URLs, cancels the click and
 * sends the resolved href as plugin:opener|open_url. handle checks the URL's characters, then
 * GLib's URI syntax, then the scope's "url" globs, and only then starts an asynchronous launch
 * whose callback answers the call.
 */
#include "platform/shell/plugins/opener_plugin.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/glib/owners.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/glob.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

// Runs in the page at document start. Bubble phase on the window, so the page's own handlers
// have had their say (defaultPrevented) before it decides.
constexpr std::string_view kLinkScript = R"JS((function () {
  'use strict';
  if (window.__PENDRAKE_OPENER__) return;
  Object.defineProperty(window, '__PENDRAKE_OPENER__', { value: true });
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.localName === 'a' && node.getAttribute && node.getAttribute('href') !== null) {
        return node;
      }
    }
    return null;
  }
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    var target = link.target && typeof link.target === 'object' ? link.target.baseVal : link.target;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var href = link.href && typeof link.href === 'object' ? link.href.baseVal : link.href;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var ipc = window.__PENDRAKE_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') return;
    Promise.resolve(ipc.invoke('plugin:opener|open_url', { url: url.href })).catch(function (error) {
      console.error('could not open ' + url.href + ': ' + error);
    });
  });
})();
)JS";

// What the page sends is a serialised URL (the parser's href): printable ASCII without
// blanks, everything else percent-encoded. Anything else is refused before it reaches
// GLib, whose own check lets blanks through.
bool plain_url_characters(std::string_view url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    // These printable characters appear percent-encoded in a serialised href, so their bare form
    // is refused.
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  // The empty string passes the loop, so it is refused here.
  return !url.empty();
}

// Carries the URL and the responder across the asynchronous launch. It is released to GLib in
// handle and reclaimed in on_launched.
struct Launch {
  std::string url;
  Responder responder;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Ownership is taken back first, so the Launch is freed whichever way the launch ended.
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  glib::GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, out_ptr(error))) {
    launch->responder.resolve(nullptr);
    return;
  }
  // A missing GError message reads as "unknown error" through open_failed.
  launch->responder.reject_text(texts::open_failed(launch->url, error ? error->message : nullptr));
}

}  // namespace

// Values without a "url" key are ignored. With no matching allow value nothing is allowed, and a
// matching deny value refuses even an allowed URL.
bool url_allowed(const ScopeSet& scope, std::string_view url) {
  const auto matches = [&](const std::vector<ScopeValue>& values) {
    for (const auto& value : values) {
      const auto found = value.find("url");
      if (found != value.end() && glob_match(found->second, url)) return true;
    }
    return false;
  };
  return !matches(scope.deny) && matches(scope.allow);
}

OpenerPlugin::OpenerPlugin(std::optional<ScopeSet> scope) : m_scope(std::move(scope)) {}

void OpenerPlugin::initialise(PluginHost& host) {
  // A scope given to the constructor wins, and the table is read only when there was none.
  if (m_scope) return;
  // With no table, or no "opener" entry, m_scope stays empty and every open_url is refused.
  if (const auto* table = host.permissions()) {
    if (const auto found = table->global_scope.find("opener"); found != table->global_scope.end()) {
      m_scope = found->second;
    }
  }
}

std::string OpenerPlugin::page_script() const { return std::string(kLinkScript); }

void OpenerPlugin::handle(std::string_view command, Invoke& call, const Caller&) {
  if (command != "open_url")
    return call.responder.reject_text(texts::unsupported(texts::Plugin::opener, command));
  const auto url = decode_string_arg(call, "url");
  if (!url) return call.responder.reject_text(url.error());
  if (!plain_url_characters(*url)) {
    return call.responder.reject_text(texts::unplain_url(*url));
  }
  glib::GErrorPtr error;
  // GLib's own message goes into the text, or "malformed" when it gives no error.
  if (!g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, out_ptr(error))) {
    return call.responder.reject_text(
        texts::invalid_url(*url, error ? error->message : "malformed"));
  }
  if (!m_scope || !url_allowed(*m_scope, *url)) {
    return call.responder.reject_text(texts::url_not_allowed(*url));
  }
  glib::GRef<GAppLaunchContext> context;
  // Without a default display the context stays null and the launch still goes ahead.
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = glib::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  // handle returns without answering, and on_launched answers later, resolving with null or
  // rejecting with the launch error.
  auto launch = std::make_unique<Launch>(Launch{*url, call.responder});
  g_app_info_launch_default_for_uri_async(url->c_str(), context.get(), nullptr, on_launched,
                                          launch.release());
}

}  // namespace pendrake::shell
