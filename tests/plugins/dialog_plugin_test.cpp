// The real GTK file dialogs under Xvfb, answered by keystrokes: picked paths come back and
// enter the scope before the answer, a second request waits for the first dialog and both
// are answered, Escape is a cancel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/plugins/dialog_plugin.hpp"
#include "support/preconditions.hpp"
#include "temp_folder.hpp"

namespace pendrake::test {
namespace {

namespace fs = std::filesystem;
using namespace pendrake::shell;

class Host : public PluginHost {
 public:
  explicit Host(GtkWindow* window) : m_window(window) {}
  [[nodiscard]] GtkWindow* main_window() const override { return m_window; }

 private:
  GtkWindow* m_window;
};

// A shell script run alongside the main loop; stopped by its process id if still running.
class Driver {
 public:
  explicit Driver(const std::string& script) {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() {
    if (m_pid > 0) {
      ::kill(-m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

struct Recorded {
  std::vector<Answer> answers;
  std::vector<bool> scope_had_it;  // whether the scope already allowed the path on answer
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class DialogPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PENDRAKE_REQUIRE(gtk_init_check(), "no display");
    PENDRAKE_REQUIRE(std::system("command -v xdotool xclip node >/dev/null") == 0,
                     "no xdotool, xclip or node");
    real = fs::canonical(folder.path()).string();
    write_text(real + "/picked.tex", "x");
    write_text(real + "/sibling.tex", "y");
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, "dialog host");
    gtk_window_present(window);
    host = std::make_unique<Host>(window);
    plugin = std::make_unique<DialogPlugin>(scope);
    plugin->initialise(*host);
  }
  void TearDown() override {
    plugin.reset();
    if (window) gtk_window_destroy(window);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  void request(const std::string& command, nlohmann::json args, const std::string& path_hint) {
    Invoke call{"plugin:dialog|" + command,
                std::move(args),
                {},
                Responder([this, path_hint](Answer answer) {
                  recorded.scope_had_it.push_back(scope->is_allowed(path_hint));
                  recorded.answers.push_back(std::move(answer));
                })};
    plugin->handle(command, call, Caller{"main", "main", "pendrake://localhost/", true});
  }

  bool run_until(std::size_t answers, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (recorded.answers.size() < answers && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return recorded.answers.size() >= answers;
  }

  TempFolder folder;
  std::string real;
  GtkWindow* window = nullptr;
  std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
  std::unique_ptr<Host> host;
  std::unique_ptr<DialogPlugin> plugin;
  Recorded recorded;
};

TEST_F(DialogPluginTest, OpenThenQueuedSaveThenCancel) {
  const std::string picked = real + "/picked.tex";
  const std::string saved = real + "/new name.tex";
  // Three requests at once: the page does not wait, the plug-in shows them one by one.
  request(
      "open",
      nlohmann::json::parse(
          R"({"options":{"multiple":false,"filters":[{"name":"LaTeX Source","extensions":["tex"]}]}})"),
      picked);
  request("save",
          {{"options",
            {{"filters", {{{"name", "LaTeX Source"}, {"extensions", {"tex"}}}}},
             {"defaultPath", real + "/sibling.tex"}}}},
          saved);
  request("open", nlohmann::json::object(), real + "/sibling.tex");

  // Each dialog is answered by typing its full path; the answering script waits for each
  // dialog to map, checks the typed path, and waits for the dialog to go before the next.
  const std::string answer = "node " + quoted(PENDRAKE_SOURCE_DIR "/tests/support/dialogs.mjs");
  const std::string script = answer + " answer 'Open File' " + quoted(picked) + " && " + answer +
                             " answer 'Save File' " + quoted(saved) + " --save && " + answer +
                             " cancel 'Open File'";
  const Driver driver(script);
  ASSERT_TRUE(run_until(3, std::chrono::seconds(120)))
      << "answers so far: " << recorded.answers.size();

  EXPECT_TRUE(recorded.answers[0].resolved);
  EXPECT_EQ(recorded.answers[0].body, nlohmann::json(picked).dump());
  EXPECT_TRUE(recorded.scope_had_it[0]) << "the scope must grow before the answer";
  EXPECT_TRUE(recorded.answers[1].resolved);
  EXPECT_EQ(recorded.answers[1].body, nlohmann::json(saved).dump());
  EXPECT_TRUE(recorded.scope_had_it[1]);
  EXPECT_FALSE(fs::exists(saved)) << "the dialog only names the file";
  EXPECT_TRUE(recorded.answers[2].resolved);
  EXPECT_EQ(recorded.answers[2].body, "null");
  EXPECT_FALSE(scope->is_allowed(real + "/sibling.tex"));
}

TEST_F(DialogPluginTest, MessageAnswersItsButtonOrNull) {
  // Return presses the default button, the last one; Escape closes the box without a button.
  request("message",
          {{"message", "Save changes?"},
           {"detail", "Or lose them."},
           {"title", "First"},
           {"buttons", {"Cancel", "Discard", "Save"}}},
          "");
  request("message", {{"message", "Again?"}, {"title", "Second"}, {"buttons", {"No", "Yes"}}}, "");
  // A key pressed as the box takes the focus can be lost: pressed again while it stays.
  const std::string script =
      "press() { id=$(xdotool search --sync --onlyvisible --name \"^$1$\" | head -n1); "
      "for i in 1 2 3 4 5; do xdotool windowfocus --sync \"$id\"; sleep 0.3; xdotool key \"$2\"; "
      "sleep 0.7; xdotool search --onlyvisible --name \"^$1$\" >/dev/null || return 0; done; "
      "return 1; }; press First Return && press Second Escape";
  const Driver driver(script);
  ASSERT_TRUE(run_until(2, std::chrono::seconds(60)))
      << "answers so far: " << recorded.answers.size();
  EXPECT_TRUE(recorded.answers[0].resolved);
  EXPECT_EQ(recorded.answers[0].body, R"("Save")");
  EXPECT_TRUE(recorded.answers[1].resolved);
  EXPECT_EQ(recorded.answers[1].body, "null");
}

}  // namespace
}  // namespace pendrake::test
