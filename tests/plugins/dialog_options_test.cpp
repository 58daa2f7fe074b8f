// What the dialog plug-in makes of a request, short of showing a dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/plugins/dialog_options.hpp"

namespace pendrake::test {
namespace {

using namespace pendrake::shell;
using nlohmann::json;

// Prefixes the command with "plugin:dialog|", the same full name that appears in the argument
// error texts below.
Invoke call(std::string command, json args) {
  return Invoke{"plugin:dialog|" + std::move(command), std::move(args)};
}

// These are the option shapes the page sends. An open request with one filter gives single
// selection, no folder, the filter's extensions as suffixes, no default path and the fallback
// title.
TEST(DialogOptions, TheRequestsThePageSends) {
  const auto source = parse_file_dialog_options(call(
      "open",
      json::parse(
          R"({"options":{"multiple":false,"filters":[{"name":"LaTeX Source","extensions":["tex"]}]}})")));
  ASSERT_TRUE(source) << source.error();
  EXPECT_FALSE(source->multiple);
  EXPECT_FALSE(source->directory);
  ASSERT_EQ(source->filters.size(), 1u);
  EXPECT_EQ(source->filters[0].name, "LaTeX Source");
  EXPECT_EQ(filter_suffixes(source->filters[0]), std::vector<std::string>{"tex"});
  // With no "title" given, `dialog_title` picks a title from the dialog kind.
  EXPECT_EQ(dialog_title(DialogKind::Open, *source), "Open File");
  EXPECT_FALSE(source->default_path);

  const auto images = parse_file_dialog_options(call(
      "open",
      json::parse(
          R"({"options":{"multiple":false,"filters":[{"name":"Images","extensions":["jpg","jpeg","png","gif","webp"]}]}})")));
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ(filter_suffixes(images->filters[0]),
            (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "webp"}));

  // A save request carries "defaultPath" unchanged into `default_path`, and its fallback title
  // differs from the open title.
  const auto save = parse_file_dialog_options(call(
      "save",
      json::parse(
          R"({"options":{"filters":[{"name":"PDF Document","extensions":["pdf"]}],"defaultPath":"document.pdf"}})")));
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->default_path, "document.pdf");
  EXPECT_EQ(dialog_title(DialogKind::Save, *save), "Save File");
}

// Missing "options", null "options" and null arguments all decode to the defaults instead of
// failing.
TEST(DialogOptions, AbsentOptionsAreDefaults) {
  // `json()` is a JSON null, so the loop also covers arguments that are not an object at all.
  for (const auto& args : {json::object(), json::parse(R"({"options":null})"), json()}) {
    const auto options = parse_file_dialog_options(call("open", args));
    ASSERT_TRUE(options) << args.dump();
    EXPECT_TRUE(options->filters.empty());
    EXPECT_FALSE(options->multiple);
  }
  auto titled = parse_file_dialog_options(call(
      "open",
      json::parse(
          R"({"options":{"title":"Pick","directory":true,"recursive":true,"multiple":true}})")));
  ASSERT_TRUE(titled);
  EXPECT_EQ(dialog_title(DialogKind::Open, *titled), "Pick");
  // "directory", "recursive" and "multiple" are each decoded as booleans.
  EXPECT_TRUE(titled->directory && titled->recursive && titled->multiple);
  // Once the title is cleared, the fallback also depends on the directory flag, giving "Open
  // Folder" rather than "Open File".
  titled->title.reset();
  EXPECT_EQ(dialog_title(DialogKind::Open, *titled), "Open Folder");
}

// Each error is the fixed prefix for the `options` argument followed by the reason; a fault inside
// the object also names the innermost field, such as `filters:` or `extensions:`, before the type
// message.
TEST(DialogOptions, WrongTypesAreArgumentErrors) {
  const std::string prefix = "invalid args `options` for command `plugin:dialog|open`: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"options":"x"})", "invalid type: string \"x\", expected a map"},
      {R"({"options":{"multiple":"yes"}})",
       "multiple: invalid type: string \"yes\", expected a boolean"},
      {R"({"options":{"filters":{}}})", "filters: invalid type: map, expected a sequence"},
      {R"({"options":{"filters":[7]}})", "filters: invalid type: integer `7`, expected a map"},
      {R"({"options":{"filters":[{"name":"A","extensions":"tex"}]}})",
       "extensions: invalid type: string \"tex\", expected a sequence"},
      {R"({"options":{"filters":[{"name":"A","extensions":[1]}]}})",
       "extensions: invalid type: integer `1`, expected a string"},
      {R"({"options":{"defaultPath":5}})",
       "defaultPath: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, reason] : cases) {
    const auto options = parse_file_dialog_options(call("open", json::parse(args)));
    ASSERT_FALSE(options) << args;
    EXPECT_EQ(options.error(), prefix + reason) << args;
  }
  // A byte body is refused as well; only the failure is checked here, not its text.
  const auto raw = parse_file_dialog_options(Invoke{"plugin:dialog|open", Bytes{1, 2}});
  EXPECT_FALSE(raw);
  // A body that does not parse opens no dialog with default options.
  const auto unreadable = parse_file_dialog_options(
      Invoke{"plugin:dialog|open", UnreadableBody{"parse error at line 1, column 3"}});
  ASSERT_FALSE(unreadable);
  // The parser's own message is appended after "invalid JSON body: ".
  EXPECT_EQ(unreadable.error(), prefix + "invalid JSON body: parse error at line 1, column 3");
}

