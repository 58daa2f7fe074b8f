/*
 * Serves a finished run's outputs from two sources: items held in memory, and files named in
 * m_names inside the scratch folder, which are read only on request. A held item wins over a file
 * of the same name. Logs are read through read_head_tail, so they come back as their beginning and
 * end. extract reads an output, drops it from both sources and deletes its file.
 */
#include "platform/tex/memory_files.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/file.hpp"
#include "platform/tex/bounded.hpp"

namespace pendrake::tex {
namespace {

// Only these two lowercase endings count as logs, so "x.LOG" is read whole.
bool is_log(const std::string& name) { return name.ends_with(".log") || name.ends_with(".blg"); }

}  // namespace

MemoryFiles::MemoryFiles(ScratchFolder folder, std::set<std::string> names,
                         std::vector<std::pair<std::string, Bytes>> held)
    : m_folder(std::move(folder)), m_names(std::move(names)), m_held(std::move(held)) {}

bool MemoryFiles::contains(const std::string& name) const {
  return m_names.contains(name) || std::any_of(m_held.begin(), m_held.end(), [&](const auto& item) {
           return item.first == name;
         });
}

std::vector<std::string> MemoryFiles::names() const {
  std::set<std::string> all = m_names;
  for (const auto& item : m_held) all.insert(item.first);
  return {all.begin(), all.end()};
}

std::optional<MemoryFiles::Bytes> MemoryFiles::read(const std::string& name) const {
  for (const auto& [held_name, bytes] : m_held) {
    if (held_name == name) return bytes;
  }
  // An object built by the default constructor has no folder, so only held items can be read from
  // it.
  if (!m_folder || !m_names.contains(name)) return std::nullopt;
  const auto path = m_folder->path() / name;
  if (is_log(name)) {
    // Logs are held as the passes held them: their beginning and end.
    auto log = read_head_tail(path);
    if (!log) return std::nullopt;
    return Bytes(log->begin(), log->end());
  }
  auto content = file::read_whole<Bytes>(path.string());
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::optional<MemoryFiles::Bytes> MemoryFiles::extract(const std::string& name) {
  auto bytes = read(name);
  std::erase_if(m_held, [&](const auto& item) { return item.first == name; });
  // Only names listed in m_names have a file to delete, so a held-only name never reaches
  // m_folder.
  if (m_names.erase(name) > 0) {
    std::error_code ec;
    std::filesystem::remove(m_folder->path() / name, ec);
  }
  return bytes;
}

}  // namespace pendrake::tex
