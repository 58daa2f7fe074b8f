/*
 * Parses the two textual facts the application context carries: semantic version strings and
 * absolute URLs. parse_semver cuts the build suffix at the first '+' and then the pre-release at
 * the first '-', validating each as dot-separated identifiers, and reads the three remaining
 * numbers without leading zeros. parse_url hands the text to GLib's GUri parser and keeps the
 * scheme, host, path and port, refusing any URL whose host is missing or empty.
 */
#include "platform/shell/context.hpp"

#include <cctype>
#include <charconv>

#include "platform/glib/owners.hpp"

namespace pendrake::shell {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" passes but "01" and "" fail; from_chars also refuses a sign on this unsigned type and
  // values past the uint64 range.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // Using <= lets a trailing dot yield a final empty part, so "rc." fails while "rc.1" passes;
  // "a..b" fails the same way.
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (const char c : part) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build is cut first so a '-' inside it is not read as the pre-release start: "1.0.0+b-5"
  // gives build "b-5" and core "1.0.0".
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::optional<Url> parse_url(std::string_view text) {
  const std::string whole(text);
  const glib::GUriPtr uri(g_uri_parse(whole.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
    return std::nullopt;
  }
  Url url;
  url.scheme = g_uri_get_scheme(uri.get());
  url.host = g_uri_get_host(uri.get());
  const std::string_view path = g_uri_get_path(uri.get());
  // An empty path is normalised to "/".
  url.path = path.empty() ? "/" : std::string(path);
  // GLib reports -1 when the URL names no port, which leaves port unset.
  if (const int port = g_uri_get_port(uri.get()); port >= 0) {
    url.port = static_cast<std::uint16_t>(port);
  }
  return url;
}

}  // namespace pendrake::shell
