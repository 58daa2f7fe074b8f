// A cancellable that cancels itself when a time limit passes, for libsecret's calls.
//
// They take no time limit of their own, and one of them can be several D-Bus calls (opening
// is the proxy's properties and a session; a search with secrets makes a proxy per item), not
// all through a proxy whose default timeout could be set: only a cancellable bounds the
// whole. They spin a private main loop, so a timer on the caller's loop would never fire; a
// small timer thread cancels instead. The D-Bus calls this layer makes itself pass their
// limit as timeout_msec.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/glib/owners.hpp"

namespace pendrake::secret::detail {

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit);
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline();

  [[nodiscard]] GCancellable* cancellable() const { return m_cancellable.get(); }
  // True once the limit passed and the cancellable was cancelled for it.
  [[nodiscard]] bool expired() const { return m_expired.load(); }
  [[nodiscard]] std::chrono::milliseconds limit() const { return m_limit; }

 private:
  const std::chrono::milliseconds m_limit;
  glib::GRef<GCancellable> m_cancellable;
  std::atomic<bool> m_expired{false};
  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  // Last, so it is joined before the members it uses go away.
  std::jthread m_timer;
};

}  // namespace pendrake::secret::detail
