// Loopback peers for the client tests: an HTTPS server that records the raw request bytes and
// answers with scripted bytes, and a CONNECT proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pendrake::test {

struct Recorded {
  std::string raw;  // head and body, byte for byte
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::string body;

  [[nodiscard]] bool has_header(std::string_view name) const;
  [[nodiscard]] std::string header(std::string_view name) const;
};

struct Step {
  std::chrono::milliseconds wait{0};
  std::string bytes;
};
// The server writes the steps in order and then closes the connection.
using Script = std::vector<Step>;

// A complete reply with content-length and "connection: close".
[[nodiscard]] Script reply(int status, std::string_view reason, std::string_view body,
                           const std::vector<std::string>& extra_headers = {});

// Accepts on 127.0.0.1 and runs each connection on its own thread; all of them end, by their
// sockets being shut down, when the object goes.
class LoopbackListener {
 public:
  LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  virtual ~LoopbackListener();

  [[nodiscard]] int port() const { return m_port; }
  [[nodiscard]] int connections() const { return m_accepted; }

 protected:
  void start();
  void stop();
  virtual void serve(int fd) = 0;
  // Sleeps unless the listener stops first; false when it stopped.
  bool pause(std::chrono::milliseconds how_long);
  void track(int fd);
  void untrack(int fd);

 private:
  void accept_loop();

  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  std::atomic<int> m_accepted{0};
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  std::set<int> m_open;
  std::vector<std::thread> m_workers;
  std::thread m_acceptor;
};

class TlsServer : public LoopbackListener {
 public:
  using Handler = std::function<Script(const Recorded& request, int index)>;

  TlsServer(const std::string& cert_file, const std::string& key_file, Handler handler);
  ~TlsServer() override;

  [[nodiscard]] std::string url(std::string_view path = "/v1/messages") const;
  [[nodiscard]] std::vector<Recorded> requests() const;
  [[nodiscard]] std::string alpn_offered() const;  // the client's list, wire format

 private:
  void serve(int fd) override;

  struct Context;
  std::unique_ptr<Context> m_context;
  Handler m_handler;
  mutable std::mutex m_record_mutex;
  std::vector<Recorded> m_requests;
  std::string m_alpn;

  friend struct AlpnAccess;
};

// Tunnels CONNECT requests to loopback ports only.
class ConnectProxy : public LoopbackListener {
 public:
  ConnectProxy();
  ~ConnectProxy() override;

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  [[nodiscard]] std::vector<std::string> requests() const;  // the heads received

 private:
  void serve(int fd) override;

  mutable std::mutex m_record_mutex;
  std::vector<std::string> m_requests;
};

// A plain-HTTP peer that closes each connection unanswered; it only counts who came.
class PlainListener : public LoopbackListener {
 public:
  PlainListener() { start(); }
  ~PlainListener() override { stop(); }

  [[nodiscard]] std::string url(std::string_view path = "/v1/messages") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

 private:
  void serve(int) override {}
};

// A loopback port on which nothing listens.
[[nodiscard]] int closed_port();

// The exact bytes of a recognition request to a loopback server on `port`: the three
// headers of ours in order, then curl's accept, host and length, nothing else.
std::string messages_request(std::string_view key, int port, std::string_view body);

}  // namespace pendrake::test
