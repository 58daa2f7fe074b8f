/*
 * Implements the single-answer Responder and header lookup for a call. Copies of a Responder share
 * one Channel; its atomic flag lets only the first answer, from any thread, reach the sink. Later
 * answers, and any answer through a default-constructed Responder, are dropped.
 */
#include "platform/shell/invoke.hpp"

#include <atomic>

namespace pendrake::shell {

struct Responder::Channel {
  Sink sink;
  std::atomic<bool> used{false};
};

Responder::Responder(Sink sink) : m_channel(std::make_shared<Channel>()) {
  m_channel->sink = std::move(sink);
}

std::string to_json_text(const nlohmann::json& value) {
  // -1 gives compact output with no indentation, and false keeps non-ASCII characters as UTF-8
  // instead of escaping them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Responder::send(Answer answer) const {
  // exchange returns the previous value, so only the first caller sees false and gets through; the
  // flag is set even by that caller.
  if (!m_channel || m_channel->used.exchange(true)) return;
  m_channel->sink(std::move(answer));
}

void Responder::resolve(const nlohmann::json& value) const {
  send({true, false, to_json_text(value)});
}
void Responder::resolve_json_text(std::string json_text) const {
  send({true, false, std::move(json_text)});
}
void Responder::resolve_raw(Bytes bytes) const {
  send({true, true, std::string(bytes.begin(), bytes.end())});
}
void Responder::reject(const nlohmann::json& value) const {
  send({false, false, to_json_text(value)});
}

bool Responder::answered() const { return m_channel && m_channel->used.load(); }

const std::string* Invoke::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    // Exact comparison, so lower_name must already be lower case; with duplicate names, the first
    // one that arrived wins.
    if (name == lower_name) return &value;
  }
  return nullptr;
}

}  // namespace pendrake::shell
