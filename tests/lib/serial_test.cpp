// The commands that wait on the network or the key store: handed to one serial worker, so the
// caller (the window's main thread) is never held, and run one at a time in arrival order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "answers.hpp"
#include "holding_proxy.hpp"
#include "lib/bridge.hpp"

namespace pendrake::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pendrake::shell::Answer;

const TestBridge& bridge() {
  static const TestBridge shared;
  return shared;
}

AnswerBox send(const char* name, json args = json::object()) {
  AnswerBox box;
  pendrake::shell::Invoke call = make_call(name, std::move(args), box);
  EXPECT_TRUE(bridge()(call)) << name;
  return box;
}

std::string text_of(const Answer& answer) { return json::parse(answer.body).get<std::string>(); }

class SerialCommands : public ::testing::Test {
 protected:
  // Every recognition call goes to the proxy, which holds it until the test lets it go.
  void SetUp() override { ::setenv("HTTPS_PROXY", m_proxy.url().c_str(), 1); }
  void TearDown() override { ::unsetenv("HTTPS_PROXY"); }

  HoldingProxy m_proxy;
};

TEST_F(SerialCommands, HandedOverAtOnceAndRunOneAtATimeInArrivalOrder) {
  const auto image = std::filesystem::temp_directory_path() /
                     ("pendrake-serial-" + std::to_string(::getpid()) + ".png");
  std::ofstream(image) << "not really a picture";
  ASSERT_TRUE(bridge().files->allow_file(image.string()));

  AnswerBox calls[] = {
      send("test_api_key", {{"key", "first"}}),
      send("translate_handwriting", {{"imagePath", image.string()}, {"apiKey", "second"}}),
      send("test_api_key", {{"key", "third"}}),
  };
  // The handler has returned for all three while the first still waits on the network.
  ASSERT_TRUE(m_proxy.wait_accepted(1));
  for (auto& call : calls) EXPECT_FALSE(call.now());

  // A refused call is answered at once, however busy the worker is.
  auto refused = send("test_api_key", {{"key", nullptr}});
  ASSERT_TRUE(refused.now());
  EXPECT_EQ(text_of(*refused.now()),
            "invalid args `key` for command `test_api_key`: invalid type: null, expected a string");

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m_proxy.wait_accepted(i + 1));
    // The next call does not reach the network while this one is in flight.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_proxy.accepted(), i + 1);
    for (int later = i; later < 3; ++later) EXPECT_FALSE(calls[later].now()) << later;
    m_proxy.release_oldest();
    const auto answer = calls[i].wait();
    ASSERT_TRUE(answer);
    const std::string error =
        i == 1 ? json::parse(answer->body).at("error").get<std::string>() : text_of(*answer);
    EXPECT_TRUE(error.starts_with("Network error: ")) << error;
  }
  std::filesystem::remove(image);
}

TEST_F(SerialCommands, KeyStoreCallsSentWithoutWaitingSeeEachOthersEffects) {
  auto held = send("test_api_key", {{"key", "k"}});
  ASSERT_TRUE(m_proxy.wait_accepted(1));
  const std::string key = "  sk-ant ü \n";
  AnswerBox calls[] = {
      send("save_api_key", {{"key", key}}),
      send("load_api_key"),
      send("delete_api_key"),
      send("load_api_key"),
  };
  // All queued behind the call that waits on the network.
  for (auto& call : calls) EXPECT_FALSE(call.now());
  m_proxy.release_oldest();

  std::optional<Answer> answers[4];
  for (int i = 0; i < 4; ++i) {
    answers[i] = calls[i].wait();
    ASSERT_TRUE(answers[i]) << i;
  }
  EXPECT_TRUE(answers[0]->resolved);
  EXPECT_EQ(answers[0]->body, "null");
  EXPECT_TRUE(answers[1]->resolved);
  EXPECT_EQ(text_of(*answers[1]), key);
  EXPECT_EQ(answers[2]->body, "null");
  EXPECT_FALSE(answers[3]->resolved);
  EXPECT_EQ(text_of(*answers[3]), "No matching entry found in secure storage");
  ASSERT_TRUE(held.wait());
}

}  // namespace
}  // namespace pendrake::test