// A leading dot is stripped. A "*" anywhere in the list, or an empty extension, leaves no suffixes
// at all, so the result is the same as an empty list.
TEST(DialogOptions, FilterSuffixes) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"tex"}, {"tex"}}, {{".tex", "ltx"}, {"tex", "ltx"}}, {{}, {}}, {{"tex", "*"}, {}},
      {{""}, {}},
  };
  for (const auto& [extensions, suffixes] : cases) {
    EXPECT_EQ(filter_suffixes(FileFilter{"f", extensions}), suffixes);
  }
}

// The last slash separates folder from name, and "/" stays as the folder of a file at the root. A
// trailing slash yields the folder without that slash and no name, while `folder == true` treats
// the whole path as a folder. A bare name has no folder, and an empty path gives neither.
TEST(DialogOptions, DefaultPathSplit) {
  struct Case {
    std::string path;
    bool folder;
    std::optional<std::string> start_folder, start_name;
  };
  const std::vector<Case> cases = {
      {"/tmp/notes/thesis.tex", false, "/tmp/notes", "thesis.tex"},
      {"document.tex", false, std::nullopt, "document.tex"},
      {"/thesis.tex", false, "/", "thesis.tex"},
      {"/tmp/notes/", false, "/tmp/notes", std::nullopt},
      {"/tmp/notes", true, "/tmp/notes", std::nullopt},
      {"", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto start = split_default_path(c.path, c.folder);
    EXPECT_EQ(start.folder, c.start_folder) << c.path;
    EXPECT_EQ(start.name, c.start_name) << c.path;
  }
}

// An empty selection answers null whether or not several files were allowed. A single path in
// single mode is a string, and several paths are an array.
TEST(DialogOptions, Answers) {
  EXPECT_EQ(dialog_answer({}, false), json());
  EXPECT_EQ(dialog_answer({}, true), json());
  EXPECT_EQ(dialog_answer({"/a.tex"}, false), json("/a.tex"));
  EXPECT_EQ(dialog_answer({"/a.tex", "/b.tex"}, true), json::parse(R"(["/a.tex","/b.tex"])"));
}

// "message" is required, so an empty object fails; "kind" must be one of three names;
// "okButtonLabel" lands in `ok_label`.
TEST(MessageOptions, Decoding) {
  const auto options = parse_message_options(call(
      "message",
      json::parse(
          R"({"message":"Saved.","title":"Pendrake","kind":"warning","okButtonLabel":"Fine"})")));
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->message, "Saved.");
  EXPECT_EQ(options->kind, "warning");
  EXPECT_EQ(options->ok_label, "Fine");
  // Only the failure is checked for a missing message, not its error text.
  EXPECT_FALSE(parse_message_options(call("message", json::object())));
  const auto bad_kind =
      parse_message_options(call("message", json::parse(R"({"message":"m","kind":"loud"})")));
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(bad_kind.error(),
            "invalid args `kind` for command `plugin:dialog|message`: unknown variant `loud`, "
            "expected one of `info`, `warning`, `error`");
}

// A "buttons" list is used exactly as given. When it is null, the buttons fall back to a single
// okButtonLabel button, or to "OK" when no label is given.
TEST(MessageOptions, ButtonsAndAnswers) {
  const auto asked = parse_message_options(call(
      "message",
      json::parse(
          R"({"message":"Save?","detail":"Or lose it.","buttons":["Cancel","Discard","Save"]})")));
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(asked->detail, "Or lose it.");
  EXPECT_EQ(message_buttons(*asked), (std::vector<std::string>{"Cancel", "Discard", "Save"}));
  // Each button answers its label; a close without a button (Escape) answers null.
  EXPECT_EQ(message_answer(*asked, 0), json("Cancel"));
  EXPECT_EQ(message_answer(*asked, 2), json("Save"));
  EXPECT_EQ(message_answer(*asked, 3), json());
  EXPECT_EQ(message_answer(*asked, -4), json());  // GTK_RESPONSE_DELETE_EVENT

  const auto plain = parse_message_options(
      call("message", json::parse(R"({"message":"m","okButtonLabel":"Fine","buttons":null})")));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(message_buttons(*plain), std::vector<std::string>{"Fine"});
  EXPECT_EQ(message_answer(*plain, 0), json("Fine"));
  const auto bare = parse_message_options(call("message", json::parse(R"({"message":"m"})")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(message_buttons(*bare), std::vector<std::string>{"OK"});

  // These errors name the argument in backticks and then repeat the field name before the type
  // message.
  for (const auto& [args, error] : std::vector<std::pair<const char*, const char*>>{
           {R"({"message":"m","buttons":"Save"})",
            "invalid args `buttons` for command `plugin:dialog|message`: buttons: invalid type: "
            "string "
            "\"Save\", expected a sequence"},
           {R"({"message":"m","buttons":["Save",1]})",
            "invalid args `buttons` for command `plugin:dialog|message`: buttons: invalid type: "
            "integer `1`, expected a string"},
           {R"({"message":"m","detail":false})",
            "invalid args `detail` for command `plugin:dialog|message`: detail: invalid type: "
            "boolean `false`, expected a string"},
       }) {
    const auto refused = parse_message_options(call("message", json::parse(args)));
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error(), error) << args;
  }
}

}  // namespace
}  // namespace pendrake::test
