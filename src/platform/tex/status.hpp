// What the engine says during a run: notes, warnings and errors, and the sink that
// receives them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pendrake::tex {

enum class MessageKind { note, warning, error };

// An engine failure: its own display text and the failure that caused it, if any.
class EngineError {
 public:
  explicit EngineError(std::string message) : m_message(std::move(message)) {}
  EngineError(std::string message, EngineError cause)
      : m_message(std::move(message)),
        m_cause(std::make_shared<const EngineError>(std::move(cause))) {}

  // The error's own text, without its causes.
  [[nodiscard]] const std::string& message() const noexcept { return m_message; }
  [[nodiscard]] const EngineError* cause() const noexcept { return m_cause.get(); }

 private:
  std::string m_message;
  std::shared_ptr<const EngineError> m_cause;
};

// Receives everything the engine reports during the creation and the execution of a
// run. Called synchronously on the thread that drives the run; never fails.
class StatusSink {
 public:
  virtual ~StatusSink() = default;

  virtual void report(MessageKind kind, std::string_view message, const EngineError* error) = 0;

  virtual void report_error(const EngineError& error) {
    report(MessageKind::error, "an error occurred", &error);
  }

  virtual void note_highlighted(std::string_view before, std::string_view highlighted,
                                std::string_view after) {
    std::string message;
    message.reserve(before.size() + highlighted.size() + after.size());
    message.append(before).append(highlighted).append(after);
    report(MessageKind::note, message, nullptr);
  }

  // Raw output of an external program that failed.
  virtual void dump_error_logs(std::span<const std::byte> output) = 0;

 protected:
  StatusSink() = default;
  StatusSink(const StatusSink&) = default;
  StatusSink& operator=(const StatusSink&) = default;
};

}  // namespace pendrake::tex
