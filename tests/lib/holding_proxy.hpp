// A loopback proxy that accepts connections and answers nothing until the test lets one
// go, so a recognition call stays in flight for as long as the test needs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace pendrake::test {

class HoldingProxy {
 public:
  HoldingProxy() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("holding proxy: cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
  }
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;
  ~HoldingProxy() {
    m_acceptor.request_stop();
    m_acceptor.join();
    const std::lock_guard lock(m_mutex);
    for (const int fd : m_held) ::close(fd);
    ::close(m_listen);
  }

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Connections accepted so far, and those still held open.
  [[nodiscard]] int accepted() {
    const std::lock_guard lock(m_mutex);
    return m_accepted;
  }
  [[nodiscard]] int held() {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_held.size());
  }

  // Waits until `count` connections have been accepted in all; false after `limit`.
  bool wait_accepted(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_accepted >= count; });
  }

  // Closes the oldest held connection: the client sees its proxy hang up.
  void release_oldest() {
    const std::lock_guard lock(m_mutex);
    if (m_held.empty()) return;
    ::close(m_held.front());
    m_held.pop_front();
  }

 private:
  void accept_loop(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd ready{m_listen, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const std::lock_guard lock(m_mutex);
      m_held.push_back(fd);
      ++m_accepted;
      m_changed.notify_all();
    }
  }

  int m_listen = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<int> m_held;
  int m_accepted = 0;
  std::jthread m_acceptor;
};

}  // namespace pendrake::test
