#include "lib/bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "answers.hpp"
#include "holding_proxy.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/dispatcher.hpp"
#include "plugins/temp_folder.hpp"
#include "support/scoped_env.hpp"

namespace pendrake::test {
namespace {

using nlohmann::json;
using pendrake::shell::Answer;
using pendrake::shell::Bytes;
using pendrake::shell::decode_string_arg;
using pendrake::shell::Invoke;

std::string rejection(const Answer& answer) {
  EXPECT_FALSE(answer.resolved);
  return json::parse(answer.body).get<std::string>();
}

struct DecodeCase {
  const char* args;      // JSON text of the argument object
  const char* expected;  // the argument, or the whole error text
  bool ok;
};

TEST(ArgumentDecoder, TextsForEveryKindOfValue) {
  const std::string prefix = "invalid args `source` for command `compile_latex`: ";
  const std::string missing = prefix + "command compile_latex missing required key source";
  const std::string type = prefix + "invalid type: ";
  const DecodeCase cases[] = {
      {R"({"source":"x"})", "x", true},
      {R"({"source":""})", "", true},
      {R"({"source":"  keep blanks \n"})", "  keep blanks \n", true},
      {R"({"source":"x","extra":1})", "x", true},
      {R"({})", missing.c_str(), false},
      {R"({"Source":"x"})", missing.c_str(), false},
      {R"([1,2])", missing.c_str(), false},
      {R"("text")", missing.c_str(), false},
      {R"(null)", missing.c_str(), false},
  };
  for (const auto& c : cases) {
    AnswerBox box;
    const Invoke call = make_call("compile_latex", json::parse(c.args), box);
    const auto decoded = decode_string_arg(call, "source");
    ASSERT_EQ(decoded.ok(), c.ok) << c.args;
    EXPECT_EQ(c.ok ? decoded.value() : decoded.error(), c.expected) << c.args;
  }

  const std::pair<const char*, std::string> types[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"[\"x\"]", "sequence"},
      {"{\"a\":1}", "map"},
  };
  for (const auto& [value, description] : types) {
    AnswerBox box;
    const Invoke call =
        make_call("compile_latex", json::parse(std::string(R"({"source":)") + value + "}"), box);
    const auto decoded = decode_string_arg(call, "source");
    ASSERT_FALSE(decoded.ok()) << value;
    EXPECT_EQ(decoded.error(), type + description + ", expected a string") << value;
  }
}

TEST(ArgumentDecoder, RawBytesAreNeverArguments) {
  AnswerBox box;
  Invoke call = make_call("save_api_key", json::object(), box);
  call.payload = Bytes{'{', '}'};
  EXPECT_EQ(decode_string_arg(call, "key").error(),
            "invalid args `key` for command `save_api_key`: command save_api_key expected a value "
            "for key key but the IPC call used a bytes payload");
}

TEST(Bridge, OnlyTheSixExactNamesAreHandled) {
  const TestBridge bridge;
  for (const char* name : {"compile", "Compile_Latex", "compile_latex ", " load_api_key",
                           "load_api_keys", "", "plugin:fs|read_text_file"}) {
    AnswerBox box;
    Invoke call = make_call(name, json::object(), box);
    EXPECT_FALSE(bridge(call)) << name;
    EXPECT_FALSE(call.responder.answered()) << "the shell answers unhandled calls: " << name;
  }
}

TEST(Bridge, ShellAnswersUnknownNamesWithTheNameAsSent) {
  const pendrake::shell::PermissionTable table;
  const std::vector<std::unique_ptr<pendrake::shell::Plugin>> plugins;
  const TestBridge bridge;
  const pendrake::shell::Dispatcher dispatcher(table, plugins, bridge.handler);
  const pendrake::shell::Caller caller{"main", "main", "pendrake://localhost/index.html", true};
  for (const char* name : {"Compile_Latex", "compile", "compile_latex "}) {
    AnswerBox box;
    dispatcher.dispatch(make_call(name, json::object(), box), caller);
    const auto answer = box.now();
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(rejection(*answer), std::string("Command ") + name + " not found");
  }
}

TEST(Bridge, ArgumentErrorsRejectBeforeAnyServiceRuns) {
  struct Case {
    const char* name;
    const char* args;
    std::string error;
  };
  const Case cases[] = {
      {"translate_handwriting", "{}",
       "invalid args `imagePath` for command `translate_handwriting`: command "
       "translate_handwriting missing required key imagePath"},
      {"translate_handwriting", R"({"imagePath":"/nonexistent.png"})",
       "invalid args `apiKey` for command `translate_handwriting`: command translate_handwriting "
       "missing required key apiKey"},
      {"translate_handwriting", R"({"apiKey":"k"})",
       "invalid args `imagePath` for command `translate_handwriting`: command "
       "translate_handwriting missing required key imagePath"},
      {"test_api_key", R"({"key":null})",
       "invalid args `key` for command `test_api_key`: invalid type: null, expected a string"},
      {"save_api_key", R"({"key":5})",
       "invalid args `key` for command `save_api_key`: invalid type: integer `5`, expected a "
       "string"},
      {"compile_latex", "{}",
       "invalid args `source` for command `compile_latex`: command compile_latex missing required "
       "key source"},
  };
  const TestBridge bridge;
  for (const auto& c : cases) {
    AnswerBox box;
    Invoke call = make_call(c.name, json::parse(c.args), box);
    ASSERT_TRUE(bridge(call)) << c.name;
    const auto answer = box.wait();  // compile_latex answers from its job
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(rejection(*answer), c.error) << c.name << " " << c.args;
  }
}

TEST(Bridge, CompileAnswersWithARecordInKeyOrder) {
  const TestBridge bridge;
  AnswerBox box;
  Invoke call = make_call("compile_latex", json{{"source", ""}}, box);
  ASSERT_TRUE(bridge(call));
  const auto answer = box.wait(std::chrono::minutes(2));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->resolved);
  const auto record = nlohmann::ordered_json::parse(answer->body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "pdf_base64", "error"}));
  const bool compact =
      answer->body.starts_with(R"({"success":false,"pdf_base64":null,"error":")") ||
      answer->body.starts_with(R"({"success":true,"pdf_base64":")");
  EXPECT_TRUE(compact) << answer->body.substr(0, 80);
  EXPECT_TRUE(record["success"].get<bool>() != record["error"].is_string());
}

