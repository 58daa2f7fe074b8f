// Runs of the engine layer against the installed TeX Live, seen through a sink that records
// every call and the files the run handed back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tex/bundle.hpp"
#include "platform/tex/run.hpp"
#include "platform/tex/status.hpp"

namespace pendrake::test {

struct Call {
  std::string operation;  // "report" or "dump"
  tex::MessageKind kind = tex::MessageKind::note;
  std::string text;
};

class RecordingSink final : public tex::StatusSink {
 public:
  void report(tex::MessageKind kind, std::string_view message, const tex::EngineError*) override {
    calls.push_back({"report", kind, std::string(message)});
  }
  void dump_error_logs(std::span<const std::byte> output) override {
    calls.push_back({"dump", tex::MessageKind::note,
                     std::string(reinterpret_cast<const char*>(output.data()), output.size())});
  }
  // The notes, without the one about generating the format (whichever test runs first).
  [[nodiscard]] std::vector<std::string> notes() const;
  // The notes that start a TeX pass.
  [[nodiscard]] std::vector<std::string> tex_passes() const;
  std::vector<Call> calls;
};

struct Outcome {
  Status<tex::EngineError> status = Unit{};
  tex::MemoryFiles files;
  RecordingSink sink;

  [[nodiscard]] std::string file(const std::string& name) const;
};

tex::Bundle installed_bundle();

// Runs `source` with `bundle` and the formats in `formats`; `path` replaces $PATH while the
// run executes (the bundle has been found already).
Outcome run_with(const tex::Bundle& bundle, const std::filesystem::path& formats,
                 std::string_view source, std::chrono::seconds time_limit,
                 std::optional<std::string> path = std::nullopt,
                 std::uint64_t output_limit = tex::kPassOutputLimit);

Outcome run_document(std::string_view source,
                     std::chrono::seconds time_limit = std::chrono::seconds(600));

// The error reports the sink received.
std::vector<std::string> errors_of(const RecordingSink& sink);

// The text of a PDF as pdftotext reads it, blanks and line ends folded to one blank.
std::string pdf_text(const std::string& pdf);

}  // namespace pendrake::test
