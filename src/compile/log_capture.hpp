// Keeps everything the engine reports during one run as plain text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/tex/status.hpp"

namespace pendrake_lib::compile {

class LogCapture final : public pendrake::tex::StatusSink {
 public:
  // Only ever appended to.
  std::string log;

  void report(pendrake::tex::MessageKind kind, std::string_view message,
              const pendrake::tex::EngineError* error) override;
  void dump_error_logs(std::span<const std::byte> output) override;
};

}  // namespace pendrake_lib::compile
