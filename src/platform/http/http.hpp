// HTTPS client for the recognition service: one POST per client, built and torn down per call.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/http/errors.hpp"

namespace pendrake::http {

inline constexpr char kMessagesEndpoint[] = "https://api.anthropic.com/v1/messages";

// How a client reaches its peer. Production code always uses the defaults; tests point it at a
// local server and shorten the limits.
struct Settings {
  std::string endpoint = kMessagesEndpoint;
  std::string ca_file;                           // empty: the system's trusted roots
  std::chrono::milliseconds head_limit{30'000};  // send until status and headers
  std::chrono::milliseconds body_limit{30'000};  // reading the body, once asked for
};

struct Header {
  std::string name;
  std::string value;
  bool secret = false;  // dropped when a redirect leads to another origin
};

struct Request {
  std::vector<Header> headers;  // sent first, in this order
  std::string body;
};

class Exchange;

// A reply whose status and headers have arrived; the body is read only on demand.
class Reply {
 public:
  explicit Reply(std::unique_ptr<Exchange> exchange);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  [[nodiscard]] int status() const;
  // The whole body, within the body limit; call once.
  [[nodiscard]] Result<std::string, Error> read_body();
  // The body parsed as one JSON value; a body that is not JSON fails like an unreadable one.
  [[nodiscard]] Result<nlohmann::json, Error> read_json();

 private:
  std::unique_ptr<Exchange> m_exchange;
};

// POSTs `request` to the endpoint, following redirects as long as they stay on https; one that
// leaves it fails before anything is sent there. The request is kept until the reply is gone:
// the peer may answer early.
[[nodiscard]] Result<Reply, Error> post(Request request, const Settings& settings = {});

// "401 Unauthorized"; codes without a reason phrase read "529 <unknown status code>".
[[nodiscard]] std::string status_text(int code);

}  // namespace pendrake::http
