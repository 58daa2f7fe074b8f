// Arbitrary log text must never crash the parser, and every block it reports must be text
// taken from the log: whole lines of it, one after another, in log order and without
// overlap, starting with the line that names the block's kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/tex/texlog.hpp"

namespace {

// Lines as TeX writes them: a line feed ends each, a carriage return before it is not text.
std::vector<std::string_view> lines_of(std::string_view text, bool strip_return) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (strip_return && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

bool starts_block(pendrake::tex::MessageKind kind, std::string_view line) {
  if (kind == pendrake::tex::MessageKind::error) return line.starts_with("! ");
  for (const std::string_view prefix : {"Overfull \\hbox", "Overfull \\vbox", "Underfull \\hbox",
                                        "Underfull \\vbox", "Missing character: "}) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const auto lines = lines_of(log, true);
  std::size_t next = 0;  // the first log line a later block may take
  for (const auto& diagnostic : pendrake::tex::parse_tex_log(log)) {
    const auto block = lines_of(diagnostic.text, false);
    if (!starts_block(diagnostic.kind, block.front())) std::abort();
    bool found = false;
    for (std::size_t at = next; !found && at + block.size() <= lines.size(); ++at) {
      std::size_t same = 0;
      while (same < block.size() && lines[at + same] == block[same]) ++same;
      if (same == block.size()) {
        found = true;
        next = at + block.size();
      }
    }
    if (!found) std::abort();
  }
  return 0;
}
