// The URL of one hop, and what the request line and host header need from it.
#pragma once

#include <optional>
#include <string>

namespace pendrake::http {

struct Target {
  std::string url;     // normalised, as shown in error texts
  std::string scheme;  // "http" or "https"
  std::string host;    // as in the URL; IPv6 addresses in brackets
  std::string host_header;
  std::string origin;  // scheme, host and effective port
};

[[nodiscard]] std::optional<Target> parse_target(const std::string& url);
// `location` resolved against `base`; nullopt when it is no http(s) URL.
[[nodiscard]] std::optional<Target> resolve_location(const std::string& base,
                                                     const std::string& location);

}  // namespace pendrake::http
