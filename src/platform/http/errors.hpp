// Why a request failed. The texts name the kind of failure and the URL only, never the cause;
// the cause travels beside them for the callers and tests that need to tell failures apart.
#pragma once

#include <string>

namespace pendrake::http {

struct Error {
  enum class Kind { builder, sending, redirect, insecure_redirect, decoding };
  // What lay underneath, as far as it can be told from here.
  enum class Cause {
    unknown,
    untrusted_certificate,
    wrong_host_name,
    refused,
    unresolvable,
    time_limit,
    not_https,  // a URL of another scheme, refused before anything is sent to it
  };

  Kind kind;
  std::string url;    // the hop that failed; for a builder error the endpoint as given
  int curl_code = 0;  // the transfer's CURLcode; 0 where curl reported nothing
  Cause cause = Cause::unknown;
  std::string location;  // insecure_redirect: where the refused redirect pointed

  // "builder error", "error sending request for url (…)", "error following redirect for url
  // (…)", the same with ": it leads to …, which is not https", "error decoding response body".
  [[nodiscard]] std::string text() const;
};

}  // namespace pendrake::http
