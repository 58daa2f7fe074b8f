/*
 * Chooses the proxy URL for a request, or an empty string for a direct connection. Config::load
 * reads the proxy environment variables and, when the GNOME proxy schema is installed, the
 * desktop's manual or automatic setting. for_url then tries the no-proxy list, the scheme's own
 * variable, the desktop setting and the all-schemes variable, in that order. Exclusion lists are
 * comma-separated entries that excluded matches as "*", address blocks, single addresses or domain
 * suffixes.
 */
#include "platform/http/proxy.hpp"

#include <arpa/inet.h>
#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/ascii.hpp"
#include "platform/glib/owners.hpp"

namespace pendrake::http::proxy {

namespace {

using glib::GCharsPtr;
using glib::GErrorPtr;
using glib::GRef;
using glib::GStrvPtr;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The upper-case name wins; the lower-case one is read only when the first is unset or empty.
std::string env_either(const char* first, const char* second) {
  std::string value = env(first);
  return value.empty() ? env(second) : value;
}

// `bits` is the full address length, 32 or 128, the longest prefix it can be compared on.
struct Address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<Address> parse_address(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  const std::string s(text);
  Address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET;
    a.bits = 32;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET6;
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

// Compares whole bytes with memcmp, then the high bits left over through a mask: bits 20 compares
// 2 bytes, then the next byte under mask 0xF0.
bool in_block(const Address& host, const Address& net, int bits) {
  if (host.family != net.family || bits < 0 || bits > net.bits) return false;
  const int whole = bits / 8;
  if (std::memcmp(host.bytes.data(), net.bytes.data(), whole) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (host.bytes[whole] & mask) == (net.bytes[whole] & mask);
}

bool entry_matches(std::string_view entry, std::string_view host,
                   const std::optional<Address>& host_address) {
  if (entry == "*") return true;
  if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
    const auto net = parse_address(entry.substr(0, slash));
    const std::string bits_text(entry.substr(slash + 1));
    char* end = nullptr;
    const long bits = std::strtol(bits_text.c_str(), &end, 10);
    return net && host_address && !bits_text.empty() && *end == '\0' &&
           in_block(*host_address, *net, static_cast<int>(bits));
  }
  if (const auto address = parse_address(entry)) {
    return host_address && in_block(*host_address, *address, address->bits);
  }
  // "*.example.com", ".example.com" and "example.com" all become "example.com". That matches the
  // host itself and its subdomains, ignoring case. "badexample.com" does not match, because the
  // byte before the suffix must be a dot.
  if (entry.starts_with("*")) entry.remove_prefix(1);
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (ascii::equals_ignoring_case(host, entry)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         ascii::equals_ignoring_case(host.substr(host.size() - entry.size()), entry);
}

std::string get_string(GSettings* settings, const char* key) {
  const GCharsPtr value(g_settings_get_string(settings, key));
  return value ? value.get() : "";
}

// Reads org.gnome.system.proxy when its schema is installed; without it there is no setting.
void load_system(SystemSetting& https, SystemSetting& http) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  // Checked first, since g_settings_new aborts the program for a schema that is not installed.
  if (!glib::GSettingsSchemaPtr(
          g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE))) {
    return;
  }

  const GRef<GSettings> settings(g_settings_new("org.gnome.system.proxy"));
  const std::string mode = get_string(settings.get(), "mode");
  SystemSetting::Mode parsed = SystemSetting::Mode::none;
  if (mode == "manual") parsed = SystemSetting::Mode::manual;
  if (mode == "auto") parsed = SystemSetting::Mode::automatic;
  if (parsed == SystemSetting::Mode::none) return;

  std::vector<std::string> ignore;
  if (const GStrvPtr hosts(g_settings_get_strv(settings.get(), "ignore-hosts")); hosts) {
    for (gchar** h = hosts.get(); *h; ++h) ignore.emplace_back(*h);
  }
  // Both schemes share the mode and ignore list; host and port come from each scheme's child
  // schema.
  for (auto [target, child_name] : {std::pair{&https, "https"}, std::pair{&http, "http"}}) {
    target->mode = parsed;
    target->ignore_hosts = ignore;
    const GRef<GSettings> child(g_settings_get_child(settings.get(), child_name));
    target->host = get_string(child.get(), "host");
    target->port = g_settings_get_int(child.get(), "port");
  }
}

// In automatic mode the desktop's resolver runs the configuration script.
std::string resolve_automatic(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (!resolver) return "";
  GErrorPtr error;
  const GStrvPtr proxies(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, out_ptr(error)));
  // A failed lookup or an empty list means a direct connection; only the first suggestion is used.
  if (!proxies || !proxies.get()[0]) return "";
  const std::string first = proxies.get()[0];
  if (first.starts_with("direct://")) return "";
  if (first.starts_with("socks://")) return "socks5://" + first.substr(8);
  return first;
}

std::string from_system(const SystemSetting& setting, const std::string& url,
                        std::string_view host) {
  // Each ignore entry is matched like a no-proxy list, before the mode is looked at.
  for (const auto& entry : setting.ignore_hosts) {
    if (excluded(entry, host)) return "";
  }
  switch (setting.mode) {
    case SystemSetting::Mode::none:
      return "";
    case SystemSetting::Mode::manual:
      if (setting.host.empty() || setting.port <= 0) return "";
      return "http://" + setting.host + ":" + std::to_string(setting.port);
    case SystemSetting::Mode::automatic:
      return resolve_automatic(url);
  }
  return "";
}

}  // namespace

// The address is parsed while any brackets are still there, since parse_address strips them
// itself. Domain entries compare against the stripped name, and blank entries are skipped.
bool excluded(std::string_view list, std::string_view host) {
  const auto host_address = parse_address(host);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = ascii::trim_blanks(list.substr(0, comma));
    if (!entry.empty() && entry_matches(entry, host, host_address)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

Config Config::load() {
  Config c;
  c.https = env_either("HTTPS_PROXY", "https_proxy");
  c.http = env("http_proxy");
  c.all = env_either("ALL_PROXY", "all_proxy");
  c.no_proxy = env_either("NO_PROXY", "no_proxy");
  load_system(c.system_https, c.system_http);
  return c;
}

std::string Config::for_url(const std::string& url, std::string_view scheme,
                            std::string_view host) const {
  // An excluded host returns empty before any other source is read, so the no-proxy list also
  // overrides the desktop setting and the all-schemes variable.
  if (excluded(no_proxy, host)) return "";
  const bool secure = scheme == "https";
  if (const std::string& own = secure ? https : http; !own.empty()) return own;
  if (std::string sys = from_system(secure ? system_https : system_http, url, host); !sys.empty()) {
    return sys;
  }
  return all;
}

}  // namespace pendrake::http::proxy
