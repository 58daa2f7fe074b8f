// The outputs of a finished run, by name. They stay in the run's folder in memory and are
// read only when asked for, so that what nobody reads (a document's gigabyte of auxiliary
// data, say) is never copied; the folder goes with this object.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/tex/scratch.hpp"

namespace pendrake::tex {

class MemoryFiles {
 public:
  using Bytes = std::vector<std::uint8_t>;

  MemoryFiles() = default;
  // `names` are the outputs in `folder`, relative to it; `held` the items held in memory.
  MemoryFiles(ScratchFolder folder, std::set<std::string> names,
              std::vector<std::pair<std::string, Bytes>> held);

  [[nodiscard]] bool contains(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> names() const;
  // The output's bytes: a log (".log", ".blg") as its beginning and end, any other file
  // whole; nothing when there is no such output or it cannot be read.
  [[nodiscard]] std::optional<Bytes> read(const std::string& name) const;
  // The same, and the output is gone from here and from memory.
  [[nodiscard]] std::optional<Bytes> extract(const std::string& name);

 private:
  std::optional<ScratchFolder> m_folder;
  std::set<std::string> m_names;
  std::vector<std::pair<std::string, Bytes>> m_held;
};

}  // namespace pendrake::tex
