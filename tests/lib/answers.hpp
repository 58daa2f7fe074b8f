// A responder that records its answer and lets a test wait for it; the bridge the calls go to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/bridge.hpp"
#include "platform/shell/invoke.hpp"
#include "platform/shell/plugins/fs_scope.hpp"

namespace pendrake::test {

class AnswerBox {
 public:
  shell::Responder responder() {
    return shell::Responder([state = m_state](shell::Answer answer) {
      const std::lock_guard lock(state->mutex);
      state->answer = std::move(answer);
      state->ready.notify_all();
    });
  }

  std::optional<shell::Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(m_state->mutex);
    m_state->ready.wait_for(lock, limit, [this] { return m_state->answer.has_value(); });
    return m_state->answer;
  }

  std::optional<shell::Answer> now() {
    const std::lock_guard lock(m_state->mutex);
    return m_state->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<shell::Answer> answer;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The bridge over a file scope of the test's own, empty unless the test grants paths.
struct TestBridge {
  std::shared_ptr<shell::FsScope> files = std::make_shared<shell::FsScope>();
  shell::CommandHandler handler = pendrake_lib::command_bridge(files);

  bool operator()(shell::Invoke& call) const { return handler(call); }
};

inline shell::Invoke make_call(std::string name, nlohmann::json args, AnswerBox& box) {
  shell::Invoke call;
  call.name = std::move(name);
  call.payload = std::move(args);
  call.responder = box.responder();
  return call;
}

}  // namespace pendrake::test
