// The file plug-in's commands as the page sends them: JSON path arguments, raw bodies with a
// percent-encoded "path" header, the run-time scope in front of every one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/plugins/fs_plugin.hpp"
#include "temp_folder.hpp"

namespace pendrake::test {
namespace {

namespace fs = std::filesystem;
using namespace pendrake::shell;

// Collects the answers of any number of calls, from any thread.
class Answers {
 public:
  // Each answer is appended under the mutex and then notify_all wakes any wait_for. The callback
  // captures this, so the Answers object must outlive every call that can still answer.
  Responder responder() {
    return Responder([this](Answer answer) {
      const std::lock_guard lock(m_mutex);
      m_answers.push_back(std::move(answer));
      m_changed.notify_all();
    });
  }
  // Returns a copy of every answer gathered so far. That can be fewer than count if 30 seconds
  // pass first, or more if extra answers arrive, so callers check the size themselves.
  std::vector<Answer> wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_answers.size() >= count; });
    return m_answers;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Answer> m_answers;
};

// encodeURIComponent, as the page applies it to the path.
std::string encode_uri_component(const std::string& text) {
  // These, together with ASCII letters and digits, are the only characters left unescaped.
  // Everything else, '/' and space included, becomes %XX.
  static const std::string kept = "-_.!~*'()";
  std::string out;
  for (const unsigned char c : text) {
    // The c < 0x80 test keeps each byte of a multi-byte UTF-8 character escaped even where the
    // locale calls it alphanumeric. For example, "ü" (bytes C3 BC) becomes "%C3%BC".
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (kept.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      // The high nibble comes first, in uppercase hex. For example, '/' (0x2F) becomes "%2F" and a
      // space (0x20) becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The args become the JSON body and the headers stay empty. Several tests pass an empty command
// here and name the real command only in the string given to run.
Invoke json_call(std::string command, nlohmann::json args, Responder responder) {
  return Invoke{"plugin:fs|" + command, std::move(args), {}, std::move(responder)};
}

// The string's bytes are copied unchanged into the body. Any path travels in the headers instead.
Invoke raw_call(std::string command, const std::string& body, Headers headers,
                Responder responder) {
  return Invoke{"plugin:fs|" + command, Bytes(body.begin(), body.end()), std::move(headers),
                std::move(responder)};
}

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonicalising removes any symlinked folder from the temp path. Paths built from real then
    // compare and print in their resolved form.
    real = fs::canonical(folder.path()).string();
    write_text(real + "/picked.tex", "\\section{Picked}");
    write_text(real + "/sibling.tex", "not yours");
  }

  // Runs one command through the plug-in and returns its answer.
  Answer run(const std::string& command, Invoke call) {
    // Each run gets fresh answers and a fresh plug-in but shares the fixture's scope. Grants made
    // earlier in a test therefore still hold, and any responder already in the call is replaced.
    Answers answers;
    call.responder = answers.responder();
    FsPlugin(scope).handle(command, call, Caller{});
    const auto got = answers.wait_for(1);
    // Exactly one answer is expected. If none arrived, a default Answer is returned so that the
    // test fails on its expectations instead of on front().
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Answer{} : got.front();
  }

  TempFolder folder;
  std::string real;
  std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
};

std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

TEST_F(FsPluginTest, ReadsOnlyPickedFiles) {
  scope->allow_file(real + "/picked.tex");
  const auto read = run("read_text_file", json_call("", {{"path", real + "/picked.tex"}}, {}));
  EXPECT_TRUE(read.resolved);
  EXPECT_TRUE(read.raw);
  EXPECT_EQ(read.body, "\\section{Picked}");

  // A file in the same folder that was never picked is refused. The error quotes the path as it
  // was sent.
  const auto sibling = run("read_text_file", json_call("", {{"path", real + "/sibling.tex"}}, {}));
  EXPECT_FALSE(sibling.resolved);
  EXPECT_EQ(sibling.body, json_text("forbidden path: " + real + "/sibling.tex"));

  // The "/./" spelling is still refused, and the message repeats it uncleaned.
  const auto sneaky = run("read_text_file", json_call("", {{"path", real + "/./sibling.tex"}}, {}));
  EXPECT_EQ(sneaky.body, json_text("forbidden path: " + real + "/./sibling.tex"));
}

TEST_F(FsPluginTest, ArgumentErrors) {
  struct Case {
    std::string command;
    Invoke call;
    std::string error;
  };
  std::vector<Case> cases;
  // None of these calls carries a responder, because run supplies one. An empty object fails on
  // the missing key.
  cases.push_back({"read_text_file", Invoke{"plugin:fs|read_text_file", nlohmann::json::object()},
                   "invalid args `path` for command `plugin:fs|read_text_file`: command "
                   "plugin:fs|read_text_file missing required key path"});
  cases.push_back({"read_text_file",
                   Invoke{"plugin:fs|read_text_file", nlohmann::json{{"path", 7}}},
                   "invalid args `path` for command `plugin:fs|read_text_file`: invalid type: "
                   "integer `7`, expected a string"});
  // A raw body with no "path" header cannot name its target.
  cases.push_back({"write_text_file", raw_call("write_text_file", "x", {}, {}),
                   "missing file path: the request has no \"path\" header"});
  // "%ZZ" has no hex digits after the '%', so decoding the header fails.
  cases.push_back({"write_text_file", raw_call("write_text_file", "x", {{"path", "%2Fa%ZZ"}}, {}),
                   "invalid path header: malformed percent escape"});
  // write_file with JSON arguments is refused. It takes only a raw body plus the "path" header.
  cases.push_back({"write_file", json_call("write_file", {{"path", real + "/picked.tex"}}, {}),
                   "plugin:fs|write_file expects the file's bytes as the raw request body with "
                   "the target in the \"path\" header"});
  cases.push_back({"remove", json_call("remove", {{"path", real + "/picked.tex"}}, {}),
                   "the file plug-in does not provide remove"});
  for (auto& c : cases) {
    const auto answer = run(c.command, std::move(c.call));
    EXPECT_FALSE(answer.resolved) << c.command;
    EXPECT_EQ(answer.body, json_text(c.error)) << c.command;
  }
  // None of the refused calls changed the picked file.
  EXPECT_EQ(read_text(real + "/picked.tex"), "\\section{Picked}");
}

TEST_F(FsPluginTest, WritesAPickedSavePathGivenPercentEncoded) {
  // The folder name holds a non-ASCII letter, so the header must carry percent-encoded UTF-8.
  fs::create_directory(real + "/Entwürfe");
  const std::string target = real + "/Entwürfe/my thesis (final).tex";
  ASSERT_TRUE(scope->allow_file(target));  // picked in the save dialog; not there yet

  // Multi-byte UTF-8 and a CRLF check that the bytes are written unchanged, with no newline or
  // encoding conversion.
  const std::string text = "\\documentclass{article}\n% \xc3\xa9t\xc3\xa9\r\n";
  const auto wrote = run("write_text_file",
                         raw_call("write_text_file", text,
                                  {{"path", encode_uri_component(target)}, {"options", "{}"}}, {}));
  EXPECT_TRUE(wrote.resolved) << wrote.body;
  // A successful write answers with the JSON text null.
  EXPECT_EQ(wrote.body, "null");
  EXPECT_EQ(read_text(target), text);

  // 10 << 20 is 10,485,760 bytes.
  std::string pdf(10 << 20, '\0');
  // (i * 131) % 251 gives varied bytes from 0 to 250, NUL included, so truncation or text
  // conversion shows up. For example, i = 2 gives 262 % 251 = 11.
  for (std::size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>((i * 131) % 251);
  const std::string pdf_path = real + "/Entwürfe/document.pdf";
  ASSERT_TRUE(scope->allow_file(pdf_path));
  const auto wrote_pdf = run(
      "write_file", raw_call("write_file", pdf, {{"path", encode_uri_component(pdf_path)}}, {}));
  EXPECT_TRUE(wrote_pdf.resolved) << wrote_pdf.body;
  const auto read_back = run("read_file", json_call("", {{"path", pdf_path}}, {}));
  EXPECT_TRUE(read_back.raw);
  // EXPECT_TRUE rather than EXPECT_EQ keeps the 10 MB strings out of the failure message.
  EXPECT_TRUE(read_back.body == pdf) << "10 MB read back differs";

  const std::string sibling = real + "/sibling.tex";
  const auto refused =
      run("write_file", raw_call("write_file", "x", {{"path", encode_uri_component(sibling)}}, {}));
  EXPECT_EQ(refused.body, json_text("forbidden path: " + sibling));
  // The refused write left the sibling's content as it was.
  EXPECT_EQ(read_text(sibling), "not yours");
}

TEST_F(FsPluginTest, ExistsIsScopedToo) {
  scope->allow_file(real + "/picked.tex");
  scope->allow_file(real + "/unsaved.tex");
  // An allowed path that exists answers "true", while an allowed path not yet created answers
  // "false".
  EXPECT_EQ(run("exists", json_call("", {{"path", real + "/picked.tex"}}, {})).body, "true");
  EXPECT_EQ(run("exists", json_call("", {{"path", real + "/unsaved.tex"}}, {})).body, "false");
  // An unpicked path is refused rather than answered "false", so the page cannot learn whether it
  // exists.
  EXPECT_FALSE(run("exists", json_call("", {{"path", real + "/sibling.tex"}}, {})).resolved);
}

TEST_F(FsPluginTest, QueuedWritesLandInTheOrderTheyWereMade) {
  FsPlugin plugin(scope);
  const std::string target = real + "/picked.tex";
  scope->allow_file(target);
  Answers answers;
  constexpr int kWrites = 20;
  // One plug-in instance and one caller take all twenty writes. The loop hands them over without
  // waiting for any answer.
  const Caller caller{"main", "main", "pendrake://localhost/", true};
  for (int i = 0; i < kWrites; ++i) {
    // Early writes are big, so that a pool running them side by side would finish them last.
    const std::string body = std::string((kWrites - i) * 50000, 'a') + std::to_string(i);
    auto call = raw_call("write_text_file", body, {{"path", encode_uri_component(target)}},
                         answers.responder());
    plugin.handle("write_text_file", call, caller);
  }
  const auto got = answers.wait_for(kWrites);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kWrites));
  for (const auto& answer : got) EXPECT_TRUE(answer.resolved) << answer.body;
  const std::string last = read_text(target);
  // Only if write 19 landed last does the file end in "a19". If write 9 were last, it would end in
  // "a9".
  EXPECT_TRUE(last.ends_with("a" + std::to_string(kWrites - 1))) << last.substr(last.size() - 8);
}

