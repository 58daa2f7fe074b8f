/*
 * Starts a timer thread that cancels the cancellable and marks the deadline expired once the limit
 * passes, unless the destructor stops and joins it first.
 */
#include "platform/secret/deadline.hpp"

namespace pendrake::secret::detail {

Deadline::Deadline(std::chrono::milliseconds limit)
    : m_limit(limit), m_cancellable(g_cancellable_new()) {
  const auto until = std::chrono::steady_clock::now() + limit;
  m_timer = std::jthread([this, until](std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    // The predicate never holds, so the wait ends only at the limit or on a stop request.
    m_wake.wait_until(lock, stop, until, [] { return false; });
    if (!stop.stop_requested()) {
      m_expired.store(true);
      g_cancellable_cancel(m_cancellable.get());
    }
  });
}

Deadline::~Deadline() {
  m_timer.request_stop();
  m_timer.join();
}

}  // namespace pendrake::secret::detail
