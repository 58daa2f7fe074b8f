// Every text the plug-ins reject a call with (argument errors of the shared reader aside,
// which platform/shell/args.hpp builds for every command).
#pragma once

#include <string>
#include <string_view>

#include "base/file.hpp"

namespace pendrake::shell::texts {

// The name the plug-in gives itself in "… does not provide <command>".
enum class Plugin { dialog, fs, opener };

// A value outside the enumerators, for example one made by a cast, falls through to the empty
// string. Only the opener's text adds " on this system".
inline std::string unsupported(Plugin plugin, std::string_view command) {
  switch (plugin) {
    case Plugin::dialog:
      return "the dialog plug-in does not provide " + std::string(command);
    case Plugin::fs:
      return "the file plug-in does not provide " + std::string(command);
    case Plugin::opener:
      return "the URL opener does not provide " + std::string(command) + " on this system";
  }
  return {};
}

// The dialog plug-in. `shown` is the path as GLib displays a file name.
inline std::string non_utf8_path(std::string_view shown) {
  return "the chosen path cannot be passed on, it is not valid UTF-8: " + std::string(shown);
}
// Example: type_error("a number", "a string") gives "invalid type: a number, expected a string".
inline std::string type_error(std::string_view described, std::string_view expected) {
  return "invalid type: " + std::string(described) + ", expected " + std::string(expected);
}
inline std::string unknown_kind(std::string_view kind) {
  // Example: unknown_kind("note") gives "unknown variant `note`, expected one of `info`,
  // `warning`, `error`".
  return "unknown variant `" + std::string(kind) + "`, expected one of `info`, `warning`, `error`";
}

// The file plug-in.
inline std::string raw_body_expected(std::string_view command) {
  // Example: for write_file the text starts "plugin:fs|write_file expects the file's bytes".
  return "plugin:fs|" + std::string(command) +
         " expects the file's bytes as the raw request body with the target in the \"path\" "
         "header";
}
inline std::string missing_path_header() {
  return "missing file path: the request has no \"path\" header";
}
inline std::string invalid_path_header(std::string_view reason) {
  return "invalid path header: " + std::string(reason);
}
// Both texts go through invalid_path_header, so they start with "invalid path header: ".
inline std::string nul_in_path() { return invalid_path_header("NUL in path"); }
inline std::string non_utf8_path_header() {
  return invalid_path_header("the path is not valid UTF-8");
}
inline std::string forbidden_path(std::string_view path) {
  return "forbidden path: " + std::string(path);
}
inline std::string file_failed(file::Error::Step step, std::string_view shown,
                               std::string_view reason) {
  using Step = file::Error::Step;
  // Only open and read have their own wording; any other step reads as a write failure.
  const char* const what = step == Step::open   ? "failed to open file at path: "
                           : step == Step::read ? "failed to read file as text at path: "
                                                : "failed to write bytes to file at path: ";
  // Example: file_failed(Step::open, "/a", "denied") gives "failed to open file at path: /a with
  // error: denied".
  return what + std::string(shown) + " with error: " + std::string(reason);
}
inline std::string fs_failure(std::string_view what) {
  // Wraps the what() text that handle catches from a file job.
  return "file plug-in failure: " + std::string(what);
}

// The URL opener.
inline std::string invalid_url(std::string_view url, std::string_view reason) {
  return "invalid URL " + std::string(url) + ": " + std::string(reason);
}
inline std::string unplain_url(std::string_view url) {
  // Goes through invalid_url, so the text starts "invalid URL {url}: ".
  return invalid_url(url, "blanks, control characters and unencoded letters are not allowed");
}
inline std::string url_not_allowed(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}
inline std::string open_failed(std::string_view url, const char* reason) {
  // A null reason becomes "unknown error", since a std::string can't be built from a null pointer.
  return "failed to open " + std::string(url) + ": " +
         (reason != nullptr ? reason : "unknown error");
}

}  // namespace pendrake::shell::texts