TEST(Bridge, KeyStoreCommandsWithoutArgumentsIgnoreWhateverIsSent) {
  const TestBridge bridge;
  for (const char* name : {"load_api_key", "delete_api_key"}) {
    for (const char* args : {"{}", R"({"key":1})", "[1,2]", "\"text\"", "null"}) {
      AnswerBox box;
      Invoke call = make_call(name, json::parse(args), box);
      ASSERT_TRUE(bridge(call));
      const auto answer = box.wait();
      ASSERT_TRUE(answer) << name << args;
      if (!answer->resolved) {
        EXPECT_EQ(rejection(*answer).rfind("invalid args", 0), std::string::npos) << name << args;
      }
    }
  }
}

TEST(Bridge, TranslateReadsOnlyAnImageInTheFileScope) {
  const TempFolder folder;
  const std::string real = std::filesystem::canonical(folder.path()).string();
  std::filesystem::create_directory(real + "/sub");
  write_text(real + "/picked.png", "not really a picture");
  write_text(real + "/sibling.png", "not picked");
  std::filesystem::create_symlink(real + "/picked.png", real + "/link.png");

  const TestBridge bridge;
  ASSERT_TRUE(bridge.files->allow_file(real + "/picked.png"));
  // An allowed image goes on to the network, here a proxy that never answers.
  HoldingProxy proxy;
  const ScopedEnv env{{"HTTPS_PROXY", proxy.url()}};

  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {real + "/picked.png", true},
      {real + "/sub/../picked.png", true},
      {real + "//./picked.png", true},
      {real + "/sibling.png", false},
      {real + "/link.png", false},  // a link is its own name, however it resolves
      {real + "/sub/../sibling.png", false},
      {"picked.png", false},
      {"", false},
  };
  int sent = 0;
  for (const auto& c : cases) {
    AnswerBox box;
    Invoke call = make_call("translate_handwriting", {{"imagePath", c.path}, {"apiKey", "k"}}, box);
    ASSERT_TRUE(bridge(call));
    if (c.allowed) {
      ASSERT_TRUE(proxy.wait_accepted(++sent)) << c.path;
      proxy.release_oldest();
    }
    const auto answer = box.wait();
    ASSERT_TRUE(answer) << c.path;
    ASSERT_TRUE(answer->resolved) << c.path;
    const auto error = json::parse(answer->body).at("error").get<std::string>();
    if (c.allowed) {
      EXPECT_TRUE(error.starts_with("Network error: ")) << c.path << ": " << error;
    } else {
      EXPECT_EQ(answer->body, R"({"success":false,"latex":null,"error":)" +
                                  json(std::string("forbidden path: ") + c.path).dump() + "}");
    }
    EXPECT_EQ(proxy.accepted(), sent) << c.path;
  }
}

}  // namespace
}  // namespace pendrake::test
