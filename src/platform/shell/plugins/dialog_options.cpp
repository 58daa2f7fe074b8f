/*
 * Turns the JSON arguments of dialog requests into option structs, then supplies the small
 * decisions the GTK side needs: where a dialog starts, which suffixes a filter matches, the title,
 * the button labels and the answer values. The read_* helpers share one rule: a key that is absent
 * or null leaves the default in place, and a wrong type becomes an error prefixed with the key's
 * name. The parse functions stop at the first failing member and wrap its reason in an argument
 * error. None of this touches GTK, so each function depends only on its inputs.
 */
#include "platform/shell/plugins/dialog_options.hpp"

#include "platform/shell/args.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

using nlohmann::json;

std::string type_error(const json& value, std::string_view expected) {
  return texts::type_error(describe_json_value(value), expected);
}

// Reads an optional member; absent and null leave `out` alone.
Status<> read_bool(const json& object, const char* key, bool& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return ok();
  if (!found->is_boolean()) return err(std::string(key) + ": " + type_error(*found, "a boolean"));
  out = found->get<bool>();
  return ok();
}

Status<> read_text(const json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return ok();
  if (!found->is_string()) return err(std::string(key) + ": " + type_error(*found, "a string"));
  out = found->get<std::string>();
  return ok();
}

// Appends to `out` and does not clear it; one non-string element fails the whole list.
Status<> read_labels(const json& object, const char* key, std::vector<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return ok();
  if (!found->is_array()) return err(std::string(key) + ": " + type_error(*found, "a sequence"));
  for (const auto& label : *found) {
    if (!label.is_string()) return err(std::string(key) + ": " + type_error(label, "a string"));
    out.push_back(label.get<std::string>());
  }
  return ok();
}

