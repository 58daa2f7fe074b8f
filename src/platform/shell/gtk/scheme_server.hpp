// Answers every request of the web view to the application's own origin: command calls
// (POST to the channel path, carrying this launch's token) and the embedded files. The
// WebKit end of the channel: decoding is the channel's, answering is here.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/shell/assets.hpp"
#include "platform/shell/dispatcher.hpp"

namespace pendrake::shell {

class SchemeServer {
 public:
  SchemeServer(const Assets& assets, const Dispatcher& dispatcher, std::string token)
      : m_assets(assets), m_dispatcher(dispatcher), m_token(std::move(token)) {}

  // The one web view whose page may call commands, with its window's label.
  void attach(WebKitWebView* view, std::string window_label) {
    m_view = view;
    m_window_label = std::move(window_label);
  }

  void handle(WebKitURISchemeRequest* request) const;

 private:
  void serve_file(WebKitURISchemeRequest* request, const std::string& path) const;
  void handle_call(WebKitURISchemeRequest* request, std::string method, std::string path) const;

  const Assets& m_assets;
  const Dispatcher& m_dispatcher;
  std::string m_token;
  WebKitWebView* m_view = nullptr;
  std::string m_window_label;
};

}  // namespace pendrake::shell
