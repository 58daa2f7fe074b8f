// One command call from the page, and the channel that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace pendrake::shell {

using Bytes = std::vector<std::uint8_t>;
// Request headers with lower-case names, in the order they arrived.
using Headers = std::vector<std::pair<std::string, std::string>>;

// What goes back to the page: a resolved or rejected value, already serialised.
struct Answer {
  bool resolved = false;
  bool raw = false;  // body is raw bytes rather than JSON text
  std::string body;
};

// Takes exactly one answer; usable from any thread. Later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(const nlohmann::json& value) const;
  void resolve_json_text(std::string json_text) const;
  void resolve_raw(Bytes bytes) const;
  void reject(const nlohmann::json& value) const;
  void reject_text(const std::string& error_text) const { reject(nlohmann::json(error_text)); }

  [[nodiscard]] bool answered() const;

 private:
  struct Channel;
  void send(Answer answer) const;
  std::shared_ptr<Channel> m_channel;
};

// JSON text of a value; invalid UTF-8 in strings is replaced rather than thrown on.
std::string to_json_text(const nlohmann::json& value);

// A body that was meant as JSON but does not parse; `reason` is the parser's account.
struct UnreadableBody {
  std::string reason;
  friend bool operator==(const UnreadableBody&, const UnreadableBody&) = default;
};

struct Invoke {
  std::string name;
  // The argument object (any JSON value as sent), raw bytes, or a body that does not parse.
  std::variant<nlohmann::json, Bytes, UnreadableBody> payload;
  Headers headers;
  Responder responder;

  [[nodiscard]] bool is_raw() const { return std::holds_alternative<Bytes>(payload); }
  // The JSON value sent, or null for raw bytes and for a body that does not parse.
  [[nodiscard]] const nlohmann::json* arguments() const {
    return std::get_if<nlohmann::json>(&payload);
  }
  [[nodiscard]] const UnreadableBody* unreadable() const {
    return std::get_if<UnreadableBody>(&payload);
  }
  [[nodiscard]] const std::string* header(std::string_view lower_name) const;
};

// Takes a call over and returns true when it handles the name; false leaves the call
// with the shell, which answers it.
using CommandHandler = std::function<bool(Invoke&)>;

}  // namespace pendrake::shell
