#include "platform/runtime/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace pendrake::runtime {
namespace {

using namespace std::chrono_literals;

std::atomic<std::uint64_t> g_next_task_id{1};

// Quotes a message the way a debug print of a string does.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Tasks taken by a fixed set of threads in the order they were handed over.
class TaskQueue {
 public:
  TaskQueue(unsigned threads, const char* thread_name) : m_thread_name(thread_name) {
    for (unsigned i = 0; i < threads; ++i) std::thread(&TaskQueue::loop, this).detach();
  }

  void push(std::function<void()> task) {
    {
      const std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), m_thread_name);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_tasks.empty(); });
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  const char* const m_thread_name;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
};

class Runtime {
 public:
  void spawn(std::function<void()> task) { m_workers.push(std::move(task)); }

  void run_blocking(std::function<void()> job) {
    const std::lock_guard lock(m_mutex);
    m_blocking.push_back(std::move(job));
    // An idle thread counts as idle until it has taken a job, so compare the queue with
    // the idle threads rather than just checking for one.
    if (m_blocking.size() <= m_idle_blocking) {
      m_blocking_ready.notify_one();
      return;
    }
    // Not enough idle threads: the pool grows. If it cannot, the job must not stay queued, or a
    // later thread would run a job its caller was told had been cancelled.
    try {
      std::thread(&Runtime::blocking_loop, this).detach();
    } catch (...) {
      m_blocking.pop_back();
      throw;
    }
  }

 private:
  void blocking_loop() {
    pthread_setname_np(pthread_self(), "pendrake-block");
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (m_blocking.empty()) {
        ++m_idle_blocking;
        // Idle threads leave after a while so the pool shrinks back.
        const bool woke =
            m_blocking_ready.wait_for(lock, 10s, [this] { return !m_blocking.empty(); });
        --m_idle_blocking;
        if (!woke) return;
      }
      auto job = std::move(m_blocking.front());
      m_blocking.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  TaskQueue m_workers{std::max(2u, std::thread::hardware_concurrency()), "pendrake-worker"};
  std::mutex m_mutex;
  std::condition_variable m_blocking_ready;
  std::deque<std::function<void()>> m_blocking;
  unsigned m_idle_blocking = 0;
};

Runtime& instance() {
  // Deliberately never destroyed: detached threads may still be running (an abandoned
  // compile) while the process exits, and must not see the queues torn down.
  static Runtime* const runtime = new Runtime();  // NOLINT(cppcoreguidelines-owning-memory)
  return *runtime;
}

// A task that throws is described with its number and handed to `on_fault`; an exception
// must never leave a runtime thread, which would end the process.
std::function<void()> guarded(std::uint64_t id, std::function<void()> job,
                              std::function<void(JobFailure)> on_fault) {
  return [id, job = std::move(job), on_fault = std::move(on_fault)]() mutable {
    std::string message;
    bool has_message = false;
    try {
      job();
      return;
    } catch (const std::exception& e) {
      message = e.what();
      has_message = true;
    } catch (...) {
    }
    const std::string description = describe_panic(id, has_message ? &message : nullptr);
    std::fprintf(stderr, "pendrake: %s\n", description.c_str());
    if (on_fault) on_fault(JobFailure{description});
  };
}

}  // namespace

std::string describe_panic(std::uint64_t task_id, const std::string* message) {
  std::string text = "task " + std::to_string(task_id) + " panicked";
  if (message != nullptr) text += " with message " + quoted(*message);
  return text;
}

std::string describe_cancelled(std::uint64_t task_id) {
  return "task " + std::to_string(task_id) + " was cancelled";
}

std::string panic_text(const JobFailure& failure) { return "Thread panic: " + failure.description; }

void spawn(std::function<void()> task) { instance().spawn(std::move(task)); }

void spawn(std::function<void()> task, std::function<void(JobFailure)> on_fault) {
  instance().spawn(guarded(g_next_task_id.fetch_add(1), std::move(task), std::move(on_fault)));
}

namespace detail {

void run_blocking(std::function<void()> job, std::function<void(JobFailure)> on_fault) {
  const std::uint64_t id = g_next_task_id.fetch_add(1);
  try {
    instance().run_blocking(runtime::guarded(id, std::move(job), on_fault));
  } catch (const std::system_error&) {
    on_fault(JobFailure{describe_cancelled(id)});
  }
}

std::function<void()> guarded(std::function<void()> job, std::function<void(JobFailure)> on_fault) {
  return runtime::guarded(g_next_task_id.fetch_add(1), std::move(job), std::move(on_fault));
}

}  // namespace detail
}  // namespace pendrake::runtime
