/*
 * Makes the per-launch token and the page script that carries it. The script is a template; its
 * placeholders are filled with the token and the channel's origin, path prefix and header name. It
 * defines a frozen, non-writable invoke function. That function posts the arguments as JSON, or as
 * raw bytes for a Uint8Array or ArrayBuffer, with undefined arguments sent as {}. It returns the
 * decoded reply, or throws it when the status is not OK.
 */
#include "platform/shell/ipc_script.hpp"

#include <glib.h>

#include <cstdio>

#include "platform/shell/channel.hpp"

namespace pendrake::shell {

std::string make_launch_token() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    // Each part is a 32-bit g_random_int written as 8 hex digits plus the terminating NUL; four
    // parts give the 32 digits.
    std::snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

std::string ipc_page_script(std::string_view token) {
  // The token stays inside this closure: only calls made through this function carry it.
  std::string script = R"JS((() => {
  const key = "@TOKEN@";
  const base = "@ORIGIN@@PREFIX@";
  async function invoke(cmd, args = {}, options = {}) {
    const headers = Object.assign({}, (options && options.headers) || {});
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      body = args;
      headers["Content-Type"] = "application/octet-stream";
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
    }
    headers["@HEADER@"] = key;
    const response = await fetch(base + encodeURIComponent(cmd), {
      method: "POST", headers, body, cache: "no-store",
    });
    const type = response.headers.get("Content-Type") || "";
    const value = type.startsWith("application/octet-stream")
      ? new Uint8Array(await response.arrayBuffer())
      : JSON.parse(await response.text());
    if (response.ok) return value;
    throw value;
  }
  Object.defineProperty(window, "__PENDRAKE_IPC__", {
    value: Object.freeze({ invoke }), writable: false, configurable: false,
  });
})();
)JS";
  // Only the first occurrence is replaced, which is enough because each placeholder appears once
  // in the template.
  const auto replace = [&script](std::string_view from, std::string_view to) {
    const auto at = script.find(from);
    script.replace(at, from.size(), to);
  };
  // The token is substituted before the constants, so the later searches also scan the token text.
  replace("@TOKEN@", token);
  replace("@ORIGIN@", kAppOrigin);
  replace("@PREFIX@", kIpcPathPrefix);
  replace("@HEADER@", kTokenHeader);
  return script;
}

}  // namespace pendrake::shell
