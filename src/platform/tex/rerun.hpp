// Whether one more TeX pass can change the result. TeX is deterministic: a pass given the
// same files as the one before gives the same output. So a pass is repeated only when a file
// it read before writing it now differs, when a file it looked for and did not find now
// exists with content that the next pass would act on, or when the log asks for a rerun
// and something in the run folder changed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pendrake::tex {

// A file's size and digests of its bytes and of its first three lines, computed while
// reading it in pieces.
struct FileDigest {
  std::uint64_t size = 0;
  std::array<std::uint64_t, 2> hash{};
  std::array<std::uint64_t, 2> head_hash{};
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

[[nodiscard]] std::optional<FileDigest> snapshot_digest(const std::filesystem::path& path);

// The run folder's files by relative name.
using Snapshot = std::map<std::string, FileDigest>;

// Every regular file below `folder` except those named in `skip` (what each pass writes
// anew: its log, its XDV, its recording of files).
[[nodiscard]] Snapshot take_snapshot(const std::filesystem::path& folder,
                                     const std::set<std::string>& skip);

// What the pass read and wrote, from TeX's recording of the files it opened (-recorder).
struct FileTrace {
  std::set<std::string> read_first;  // run-folder files it read before writing them (relative)
  std::set<std::string> created;     // run-folder files it wrote before any read (relative)
  std::set<std::string> read_after_writing;  // ... of those, the ones it read back itself
  std::vector<std::filesystem::path> read;   // every file it read, absolute, in order
};

[[nodiscard]] FileTrace read_file_trace(const std::filesystem::path& fls,
                                        const std::filesystem::path& folder);

// What the pass's log says about the files it did not find and about rerunning.
struct LogEvidence {
  // "No file <name>." in the order LaTeX looked: name and the line it was on.
  std::vector<std::pair<std::string, std::uint64_t>> not_found;
  // Line of the first list file (\tf@toc and the like) opened, if any.
  std::optional<std::uint64_t> first_list_file;
  bool asks_rerun = false;  // a warning of LaTeX or a package says to rerun
};

[[nodiscard]] LogEvidence read_log_evidence(const std::filesystem::path& log);

struct RerunReason {
  enum class Kind { changed, created, log_request };
  Kind kind;
  std::string file;  // relative to the run folder; for log_request the log's name
};

struct PassEvidence {
  const std::filesystem::path& folder;
  const Snapshot& before;  // the run folder when the pass began
  const Snapshot& after;   // ... after it and the bibliography programs
  const FileTrace& trace;
  const LogEvidence& log;
  std::string log_name;  // e.g. "texput.log"
};

[[nodiscard]] std::optional<RerunReason> rerun_reason(const PassEvidence& evidence);

#if PENDRAKE_TEST_BUILD
// The rule rerun_reason is checked against: rerun while any file of the kinds TeX users
// expect to be read back (.aux, .toc, .bbl ...) was created, changed or removed by the pass.
[[nodiscard]] std::optional<RerunReason> reference_rerun_reason(const Snapshot& before,
                                                                const Snapshot& after);
#endif

}  // namespace pendrake::tex
