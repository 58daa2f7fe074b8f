#include "test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace pendrake::test {

namespace {

// Goes through unsigned char so std::tolower never receives a negative value. Used to compare
// header names without regard to case.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The zeroed address leaves the port at 0, so the kernel picks a free one. getsockname then reads
// that port back into the out-parameter.
int loopback_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // SO_REUSEADDR lets the socket bind even while earlier connections on the port sit in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Parses a request head; false until the head is complete.
bool parse_head(std::string_view raw, Recorded& r, std::size_t& head_size, std::size_t& body_size) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  // head_size counts the blank line. For "GET / HTTP/1.1\r\n\r\n", end is 14 and head_size is 18.
  head_size = end + 4;
  std::string_view head = raw.substr(0, end);
  const auto first_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, first_end);
  // The request line is split at its first two spaces. "POST /v1/x HTTP/1.1" gives method POST and
  // target /v1/x.
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  r.method = std::string(request_line.substr(0, sp1));
  r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  // Reset on every call, because the caller parses the whole buffer again after each read.
  r.headers.clear();
  body_size = 0;
  head = first_end == std::string_view::npos ? std::string_view{} : head.substr(first_end + 2);
  while (!head.empty()) {
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto colon = line.find(':');
    // A line with no colon is recorded as a header name with an empty value.
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    // A later Content-Length overrides an earlier one. With none, the body size stays 0.
    if (lower(line.substr(0, colon)) == "content-length")
      body_size = std::stoul(std::string(value));
    if (line_end == std::string_view::npos) break;
    head.remove_prefix(line_end + 2);
  }
  return true;
}

}  // namespace

bool Recorded::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return lower(h.first) == lower(name); });
}

// Returns the first match without regard to case, or an empty string. A missing header and an
// empty one look the same here, which is what has_header tells apart.
std::string Recorded::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) return v;
  }
  return "";
}

// One step with no delay. Each extra header is a full "name: value" line without CRLF.
// content-length plus connection: close tells the client where the body ends.
Script reply(int status, std::string_view reason, std::string_view body,
             const std::vector<std::string>& extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& h : extra_headers) head += h + "\r\n";
  head += "content-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n";
  return Script{{std::chrono::milliseconds(0), head + std::string(body)}};
}

// ---- listener ----

