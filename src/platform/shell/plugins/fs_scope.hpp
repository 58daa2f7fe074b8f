// The file plug-in's run-time scope: the paths the user picked in a dialog during this run.
// Empty at start, only grows; shared by the dialog and file plug-ins and by the program command
// that reads the picked image; thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/acl.hpp"

namespace pendrake::shell {

// The form under which paths are compared: absolute, no "." or empty components, every
// folder on the way resolved through symlinks ("..", too, resolved physically). The last
// component is kept as named, so a picked symlink stays the name the user picked.
// Nullopt for a relative path, an embedded NUL, or a ".." whose folder cannot be resolved.
[[nodiscard]] std::optional<std::string> canonical_scope_path(std::string_view path);

// Lexical clean-up only: duplicate slashes and "." components dropped, a trailing slash
// removed; ".." kept. Nullopt for a relative path or an embedded NUL.
[[nodiscard]] std::optional<std::string> clean_absolute_path(std::string_view path);

class FsScope {
 public:
  FsScope() = default;
  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Adds the table's static scope ("path" glob patterns); deny patterns win over everything.
  void add_patterns(const ScopeSet& scope);

  // Adds one exact file, whether or not it exists yet. False when the path cannot be
  // canonicalised (then nothing is added).
  bool allow_file(std::string_view path);
  // Adds a folder: the folder itself and its direct entries, or everything below it.
  bool allow_directory(std::string_view path, bool recursive);

  // The canonical path to operate on when `path` is allowed; nullopt when it is forbidden.
  // Callers must use the returned path, not the text they were given, so that the file
  // checked is the file opened.
  [[nodiscard]] std::optional<std::string> resolve(std::string_view path) const;
  [[nodiscard]] bool is_allowed(std::string_view path) const { return resolve(path).has_value(); }
  // As `resolve`, with the refusal "forbidden path: {}" naming `path` as given.
  [[nodiscard]] Result<std::string> check(std::string_view path) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_files;
  std::vector<std::pair<std::string, bool>> m_directories;  // canonical path, recursive
  std::vector<std::string> m_allow_patterns;
  std::vector<std::string> m_deny_patterns;
};

}  // namespace pendrake::shell
