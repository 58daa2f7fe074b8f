// What a dialog request asks for, decoded from its arguments; no GTK here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/invoke.hpp"

namespace pendrake::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" or none: every file
};

enum class DialogKind { Open, Save };

struct FileDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
};

struct MessageOptions {
  std::string message;
  std::optional<std::string> detail;  // the secondary text under the message
  std::optional<std::string> title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  // Labels shown left to right, the last one the default; none: one button, `ok_label` or "OK".
  std::vector<std::string> buttons;
};

// Decodes {"options": {...}} of "plugin:dialog|open" or "|save" (options may be absent or
// null). A wrong type is an argument error naming the key "options".
Result<FileDialogOptions> parse_file_dialog_options(const Invoke& call);

// Decodes {"message": text, "detail"?, "title"?, "kind"?, "okButtonLabel"?, "buttons"?: [text]}
// of "plugin:dialog|message".
Result<MessageOptions> parse_message_options(const Invoke& call);

// Where a dialog starts: a full default path gives its folder and name, a bare name only
// the name, a folder (an existing one, or a path ending in "/") only the folder.
struct StartLocation {
  std::optional<std::string> folder;
  std::optional<std::string> name;
};
StartLocation split_default_path(std::string_view default_path, bool is_existing_folder);

// The file-name suffixes of one filter ("tex" for "tex" or ".tex"), matched without regard
// to case; none (every file) when the list is empty or holds "*".
std::vector<std::string> filter_suffixes(const FileFilter& filter);

// The window title: the request's own, else "Open File", "Open Folder" or "Save File".
std::string dialog_title(DialogKind kind, const FileDialogOptions& options);

// The labels of a message box's buttons, left to right.
std::vector<std::string> message_buttons(const MessageOptions& options);

// The answer to a message box: the label of the button pressed, or null when it was closed
// without one (Escape, the window's close). `response` is the button's index.
nlohmann::json message_answer(const MessageOptions& options, int response);

// The answer to an accepted dialog: the path, or for a multiple pick the list of paths;
// null when nothing was picked.
nlohmann::json dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace pendrake::shell
