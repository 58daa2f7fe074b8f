/*
 * Turns a URL, or a redirect location taken relative to the previous hop, into a Target using
 * libcurl's URL parser. Both entry points load one parser handle and pass it to describe. describe
 * accepts only http and https URLs with a non-empty host, and from those parts it builds the host
 * header and the origin.
 */
#include "platform/http/target.hpp"

#include "base/ascii.hpp"
#include "platform/http/curl_handles.hpp"

namespace pendrake::http {

namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  // A failed read or a null string yields nullopt; the returned text is owned, so it is freed once
  // it has been copied.
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  const CurlText owned(text);
  return std::string(owned.get());
}

std::optional<Target> describe(CURLU* url) {
  Target t;
  auto scheme = part(url, CURLUPART_SCHEME);
  auto host = part(url, CURLUPART_HOST);
  auto full = part(url, CURLUPART_URL);
  auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !full || !port || host->empty()) return std::nullopt;
  if (*scheme != "https" && *scheme != "http") return std::nullopt;
  t.scheme = std::move(*scheme);
  t.host = std::move(*host);
  t.url = std::move(*full);
  const std::string default_port = t.scheme == "https" ? "443" : "80";
  // Example: https with port "8443" gives "host:8443", while port "443" gives just the host.
  t.host_header = *port == default_port ? t.host : t.host + ":" + *port;
  t.origin = t.scheme + "://" + ascii::to_lower(t.host) + ":" + *port;
  return t;
}

}  // namespace

std::optional<Target> parse_target(const std::string& url) {
  const Url handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return describe(handle.get());
}

std::optional<Target> resolve_location(const std::string& base, const std::string& location) {
  const Url handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return describe(handle.get());
}

}  // namespace pendrake::http
