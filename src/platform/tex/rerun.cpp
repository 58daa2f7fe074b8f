#include "platform/tex/rerun.hpp"

#include <algorithm>
#include <functional>
#include <span>

#include "platform/tex/scratch.hpp"
#include "platform/tex/streamed.hpp"

namespace pendrake::tex {
namespace {

// Longer lines are cut here; none of the lines looked for comes near it.
constexpr std::size_t kMaxLine = 64 * 1024;
// The lines of a request file (".run.xml", for biber) that TeX reads back: logreq checks
// its signature and version there and then writes the file anew.
constexpr int kHeadLines = 3;
constexpr std::string_view kRequestFile = ".run.xml";

// Calls `line` for each line (without its line feed), cut at kMaxLine; `cut` says so.
bool for_each_line(const std::filesystem::path& path,
                   const std::function<void(std::string_view text, bool cut)>& line) {
  std::string pending;
  bool cut = false;
  const bool read = read_in_pieces(path, [&](std::string_view piece) {
    while (!piece.empty()) {
      const auto end = piece.find('\n');
      const auto part = piece.substr(0, end);
      const auto room = kMaxLine - pending.size();
      pending.append(part.substr(0, room));
      cut = cut || part.size() > room;
      if (end == std::string_view::npos) break;
      line(pending, cut);
      pending.clear();
      cut = false;
      piece.remove_prefix(end + 1);
    }
  });
  if (read && !pending.empty()) line(pending, cut);
  return read;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Relative name inside `folder`, or nothing for a file elsewhere.
std::optional<std::string> inside(const std::filesystem::path& file,
                                  const std::filesystem::path& folder) {
  const auto normal = file.lexically_normal().string();
  const auto base = folder.lexically_normal().string() + "/";
  if (normal.size() <= base.size() || !normal.starts_with(base)) return std::nullopt;
  return normal.substr(base.size());
}

bool ends_with_one_of(std::string_view name, std::span<const std::string_view> extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view extension) { return name.ends_with(extension); });
}

// Files whose read-back by a later pass TeX users rely on: a pass that creates one is
// repeated even when the log shows no lookup of it.
constexpr std::string_view kReadBackExtensions[] = {".aux", ".toc", ".lof", ".lot", ".out", ".bbl",
                                                    ".nav", ".snm", ".vrb", ".loa", ".lol", ".thm",
                                                    ".brf", ".ind", ".gls", ".nls"};

bool is_read_back(std::string_view name) { return ends_with_one_of(name, kReadBackExtensions); }

// Files TeX reads that hold no macro code: fonts, images, the format. And .aux files: the
// pass reads its own back at \end{document}, and its page-count line would count as a use.
constexpr std::string_view kNotMacroCode[] = {
    ".tfm", ".vf",  ".otf",  ".ttf", ".ttc", ".pfb", ".pfm", ".afm", ".enc",  ".map", ".fmt",
    ".png", ".jpg", ".jpeg", ".pdf", ".gz",  ".xdv", ".eps", ".cff", ".woff", ".aux"};

// Whether any macro file the pass read holds one of `needles`.
bool any_read_file_mentions(const FileTrace& trace, const std::vector<std::string_view>& needles) {
  return std::any_of(trace.read.begin(), trace.read.end(), [&](const std::filesystem::path& file) {
    return !ends_with_one_of(file.filename().string(), kNotMacroCode) &&
           file_contains(file, needles);
  });
}

// What makes the page count in an .aux matter: the kernel's last-page hook and the
// previous page total.
constexpr std::string_view kPageCountUses[] = {
    "abspage@last", "PreviousTotalPages", "shipout/lastpage", "AtEndDvi", "after@shipout@lastpage"};
// What makes list-file lines in an .aux matter when read at \begin{document}: a definition
// of \@writefile other than the kernel's, which ignores lists that are not open.
constexpr std::string_view kListLineUses[] = {
    "def\\@writefile",      "def \\@writefile",      "let\\@writefile",
    "let \\@writefile",     "command\\@writefile",   "command{\\@writefile",
    "command*\\@writefile", "command*{\\@writefile", "Npn \\@writefile"};

bool is_page_count_line(std::string_view line) {
  constexpr std::string_view prefix = "\\gdef \\@abspage@last{";
  if (!line.starts_with(prefix) || !line.ends_with("}")) return false;
  const auto digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// " Warning: " of LaTeX, a package or a class; the message after it, or nothing.
std::optional<std::string_view> warning_message(std::string_view line) {
  const auto at = line.find(" Warning: ");
  if (at == std::string_view::npos || at > 80) return std::nullopt;
  const auto who = line.substr(0, at);
  if (!who.starts_with("LaTeX") && !who.starts_with("Package ") && !who.starts_with("Class ")) {
    return std::nullopt;
  }
  return line.substr(at + 10);
}

bool asks_for_rerun(std::string_view message) {
  return message.find("Rerun") != std::string_view::npos ||
         message.find("rerun") != std::string_view::npos;
}

}  // namespace

std::optional<FileDigest> snapshot_digest(const std::filesystem::path& path) {
  Digester whole;
  Digester head;
  int head_lines = 0;
  const bool read = read_in_pieces(path, [&](std::string_view piece) {
    whole.add(piece);
    auto rest = piece;
    while (head_lines < kHeadLines && !rest.empty()) {
      const auto end = rest.find('\n');
      const auto part = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      head.add(part);
      rest.remove_prefix(part.size());
      head_lines += end != std::string_view::npos;
    }
  });
  if (!read) return std::nullopt;
  const Digest all = whole.finish();
  return FileDigest{all.size, all.hash, head.finish().hash};
}

Snapshot take_snapshot(const std::filesystem::path& folder, const std::set<std::string>& skip) {
  Snapshot snapshot;
  for (const auto& name : files_below(folder)) {
    if (skip.contains(name)) continue;
    if (auto digest = snapshot_digest(folder / name)) snapshot.emplace(name, *digest);
  }
  return snapshot;
}

FileTrace read_file_trace(const std::filesystem::path& fls, const std::filesystem::path& folder) {
  FileTrace trace;
  std::set<std::string> seen_read;
  std::filesystem::path pwd;
  for_each_line(fls, [&](std::string_view line, bool cut) {
    if (cut) return;
    const bool input = line.starts_with("INPUT ");
    const bool output = line.starts_with("OUTPUT ");
    if (line.starts_with("PWD ")) pwd = std::string(line.substr(4));
    if (!input && !output) return;
    std::filesystem::path file(std::string(line.substr(input ? 6 : 7)));
    if (file.is_relative()) file = pwd / file;
    file = file.lexically_normal();
    if (const auto name = inside(file, folder)) {
      if (!trace.read_first.contains(*name) && !trace.created.contains(*name)) {
        (input ? trace.read_first : trace.created).insert(*name);
      } else if (input && trace.created.contains(*name)) {
        trace.read_after_writing.insert(*name);
      }
    }
    if (input && seen_read.insert(file.string()).second) trace.read.push_back(std::move(file));
  });
  return trace;
}

LogEvidence read_log_evidence(const std::filesystem::path& log) {
  LogEvidence evidence;
  std::uint64_t number = 0;
  bool in_warning = false;
  for_each_line(log, [&](std::string_view line, bool /*cut*/) {
    ++number;
    if (const auto message = warning_message(line)) {
      in_warning = true;
      evidence.asks_rerun = evidence.asks_rerun || asks_for_rerun(*message);
      return;
    }
    // A warning goes on in lines that begin with the package's name in parentheses.
    if (in_warning && line.starts_with("(")) {
      const auto close = line.find(')');
      if (close != std::string_view::npos) {
        evidence.asks_rerun = evidence.asks_rerun || asks_for_rerun(line.substr(close + 1));
        return;
      }
    }
    in_warning = false;
    const auto text = trim_end(line);
    if (text.starts_with("No file ") && text.ends_with(".") && text.size() > 9) {
      evidence.not_found.emplace_back(std::string(text.substr(8, text.size() - 9)), number);
    } else if (!evidence.first_list_file && text.starts_with("\\tf@") &&
               text.find("=\\write") != std::string_view::npos) {
      evidence.first_list_file = number;
    }
  });
  return evidence;
}

namespace {

// Whether an .aux file that did not exist when the pass began cannot change anything when
// the next pass reads it: its lines are LaTeX's own bookkeeping ("\relax", the page count,
// lines for list files that are not open then) and nothing the pass read makes use of them.
bool aux_is_inert(const std::filesystem::path& aux, const PassEvidence& evidence,
                  std::uint64_t lookup_line) {
  bool inert = true;
  bool page_count = false;
  bool list_lines = false;
  const bool read = for_each_line(aux, [&](std::string_view line, bool cut) {
    const auto text = trim_end(line);
    if (cut) {
      inert = false;
    } else if (text.empty() || text == "\\relax") {
    } else if (is_page_count_line(text)) {
      page_count = true;
    } else if (text.starts_with("\\@writefile{")) {
      list_lines = true;
    } else {
      inert = false;
    }
  });
  if (!read || !inert) return false;
  // A list opened before the .aux was looked for would take the lines at \begin{document}.
  const auto& first_list = evidence.log.first_list_file;
  if (list_lines && first_list && *first_list < lookup_line) return false;
  std::vector<std::string_view> needles;
  if (page_count) {
    for (const auto needle : kPageCountUses) needles.push_back(needle);
  }
  if (list_lines) {
    for (const auto needle : kListLineUses) needles.push_back(needle);
  }
  return needles.empty() || !any_read_file_mentions(evidence.trace, needles);
}

}  // namespace

std::optional<RerunReason> rerun_reason(const PassEvidence& evidence) {
  const auto state = [](const Snapshot& snapshot, const std::string& name) {
    const auto it = snapshot.find(name);
    return it == snapshot.end() ? std::nullopt : std::optional<FileDigest>(it->second);
  };
  // Whether TeX, reading the file, finds what it found before.
  const auto reads_the_same = [&](const std::string& name) {
    const auto old = state(evidence.before, name);
    const auto now = state(evidence.after, name);
    if (!old || !now) return !old && !now;
    return name.ends_with(kRequestFile) ? old->head_hash == now->head_hash : *old == *now;
  };
  for (const auto& name : evidence.trace.read_first) {
    if (!reads_the_same(name)) return RerunReason{RerunReason::Kind::changed, name};
  }

  std::set<std::string> looked_for;
  for (const auto& [wanted, line] : evidence.log.not_found) {
    const auto name = std::filesystem::path(wanted).lexically_normal().string();
    looked_for.insert(name);
    if (evidence.before.contains(name)) continue;
    const auto now = state(evidence.after, name);
    // An empty file reads as the missing one did.
    if (!now || now->size == 0) continue;
    if (name.ends_with(".aux") && aux_is_inert(evidence.folder / name, evidence, line)) continue;
    return RerunReason{RerunReason::Kind::created, name};
  }

  // A file the pass wrote and did not read itself may be read by the next pass without a
  // trace in the log (\openin of a missing file leaves none): footnote numbers by page, say.
  // What the pass read back after writing it, the next pass finds the same.
  const auto unread_output = [&](const std::string& name, const FileDigest& digest) {
    return digest.size > 0 && evidence.trace.created.contains(name) &&
           !evidence.trace.read_after_writing.contains(name);
  };
  for (const auto& [name, digest] : evidence.after) {
    if (!evidence.before.contains(name) && !looked_for.contains(name) &&
        (is_read_back(name) || unread_output(name, digest))) {
      return RerunReason{RerunReason::Kind::created, name};
    }
  }

  // The same files give the same pass, whatever the log says.
  if (evidence.log.asks_rerun) {
    bool same = evidence.before.size() == evidence.after.size();
    for (const auto& [name, digest] : evidence.after) same = same && reads_the_same(name);
    if (!same) return RerunReason{RerunReason::Kind::log_request, evidence.log_name};
  }
  return std::nullopt;
}

#if PENDRAKE_TEST_BUILD
std::optional<RerunReason> reference_rerun_reason(const Snapshot& before, const Snapshot& after) {
  for (const auto& [name, digest] : after) {
    if (!is_read_back(name)) continue;
    const auto old = before.find(name);
    if (old == before.end()) return RerunReason{RerunReason::Kind::created, name};
    if (old->second != digest) return RerunReason{RerunReason::Kind::changed, name};
  }
  for (const auto& [name, digest] : before) {
    if (is_read_back(name) && !after.contains(name)) {
      return RerunReason{RerunReason::Kind::changed, name};
    }
  }
  return std::nullopt;
}
#endif

}  // namespace pendrake::tex
