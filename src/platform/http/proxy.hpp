// Which proxy a request goes through: the environment, then the desktop's setting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pendrake::http::proxy {

// The desktop's proxy setting, as far as it concerns one scheme.
struct SystemSetting {
  enum class Mode { none, manual, automatic };
  Mode mode = Mode::none;
  std::string host;  // manual mode
  int port = 0;
  std::vector<std::string> ignore_hosts;
};

// A snapshot taken when a client is built, so every hop of one call sees the same setting.
struct Config {
  std::string https;  // HTTPS_PROXY, else https_proxy
  std::string http;   // http_proxy (the upper-case form is left alone: CGI sets it from requests)
  std::string all;    // ALL_PROXY, else all_proxy
  std::string no_proxy;
  SystemSetting system_https;
  SystemSetting system_http;

  [[nodiscard]] static Config load();

  // Proxy URL for a request to `url`, or "" to connect directly.
  [[nodiscard]] std::string for_url(const std::string& url, std::string_view scheme,
                                    std::string_view host) const;
};

// True when `host` is matched by a comma-separated exclusion list: "*", domain names (a
// leading "." or "*." optional; sub-domains match too), IP addresses and CIDR blocks.
[[nodiscard]] bool excluded(std::string_view list, std::string_view host);

}  // namespace pendrake::http::proxy
