// CompileResult's JSON form and the rule that picks its text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "compile/compile.hpp"
#include "compile/job.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake_lib::compile;

using pendrake::runtime::JobFailure;

TEST(CompileResultTest, JsonForm) {
  struct Case {
    CompileResult result;
    std::string json;
  };
  const Case cases[] = {
      {{true, "JVBERi0=", std::nullopt},
       R"({"success":true,"pdf_base64":"JVBERi0=","error":null})"},
      {{false, std::nullopt, "boom"}, R"({"success":false,"pdf_base64":null,"error":"boom"})"},
      {{false, std::nullopt, ""}, R"({"success":false,"pdf_base64":null,"error":""})"},
      {{false, std::nullopt, "a \"q\" \\ /\n\t\r\b\f\x01\x1f\x7f"},
       R"({"success":false,"pdf_base64":null,"error":"a \"q\" \\ /\n\t\r\b\f\u0001\u001f)"
       "\x7f\"}"},
      {{false, std::nullopt, "Grüße — λ 😀"},
       R"({"success":false,"pdf_base64":null,"error":"Grüße — λ 😀"})"},
      {{false, std::nullopt, std::string("nul\0end", 7)},
       R"({"success":false,"pdf_base64":null,"error":"nul\u0000end"})"},
      {{false, std::nullopt, "bad \xff byte"},
       "{\"success\":false,\"pdf_base64\":null,\"error\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const auto& c : cases) {
    const std::string json = c.result.to_json();
    EXPECT_EQ(json, c.json);
    // What a JSON reader makes of it.
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["success"], c.result.success);
    // The error is not compared when it held the invalid byte, since the parsed text then differs
    // from the original.
    if (c.result.error && c.result.error->find('\xff') == std::string::npos) {
      EXPECT_EQ(parsed["error"], *c.result.error);
    }
  }
}

// Wraps the bytes as a successful outcome holding a PDF.
Result<CompileOutcome, JobFailure> pdf(std::string bytes) {
  return CompileOutcome(PdfBytes(bytes.begin(), bytes.end()));
}
// Wraps a message and a log as a failed compile outcome.
Result<CompileOutcome, JobFailure> failed(std::string message, std::string log) {
  return CompileOutcome(pendrake::Err<FailurePair>{{std::move(message), std::move(log)}});
}

TEST(CompileResultTest, AnswerForEachOutcome) {
  struct Case {
    const char* name;
    Result<CompileOutcome, JobFailure> outcome;
    CompileResult answer;
  };
  // A PDF becomes base64, so "%PDF-" gives "JVBERi0=". A log with content is the error text,
  // untrimmed. A log of only white space, Unicode white space included, falls back to the message.
  // A zero-width space or a stray byte counts as content. A job failure is prefixed with "Thread
  // panic: ".
  const Case cases[] = {
      {"pdf", pdf("%PDF-"), {true, "JVBERi0=", std::nullopt}},
      {"log with content, kept untrimmed",
       failed("halted", "  note: Running TeX ...\nerror: ! x\n"),
       {false, std::nullopt, "  note: Running TeX ...\nerror: ! x\n"}},
      {"empty log",
       failed("xetex produced no PDF output", ""),
       {false, std::nullopt, "xetex produced no PDF output"}},
      {"blanks and line breaks", failed("m", " \t\n\r\n\v\f"), {false, std::nullopt, "m"}},
      {"Unicode white space",
       failed("m", "\xc2\xa0\xe2\x80\x83\xe3\x80\x80\xc2\x85\xe2\x80\xa8"),
       {false, std::nullopt, "m"}},
      {"zero-width space is content",
       failed("m", "\xe2\x80\x8b"),
       {false, std::nullopt, "\xe2\x80\x8b"}},
      {"stray byte is content", failed("m", " \xff "), {false, std::nullopt, " \xff "}},
      {"job failure",
       Result<CompileOutcome, JobFailure>(
           pendrake::Err<JobFailure>{{"task 7 panicked with message \"boom\""}}),
       {false, std::nullopt, "Thread panic: task 7 panicked with message \"boom\""}},
      {"cancelled job",
       Result<CompileOutcome, JobFailure>(pendrake::Err<JobFailure>{{"task 8 was cancelled"}}),
       {false, std::nullopt, "Thread panic: task 8 was cancelled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CompileResult answer = compile_result_from(c.outcome);
    EXPECT_EQ(answer.success, c.answer.success);
    EXPECT_EQ(answer.pdf_base64, c.answer.pdf_base64);
    EXPECT_EQ(answer.error, c.answer.error);
  }
}

}  // namespace
}  // namespace pendrake::test
