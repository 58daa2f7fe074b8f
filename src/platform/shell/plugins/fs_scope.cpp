/*
 * Holds the paths allowed during a run and decides whether a given path may be used. Every path is
 * compared in one canonical form: clean_absolute_path tidies it lexically, then
 * canonical_scope_path resolves its parent folder through realpath and rejoins the last component
 * as named. allow_file, allow_directory and add_patterns fill the sets under one mutex. resolve
 * canonicalises the asked path the same way and tests deny patterns, exact files, folders and
 * allow patterns, in that order.
 */
#include "platform/shell/plugins/fs_scope.hpp"

#include <climits>
#include <cstdlib>

#include "base/file.hpp"
#include "base/owner.hpp"
#include "platform/shell/glob.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

std::optional<std::string> real_path(const std::string& path) {
  // realpath with a null buffer allocates the result, and CPtr frees it with ::free. Any failure,
  // such as a missing component, gives nullopt.
  const CPtr<char, ::free> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Compares whole components only, so "/a/../b" is true while "/a/..b" and "/a/..." are false.
bool has_dot_dot(std::string_view clean) {
  std::size_t start = 0;
  while (start < clean.size()) {
    const auto end = clean.find('/', start);
    const auto piece =
        clean.substr(start, end == std::string_view::npos ? clean.npos : end - start);
    if (piece == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string join(const std::string& folder, std::string_view name) {
  // Keeps the root from producing "//name".
  if (folder == "/") return "/" + std::string(name);
  return folder + "/" + std::string(name);
}

// A non-recursive folder holds itself and the entries whose parent is that folder. A recursive
// folder holds everything under the prefix with a '/' at the boundary, so "/home/ab" is not inside
// "/home/a". The root holds everything.
bool inside(std::string_view canonical, const std::string& folder, bool recursive) {
  if (canonical == folder) return true;
  if (!recursive) return canonical != "/" && file::parent_folder(canonical) == folder;
  if (folder == "/") return true;
  return canonical.size() > folder.size() && canonical.starts_with(folder) &&
         canonical[folder.size()] == '/';
}

// Only values with a "path" key count. Other values are ignored.
std::vector<std::string> path_patterns(const std::vector<ScopeValue>& values) {
  std::vector<std::string> patterns;
  for (const auto& value : values) {
    const auto found = value.find("path");
    if (found != value.end()) patterns.push_back(found->second);
  }
  return patterns;
}

}  // namespace

// Example: "//a/./b/" becomes "/a/b", and "/" or "///" becomes "/". A ".." component is kept.
std::optional<std::string> clean_absolute_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string clean;
  std::size_t start = 0;
  while (start < path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      clean += '/';
      clean += piece;
    }
    // When the last piece ends at the end of the string, start passes size and the loop stops.
    start = end + 1;
  }
  if (clean.empty()) clean = "/";
  return clean;
}

std::optional<std::string> canonical_scope_path(std::string_view path) {
  const auto clean = clean_absolute_path(path);
  if (!clean) return std::nullopt;
  if (*clean == "/") return clean;
  const auto slash = clean->rfind('/');
  const std::string parent(file::parent_folder(*clean));
  const std::string_view last = std::string_view(*clean).substr(slash + 1);
  // A trailing ".." can't be kept as named, so the whole path is resolved physically. That gives
  // nullopt when it does not exist.
  if (last == "..") return real_path(*clean);
  // Example: with /tmp/link pointing at /data, "/tmp/link/f" becomes "/data/f", and a symlink
  // named f stays f.
  if (const auto real_parent = real_path(parent)) return join(*real_parent, last);
  // The folder does not exist (or cannot be searched), so nothing can be opened through
  // it either; without ".." the clean text names exactly what the system would walk.
  if (has_dot_dot(*clean)) return std::nullopt;
  return clean;
}

// Patterns are appended, and duplicates are kept.
void FsScope::add_patterns(const ScopeSet& scope) {
  const std::lock_guard lock(m_mutex);
  for (auto& pattern : path_patterns(scope.allow)) m_allow_patterns.push_back(std::move(pattern));
  for (auto& pattern : path_patterns(scope.deny)) m_deny_patterns.push_back(std::move(pattern));
}

bool FsScope::allow_file(std::string_view path) {
  auto canonical = canonical_scope_path(path);
  if (!canonical) return false;
  const std::lock_guard lock(m_mutex);
  m_files.insert(std::move(*canonical));
  return true;
}

bool FsScope::allow_directory(std::string_view path, bool recursive) {
  const auto clean = clean_absolute_path(path);
  if (!clean) return false;
  // A folder is compared by its full real path, its own name resolved too.
  auto canonical = real_path(*clean);
  // Falls back when the folder itself can't be resolved, for instance while it does not exist yet,
  // to the parent-resolved form.
  if (!canonical) canonical = canonical_scope_path(path);
  if (!canonical) return false;
  const std::lock_guard lock(m_mutex);
  m_directories.emplace_back(std::move(*canonical), recursive);
  return true;
}

std::optional<std::string> FsScope::resolve(std::string_view path) const {
  // Canonicalising runs before the lock is taken, so the realpath calls never hold the mutex.
  auto canonical = canonical_scope_path(path);
  if (!canonical) return std::nullopt;
  const std::lock_guard lock(m_mutex);
  // Deny patterns are tested first, so a match refuses the path even when it was picked as a file
  // or folder.
  for (const auto& pattern : m_deny_patterns) {
    if (glob_match(pattern, *canonical)) return std::nullopt;
  }
  if (m_files.contains(*canonical)) return canonical;
  for (const auto& [folder, recursive] : m_directories) {
    if (inside(*canonical, folder, recursive)) return canonical;
  }
  for (const auto& pattern : m_allow_patterns) {
    if (glob_match(pattern, *canonical)) return canonical;
  }
  return std::nullopt;
}

Result<std::string> FsScope::check(std::string_view path) const {
  if (auto canonical = resolve(path)) return std::move(*canonical);
  // The refusal names the text as given, not its canonical form.
  return err(texts::forbidden_path(path));
}

}  // namespace pendrake::shell
