/*
 * Gives the compile tests a way to run the engine layer and inspect the result. run_with fills a
 * RunBuilder from a bundle, a format cache folder and the source, creates the Run with the
 * Outcome's own RecordingSink, executes it while $PATH is swapped, then moves the run's in-memory
 * files into the Outcome. run_document supplies the installed bundle and the default format cache.
 * The sink keeps each report and dump in arrival order, and notes, tex_passes and errors_of filter
 * that list afterwards; pdf_text turns PDF bytes into one line of text through pdftotext.
 */
#include "engine_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/tex/format.hpp"
#include "support/scoped_env.hpp"
#include "tex_fixture.hpp"

namespace pendrake::test {

using namespace pendrake::tex;

// Keeps only reports of kind note. The generating-format note is dropped because it depends on
// which test ran first, and tests compare these lists whole.
std::vector<std::string> RecordingSink::notes() const {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.operation == "report" && call.kind == MessageKind::note &&
        !call.text.starts_with("generating format")) {
      out.push_back(call.text);
    }
  }
  return out;
}

std::vector<std::string> RecordingSink::tex_passes() const {
  std::vector<std::string> out;
  // The range-for keeps the vector returned by notes() alive for the whole loop, so moving each
  // string out of it is allowed.
  for (auto& note : notes()) {
    if (note.starts_with("Running TeX ") || note.starts_with("Rerunning TeX ")) {
      out.push_back(std::move(note));
    }
  }
  return out;
}

std::string Outcome::file(const std::string& name) const {
  const auto bytes = files.read(name);
  // A file the run did not hand back reads as an empty string, so a starts_with or find check on
  // it fails rather than throwing.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Bundle installed_bundle() {
  auto bundle = Config::default_config().default_bundle(false);
  EXPECT_TRUE(bundle.ok()) << bundle.error().message();
  return bundle.ok() ? *bundle : Bundle{};
}

Outcome run_with(const Bundle& bundle, const std::filesystem::path& formats,
                 std::string_view source, std::chrono::seconds time_limit,
                 std::optional<std::string> path, std::uint64_t output_limit) {
  Outcome outcome;
  RunBuilder builder;
  builder.bundle(bundle)
      .format_cache_path(formats)
      .primary_input_buffer(source)
      .time_limit(time_limit)
      .pass_output_limit(output_limit);
  auto run = Run::create(std::move(builder), outcome.sink);
  EXPECT_TRUE(run.ok());
  // If the run cannot be created, the failed EXPECT above marks the test, and the outcome comes
  // back with its default status and no files.
  if (!run.ok()) return outcome;
  {
    const char* current = std::getenv("PATH");
    // With no path given, $PATH is set to its own current value, or left unset if it was unset, so
    // the same ScopedEnv restores it in either case.
    const std::optional<std::string> kept =
        current ? std::optional<std::string>(current) : std::nullopt;
    const pendrake::test::ScopedEnv env{{"PATH", path ? path : kept}};
    // The inner scope ends before take_memory_files, so only execute sees the changed $PATH.
    outcome.status = run->execute(outcome.sink);
  }
  outcome.files = std::move(*run).take_memory_files();
  return outcome;
}

Outcome run_document(std::string_view source, std::chrono::seconds time_limit) {
  auto formats = Config::default_config().format_cache_path();
  EXPECT_TRUE(formats.ok()) << formats.error().message();
  // If no cache folder can be found, the run is handed an empty path and the failed EXPECT marks
  // the test.
  return run_with(installed_bundle(), formats.ok() ? *formats : "", source, time_limit);
}

std::vector<std::string> errors_of(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& call : sink.calls) {
    if (call.operation == "report" && call.kind == MessageKind::error) out.push_back(call.text);
  }
  return out;
}

std::string pdf_text(const std::string& pdf) {
  const auto file = tex_world().root / "text-of.pdf";
  write_file(file, pdf);
  std::string raw;
  // pdftotext reads the temporary file and writes its text to standard output ("-"); -q silences
  // its messages. If popen fails, raw stays empty and the result is "".
  if (FILE* const pipe = ::popen(("pdftotext -q '" + file.string() + "' -").c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) raw.append(buffer, got);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  std::string text;
  // Runs of spaces, tabs, newlines and form feeds become one space, and leading ones are dropped:
  // " a \n\fb\n" gives "a b" once the trailing space is trimmed below.
  for (const char c : raw) {
    const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\t';
    if (!blank) {
      text.push_back(c);
    } else if (!text.empty() && text.back() != ' ') {
      text.push_back(' ');
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace pendrake::test