LoopbackListener::LoopbackListener() {
  // Ignored for the whole process, so writing to a peer that has closed returns an error instead
  // of killing the test binary.
  std::signal(SIGPIPE, SIG_IGN);
  m_listen = loopback_socket(m_port);
  // m_wake is a self-pipe: stop writes to it to wake the poll in accept_loop.
  if (::listen(m_listen, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
    throw std::runtime_error("listen failed");
  }
}

// Stopping first ensures no thread is still polling or serving when the descriptors close.
LoopbackListener::~LoopbackListener() {
  stop();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

void LoopbackListener::start() {
  m_acceptor = std::thread([this] { accept_loop(); });
}

void LoopbackListener::stop() {
  {
    // Under the lock, so a worker about to pause cannot miss the wake-up.
    const std::lock_guard lock(m_mutex);
    // exchange makes stop run once, so the destructor after an explicit stop returns at once.
    if (m_stopping.exchange(true)) return;
    // shutdown, not close, wakes workers blocked in reads; each worker still owns its descriptor
    // and closes it.
    for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 0;
  (void)!::write(m_wake[1], &byte, 1);
  m_stopped.notify_all();
  if (m_acceptor.joinable()) m_acceptor.join();
  // Workers are joined after the acceptor, since only the acceptor appends to m_workers.
  for (auto& worker : m_workers) worker.join();
  m_workers.clear();
}

// Returns true when the full time passed and false as soon as stop is called. The predicate is
// checked under the mutex.
bool LoopbackListener::pause(std::chrono::milliseconds how_long) {
  std::unique_lock lock(m_mutex);
  return !m_stopped.wait_for(lock, how_long, [this] { return m_stopping.load(); });
}

void LoopbackListener::track(int fd) {
  const std::lock_guard lock(m_mutex);
  m_open.insert(fd);
  // If stop has already swept m_open, this socket would be missed, so it is shut down here.
  if (m_stopping) ::shutdown(fd, SHUT_RDWR);
}

void LoopbackListener::untrack(int fd) {
  const std::lock_guard lock(m_mutex);
  m_open.erase(fd);
}

void LoopbackListener::accept_loop() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // A readable wake pipe means stop was called.
    if (fds[1].revents) break;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_accepted;
    track(fd);
    const std::lock_guard lock(m_mutex);
    // Each worker untracks its socket before closing it, so stop never shuts down a descriptor
    // number the system has already reused.
    m_workers.emplace_back([this, fd] {
      serve(fd);
      untrack(fd);
      ::close(fd);
    });
  }
}

// ---- TLS server ----

struct TlsServer::Context {
  SSL_CTX* ctx = nullptr;
  // SSL_CTX_free accepts null, so a context whose creation failed is freed without harm.
  ~Context() { SSL_CTX_free(ctx); }
};

// in is the ALPN wire list: a length byte, then that many name bytes. For "\x02h2\x08http/1.1",
// i=0 reads h2, then i=3 reads http/1.1, which is chosen. The whole offer is recorded first; NOACK
// continues the handshake without ALPN.
struct AlpnAccess {
  static int select(SSL*, const unsigned char** out, unsigned char* out_length,
                    const unsigned char* in, unsigned int in_length, void* arg) {
    auto* server = static_cast<TlsServer*>(arg);
    {
      const std::lock_guard lock(server->m_record_mutex);
      server->m_alpn.assign(reinterpret_cast<const char*>(in), in_length);
    }
    for (unsigned int i = 0; i < in_length; i += in[i] + 1u) {
      if (std::string_view(reinterpret_cast<const char*>(in + i + 1), in[i]) == "http/1.1") {
        *out = in + i + 1;
        *out_length = in[i];
        return SSL_TLSEXT_ERR_OK;
      }
    }
    return SSL_TLSEXT_ERR_NOACK;
  }
};

TlsServer::TlsServer(const std::string& cert_file, const std::string& key_file, Handler handler)
    : m_context(std::make_unique<Context>()), m_handler(std::move(handler)) {
  m_context->ctx = SSL_CTX_new(TLS_server_method());
  if (!m_context->ctx ||
      SSL_CTX_use_certificate_chain_file(m_context->ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(m_context->ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS server set-up failed");
  }
  // The callback gets this as its arg, so the server must outlive the context.
  SSL_CTX_set_alpn_select_cb(m_context->ctx, &AlpnAccess::select, this);
  // Started last, so no connection is accepted before the certificate and callback are in place.
  start();
}

// Stopping here, before members are destroyed, lets workers finish while m_context and m_handler
// still exist.
TlsServer::~TlsServer() { stop(); }

std::string TlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<Recorded> TlsServer::requests() const {
  const std::lock_guard lock(m_record_mutex);
  return m_requests;
}

std::string TlsServer::alpn_offered() const {
  const std::lock_guard lock(m_record_mutex);
  return m_alpn;
}

void TlsServer::serve(int fd) {
  SSL* ssl = SSL_new(m_context->ctx);
  SSL_set_fd(ssl, fd);
  // A failed handshake skips straight to cleanup, and nothing is recorded.
  if (SSL_accept(ssl) == 1) {
    std::string raw;
    Recorded r;
    std::size_t head_size = 0;
    std::size_t body_size = 0;
    bool complete = false;
    char buffer[16384];
    while (!complete) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(got));
      complete = parse_head(raw, r, head_size, body_size) && raw.size() >= head_size + body_size;
    }
    if (complete) {
      // Bytes past the declared body are dropped.
      r.raw = raw.substr(0, head_size + body_size);
      r.body = raw.substr(head_size, body_size);
      int index = 0;
      {
        const std::lock_guard lock(m_record_mutex);
        // index is the request's zero-based position across all connections.
        index = static_cast<int>(m_requests.size());
        m_requests.push_back(r);
      }
      for (const auto& step : m_handler(r, index)) {
        // The wait goes through pause, so stop cuts the script short.
        if (step.wait.count() > 0 && !pause(step.wait)) break;
        if (!step.bytes.empty() &&
            SSL_write(ssl, step.bytes.data(), static_cast<int>(step.bytes.size())) <= 0) {
          break;
        }
      }
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  // Clears this worker thread's OpenSSL error queue so errors from one connection do not linger.
  ERR_clear_error();
}

// ---- CONNECT proxy ----

ConnectProxy::ConnectProxy() { start(); }
ConnectProxy::~ConnectProxy() { stop(); }

std::vector<std::string> ConnectProxy::requests() const {
  const std::lock_guard lock(m_record_mutex);
  return m_requests;
}

void ConnectProxy::serve(int fd) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // Anything after the blank line is kept in early and forwarded once the tunnel opens.
  const auto head_end = head.find("\r\n\r\n") + 4;
  std::string early = head.substr(head_end);
  head.resize(head_end);
  {
    const std::lock_guard lock(m_record_mutex);
    m_requests.push_back(head);
  }
  // "CONNECT 127.0.0.1:PORT HTTP/1.1": loopback targets only.
  int target_port = 0;
  const bool loopback =
      head.starts_with("CONNECT 127.0.0.1:") || head.starts_with("CONNECT localhost:");
  if (loopback) target_port = std::atoi(head.c_str() + head.find(':') + 1);
  const auto refuse = [&] {
    const std::string no = "HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n";
    (void)!::send(fd, no.data(), no.size(), MSG_NOSIGNAL);
  };
  if (!head.starts_with("CONNECT ") || !loopback || target_port <= 0) return refuse();

  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(target_port));
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    return refuse();
  }
  // Tracked so stop can shut it down and break the relay's poll.
  track(upstream);
  const std::string yes = "HTTP/1.1 200 Connection established\r\n\r\n";
  (void)!::send(fd, yes.data(), yes.size(), MSG_NOSIGNAL);
  if (!early.empty()) (void)!::send(upstream, early.data(), early.size(), MSG_NOSIGNAL);
  // Whichever side is readable is read, and the chunk is sent to the other side. EOF, an error or
  // a short send ends the relay.
  pollfd fds[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
  bool open = true;
  while (open) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      open = got > 0 &&
             ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }
  }
  untrack(upstream);
  ::close(upstream);
}

int closed_port() {
  // Bound for the life of the process but never listening: connections are refused, and no
  // other test can take the port meanwhile.
  static const int port = [] {
    // The descriptor is never closed, which keeps the port bound.
    int p = 0;
    (void)loopback_socket(p);
    return p;
  }();
  return port;
}

// Builds the exact bytes a client is expected to send. An empty key gives "x-api-key:" with no
// space, and content-length is the body size.
std::string messages_request(std::string_view key, int port, std::string_view body) {
  return "POST /v1/messages HTTP/1.1\r\n"
         "x-api-key:" +
         (key.empty() ? std::string() : " " + std::string(key)) +
         "\r\n"
         "anthropic-version: 2023-06-01\r\n"
         "content-type: application/json\r\n"
         "accept: */*\r\n"
         "host: 127.0.0.1:" +
         std::to_string(port) + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace pendrake::test