// A missing or null "name" gives ""; a missing or null "extensions" gives a filter with no
// extensions, which filter_suffixes treats as every file.
Result<FileFilter> read_filter(const json& value) {
  if (!value.is_object()) return err("filters: " + type_error(value, "a map"));
  FileFilter filter;
  std::optional<std::string> name;
  if (auto status = read_text(value, "name", name); !status) return err(status.error());
  filter.name = name.value_or("");
  const auto extensions = value.find("extensions");
  if (extensions == value.end() || extensions->is_null()) return filter;
  if (!extensions->is_array()) return err("extensions: " + type_error(*extensions, "a sequence"));
  for (const auto& extension : *extensions) {
    if (!extension.is_string()) return err("extensions: " + type_error(extension, "a string"));
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

const json* argument_object(const Invoke& call) {
  const json* args = call.arguments();
  return args != nullptr && args->is_object() ? args : nullptr;
}

}  // namespace

Result<FileDialogOptions> parse_file_dialog_options(const Invoke& call) {
  constexpr std::string_view kKey = "options";
  // Raw byte payloads and unreadable bodies are refused before any JSON is read.
  if (call.is_raw())
    return err(argument_error(kKey, call.name, bytes_payload_reason(call.name, kKey)));
  if (const auto* body = call.unreadable())
    return err(argument_error(kKey, call.name, unreadable_body_reason(*body)));
  FileDialogOptions options;
  const json* args = argument_object(call);
  // No argument object, or a missing or null "options", yields all defaults instead of an error.
  if (!args) return options;
  const auto found = args->find(kKey);
  if (found == args->end() || found->is_null()) return options;
  if (!found->is_object()) return err(argument_error(kKey, call.name, type_error(*found, "a map")));
  const json& object = *found;

  const auto fail = [&](const std::string& reason) {
    return err(argument_error(kKey, call.name, reason));
  };
  // Members are read in this order, and the first one that fails decides the error.
  if (auto s = read_text(object, "title", options.title); !s) return fail(s.error());
  if (auto s = read_text(object, "defaultPath", options.default_path); !s) return fail(s.error());
  if (auto s = read_bool(object, "multiple", options.multiple); !s) return fail(s.error());
  if (auto s = read_bool(object, "directory", options.directory); !s) return fail(s.error());
  if (auto s = read_bool(object, "recursive", options.recursive); !s) return fail(s.error());
  const auto filters = object.find("filters");
  if (filters != object.end() && !filters->is_null()) {
    if (!filters->is_array()) return fail("filters: " + type_error(*filters, "a sequence"));
    for (const auto& value : *filters) {
      auto filter = read_filter(value);
      if (!filter) return fail(filter.error());
      options.filters.push_back(std::move(*filter));
    }
  }
  return options;
}

Result<MessageOptions> parse_message_options(const Invoke& call) {
  auto message = decode_string_arg(call, "message");
  if (!message) return err(message.error());
  MessageOptions options;
  options.message = std::move(*message);
  const json& args = *argument_object(call);
  // Unlike the file dialog, whose errors name "options", each error here names the member that
  // failed.
  const auto fail = [&](const char* key, const std::string& reason) {
    return err(argument_error(key, call.name, reason));
  };
  if (auto s = read_text(args, "title", options.title); !s) return fail("title", s.error());
  if (auto s = read_text(args, "detail", options.detail); !s) return fail("detail", s.error());
  if (auto s = read_labels(args, "buttons", options.buttons); !s) return fail("buttons", s.error());
  if (auto s = read_text(args, "okButtonLabel", options.ok_label); !s) {
    return fail("okButtonLabel", s.error());
  }
  std::optional<std::string> kind;
  if (auto s = read_text(args, "kind", kind); !s) return fail("kind", s.error());
  // Any kind other than the three known names is refused; when it is absent, kind stays "info".
  if (kind) {
    if (*kind != "info" && *kind != "warning" && *kind != "error") {
      return fail("kind", texts::unknown_kind(*kind));
    }
    options.kind = *kind;
  }
  return options;
}

StartLocation split_default_path(std::string_view default_path, bool is_existing_folder) {
  StartLocation location;
  if (default_path.empty()) return location;
  if (is_existing_folder) {
    location.folder = std::string(default_path);
    return location;
  }
  // For example, "/home/a/b.tex" gives folder "/home/a" and name "b.tex", "/b.tex" gives folder
  // "/" because slash is 0, and "docs/" gives folder "docs" with no name.
  const auto slash = default_path.rfind('/');
  if (slash == std::string_view::npos) {
    location.name = std::string(default_path);
    return location;
  }
  location.folder =
      std::string(slash == 0 ? default_path.substr(0, 1) : default_path.substr(0, slash));
  if (slash + 1 < default_path.size()) location.name = std::string(default_path.substr(slash + 1));
  return location;
}

std::vector<std::string> filter_suffixes(const FileFilter& filter) {
  std::vector<std::string> suffixes;
  for (std::string_view extension : filter.extensions) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    // One empty or "*" entry discards every suffix collected so far, so ["tex", "*"] gives {} and
    // the filter matches every file; ".bib" gives "bib".
    if (extension.empty() || extension == "*") return {};
    suffixes.emplace_back(extension);
  }
  return suffixes;
}

std::string dialog_title(DialogKind kind, const FileDialogOptions& options) {
  if (options.title) return *options.title;
  // A Save dialog is titled "Save File" even when `directory` is set.
  if (kind == DialogKind::Save) return "Save File";
  return options.directory ? "Open Folder" : "Open File";
}

std::vector<std::string> message_buttons(const MessageOptions& options) {
  if (!options.buttons.empty()) return options.buttons;
  // There is always at least one label, so the default response index used by the dialog is never
  // negative.
  return {options.ok_label.value_or("OK")};
}

nlohmann::json message_answer(const MessageOptions& options, int response) {
  const auto buttons = message_buttons(options);
  // Negative responses from Escape or a window close, and any index past the last label, give
  // null; with buttons ["Yes", "No"], response 1 gives "No".
  if (response < 0 || static_cast<std::size_t>(response) >= buttons.size()) return nullptr;
  return buttons[static_cast<std::size_t>(response)];
}

nlohmann::json dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  // With `multiple` set, one picked path still gives a one-element array, not a bare string.
  if (multiple) return paths;
  return paths.front();
}

}  // namespace pendrake::shell
