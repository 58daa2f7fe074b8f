#include "compile/log_capture.hpp"

#include "base/text.hpp"

namespace pendrake_lib::compile {
namespace {

std::string_view kind_name(pendrake::tex::MessageKind kind) {
  switch (kind) {
    case pendrake::tex::MessageKind::note:
      return "note";
    case pendrake::tex::MessageKind::warning:
      return "warning";
    case pendrake::tex::MessageKind::error:
      return "error";
  }
  return "error";
}

}  // namespace

void LogCapture::report(pendrake::tex::MessageKind kind, std::string_view message,
                        const pendrake::tex::EngineError* error) {
  log.append(kind_name(kind)).append(": ").append(message).push_back('\n');
  for (const auto* link = error; link != nullptr; link = link->cause()) {
    log.append("  caused by: ").append(link->message()).push_back('\n');
  }
}

void LogCapture::dump_error_logs(std::span<const std::byte> output) {
  const std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
  // A tool reading a Latin-1 file echoes its bytes: the line naming the fault must not be
  // lost for the sake of one character.
  if (pendrake::text::is_valid_utf8(text)) {
    log.append(text);
  } else {
    log.append(pendrake::text::replace_invalid_utf8(text));
  }
}

}  // namespace pendrake_lib::compile