// Every path below `dir` with its content ("/" for a folder).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Folders map to "/" so that a newly created folder changes the map. Keying by path makes the
  // comparison independent of iteration order.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out[entry.path().string()] = entry.is_directory() ? "/" : read_text(entry.path().string());
  }
  return out;
}

TEST_F(FsPluginTest, CommandsTheTableGrantsButThePluginLacksAreRefusedAndTouchNothing) {
  const std::string picked = real + "/picked.tex";
  const std::string folder_path = real + "/new folder";
  scope->allow_file(picked);
  // The scope already covers the whole folder, so any refusal below comes from the plug-in, not
  // from the scope.
  scope->allow_directory(real, true);
  const auto table = pendrake_lib::manifest::build_permission_table();
  const Caller page{"main", "main", "pendrake://localhost/index.html", true};
  struct Case {
    std::string command;
    Invoke call;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"mkdir",
       json_call("mkdir", {{"path", folder_path}, {"options", {{"recursive", true}}}}, {})});
  cases.push_back({"read_dir", json_call("read_dir", {{"path", real}}, {})});
  cases.push_back(
      {"read_text_file_lines", json_call("read_text_file_lines", {{"path", picked}}, {})});
  cases.push_back(
      {"open", json_call("open",
                         {{"path", picked},
                          {"options", {{"write", true}, {"truncate", true}, {"create", true}}}},
                         {})});
  // The "rid" header names a handle that was never opened.
  cases.push_back({"write", raw_call("write", "overwritten",
                                     {{"rid", "1"}, {"path", encode_uri_component(picked)}}, {})});
  const auto before = snapshot(real);
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The table lets the page make the call ...
    EXPECT_TRUE(check_call(table, "plugin:fs|" + c.command, page)) << "no longer granted";
    // ... and the plug-in says it cannot do it.
    const auto answer = run(c.command, std::move(c.call));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.body, json_text("the file plug-in does not provide " + c.command));
  }
  // Nothing was created or truncated: the tree and its contents are the same as before.
  EXPECT_EQ(snapshot(real), before);
}

}  // namespace
}  // namespace pendrake::test
