/*
 * Checks LogCapture as a StatusSink. Each report call appends one line of the form "kind: message"
 * to its public log string, then one indented "caused by" line per link of the error chain.
 * dump_error_logs appends raw tool output unchanged, except that each byte which is not valid
 * UTF-8 is replaced with U+FFFD. The table test drives one fresh capture per case through a
 * callback and compares the whole log. The second test checks that many reports only ever
 * accumulate.
 */
#include "compile/log_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pendrake::test {
namespace {

using namespace pendrake_lib::compile;

using pendrake::tex::EngineError;
using pendrake::tex::MessageKind;

// Views the text's characters as bytes without copying, so the dump cases can feed dump_error_logs
// byte sequences whether they are valid UTF-8 or not.
std::span<const std::byte> bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

struct Case {
  const char* name;
  std::function<void(pendrake::tex::StatusSink&)> calls;
  std::string log;
};

TEST(LogCaptureTest, LineForms) {
  // An error "E" caused by "C": reporting it must give one "caused by" line per link, outermost
  // first, "E" then "C".
  const EngineError with_cause("E", EngineError("C"));
  const EngineError alone("lonely");
  const Case cases[] = {
      {"nothing reported", [](auto&) {}, ""},
      {"note", [](auto& s) { s.report(MessageKind::note, "hello", nullptr); }, "note: hello\n"},
      {"warning", [](auto& s) { s.report(MessageKind::warning, "w", nullptr); }, "warning: w\n"},
      {"error with a chain", [&](auto& s) { s.report(MessageKind::error, "M", &with_cause); },
       "error: M\n  caused by: E\n  caused by: C\n"},
      {"report_error without cause", [&](auto& s) { s.report_error(alone); },
       "error: an error occurred\n  caused by: lonely\n"},
      {"report_error with cause", [&](auto& s) { s.report_error(with_cause); },
       "error: an error occurred\n  caused by: E\n  caused by: C\n"},
      {"note_highlighted", [](auto& s) { s.note_highlighted("Running ", "TeX", " ..."); },
       "note: Running TeX ...\n"},
      {"message ending with a line feed",
       [](auto& s) { s.report(MessageKind::error, "failed:\n", nullptr); }, "error: failed:\n\n"},
      {"message with line feeds",
       [](auto& s) { s.report(MessageKind::error, "! Oops.\nl.3 x", nullptr); },
       "error: ! Oops.\nl.3 x\n"},
      {"empty message", [](auto& s) { s.report(MessageKind::note, "", nullptr); }, "note: \n"},
      {"dump glues the next line",
       [](auto& s) {
         // The dump adds no line feed of its own, so the next report starts right after "partial
         // output" on the same line.
         s.dump_error_logs(bytes("partial output"));
         s.report(MessageKind::error, "next", nullptr);
       },
       "partial outputerror: next\n"},
      {"dump of UTF-8 kept unchanged", [](auto& s) { s.dump_error_logs(bytes("Grüße\r\n\tλ\n")); },
       "Grüße\r\n\tλ\n"},
      // Bytes that are not UTF-8 (a tool echoing a Latin-1 file) are each replaced, and
      // the rest of the output is kept.
      {"dump with a stray byte kept, the byte replaced",
       [](auto& s) {
         s.report(MessageKind::note, "a", nullptr);
         // 0xFF can never start a UTF-8 sequence, so only it becomes U+FFFD, while the text around
         // it and the notes before and after it keep their order.
         s.dump_error_logs(bytes("good text \xff more\n"));
         s.report(MessageKind::note, "b", nullptr);
       },
       "note: a\ngood text \uFFFD more\nnote: b\n"},
      {"dump with Latin-1 text", [](auto& s) { s.dump_error_logs(bytes("M\xfcller, J\xf6rg\n")); },
       "M\uFFFDller, J\uFFFDrg\n"},
      {"dump of a truncated sequence", [](auto& s) { s.dump_error_logs(bytes("ok \xc3")); },
       "ok \uFFFD"},
      {"dump of an encoded surrogate", [](auto& s) { s.dump_error_logs(bytes("\xed\xa0\x80")); },
       "\uFFFD\uFFFD\uFFFD"},
      {"dump of an overlong form", [](auto& s) { s.dump_error_logs(bytes("\xc0\xaf")); },
       "\uFFFD\uFFFD"},
      {"empty dump", [](auto& s) { s.dump_error_logs(bytes("")); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case keeps one case's log out of the next.
    LogCapture capture;
    c.calls(capture);
    EXPECT_EQ(capture.log, c.log);
  }
}

TEST(LogCaptureTest, OnlyEverAppends) {
  LogCapture capture;
  std::string expected;
  // A thousand reports, "note: 0" to "note: 999": the log must be their exact concatenation, with
  // nothing dropped or rewritten as it grows.
  for (int i = 0; i < 1000; ++i) {
    capture.report(MessageKind::note, std::to_string(i), nullptr);
    expected += "note: " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(capture.log, expected);
}

}  // namespace
}  // namespace pendrake::test
