/*
 * Picks TeX's diagnostics out of a log by splitting it into lines and walking them once, with a
 * Collector that holds at most one open block at a time. A line starting "! " opens an error
 * block, and an overfull or underfull box line opens a warning block. A "Missing character: " line
 * is a warning closed at once. Starting any block closes the one before it, so blocks never nest.
 * An error block ends on the line after its base context line, a warning block ends at a blank
 * line, and any block ends once it reaches kMaxBlockLines. Lines that fall outside a block are
 * dropped.
 */
#include "platform/tex/texlog.hpp"

#include <cctype>
#include <cstddef>
#include <optional>

namespace pendrake::tex {
namespace {

// A runaway block (a macro printing "! " itself) must not swallow the rest of the log.
constexpr std::size_t kMaxBlockLines = 40;

// substr clamps to the text's length, so a prefix longer than the text compares unequal instead of
// reading past the end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// TeX's context lines at the bottom of the input stack: the file line or the terminal.
bool is_base_context(std::string_view line) {
  // "<*>" is the terminal; "l." must be followed by at least one digit and then the end or a
  // space: "l.12 \foo" and "l.7" pass, "l." and "l.12x" do not.
  if (starts_with(line, "<*>")) return true;
  if (!starts_with(line, "l.")) return false;
  std::size_t i = 2;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0) ++i;
  return i > 2 && (i == line.size() || line[i] == ' ');
}

bool is_box_warning(std::string_view line) {
  return starts_with(line, "Overfull \\hbox") || starts_with(line, "Overfull \\vbox") ||
         starts_with(line, "Underfull \\hbox") || starts_with(line, "Underfull \\vbox");
}

// Only a line's last "\r" is dropped, so CRLF logs split like LF ones. A final line feed adds no
// empty line, while "a\n\nb" gives "a", "", "b". The views point into `text`, which must outlive
// them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Builds one diagnostic at a time in m_block; finished ones collect in m_out in log order.
class Collector {
 public:
  void begin(MessageKind kind, std::string_view line) {
    finish();
    m_block = TexDiagnostic{kind, std::string(line)};
    m_lines = 1;
  }
  // Needs an open block; the caller checks open() first. begin counts its line as 1, so a block
  // closes at its 40th line and any lines after it are dropped until the next block begins.
  void add(std::string_view line) {
    m_block->text.append("\n").append(line);
    if (++m_lines >= kMaxBlockLines) finish();
  }
  void finish() {
    if (m_block) m_out.push_back(std::move(*m_block));
    m_block.reset();
  }
  [[nodiscard]] bool open() const noexcept { return m_block.has_value(); }
  // Only valid while a block is open.
  [[nodiscard]] MessageKind kind() const noexcept { return m_block->kind; }
  // Flushes a block still open at the end of the log, so a log cut short after "! ..." still
  // reports it.
  std::vector<TexDiagnostic> take() {
    finish();
    return std::move(m_out);
  }

 private:
  std::optional<TexDiagnostic> m_block;
  std::size_t m_lines = 0;
  std::vector<TexDiagnostic> m_out;
};

}  // namespace

// line_after_context is true once an error's base context line has been added; the next line,
// which TeX uses for the rest of the input line, then closes the block.
std::vector<TexDiagnostic> parse_tex_log(std::string_view log) {
  Collector collector;
  bool line_after_context = false;
  for (const std::string_view line : split_lines(log)) {
    if (starts_with(line, "! ")) {
      collector.begin(MessageKind::error, line);
      line_after_context = false;
      continue;
    }
    if (is_box_warning(line)) {
      collector.begin(MessageKind::warning, line);
      continue;
    }
    // A missing-character warning is a single line, so it is finished at once and the lines after
    // it are not attached.
    if (starts_with(line, "Missing character: ")) {
      collector.begin(MessageKind::warning, line);
      collector.finish();
      continue;
    }
    // Outside a block, which is where macro output to the log falls, a line is skipped.
    if (!collector.open()) continue;
    // For example, "! Undefined control sequence.", "l.5 \foo" and " bar" make one error: "l.5"
    // sets the flag and " bar" is added and then closes the block.
    if (collector.kind() == MessageKind::error) {
      // An error runs to its base context line and the line after it, which shows
      // the rest of the input line.
      collector.add(line);
      if (line_after_context) {
        collector.finish();
        line_after_context = false;
      } else if (is_base_context(line)) {
        line_after_context = true;
      }
    } else if (line.empty()) {
      collector.finish();
    } else {
      collector.add(line);
    }
  }
  return collector.take();
}

}  // namespace pendrake::tex
