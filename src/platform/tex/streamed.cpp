/*
 * Reads files in 256 KiB pieces through `read_in_pieces`, and builds on it three ways to look at a
 * file without holding it whole. These are a streamed 128-bit XXH3 digest with a byte count, a
 * search for needles that may straddle two pieces, and a digest of only the lines that start with
 * given prefixes. `line_rests` also collects the rest of every short line that has a prefix. Each
 * of them treats a file that cannot be opened, is not regular, or fails to read as a failure.
 */
#include "platform/tex/streamed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/fd.hpp"

namespace pendrake::tex {

struct Digester::State {
  XXH3_state_t hash{};
  std::uint64_t size = 0;
};

Digester::Digester() : m_state(std::make_unique<State>()) { XXH3_128bits_reset(&m_state->hash); }
Digester::~Digester() = default;

void Digester::add(std::string_view bytes) {
  m_state->size += bytes.size();
  XXH3_128bits_update(&m_state->hash, bytes.data(), bytes.size());
}

Digest Digester::finish() {
  const XXH128_hash_t hash = XXH3_128bits_digest(&m_state->hash);
  // The digest pairs the total byte count with both halves of the hash, low half first.
  return {m_state->size, {hash.low64, hash.high64}};
}

bool read_in_pieces(const std::filesystem::path& file,
                    const std::function<void(std::string_view)>& piece) {
  // With `O_NOFOLLOW` a symlink fails to open. `O_NONBLOCK` keeps the open of a FIFO from waiting
  // for a writer, and `fstat` then rejects anything that is not a regular file.
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::array<char, 256 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error returns false even after some pieces were delivered, so callers must drop
    // partial results.
    if (n < 0) return false;
    if (n == 0) return true;
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

std::optional<Digest> digest_file(const std::filesystem::path& file) {
  Digester digester;
  if (!read_in_pieces(file, [&](std::string_view bytes) { digester.add(bytes); })) {
    return std::nullopt;
  }
  return digester.finish();
}

bool file_contains(const std::filesystem::path& file,
                   const std::vector<std::string_view>& needles) {
  std::size_t longest = 0;
  for (const auto needle : needles) longest = std::max(longest, needle.size());
  // An empty needle matches any readable file, even an empty one.
  bool found = std::any_of(needles.begin(), needles.end(),
                           [](std::string_view needle) { return needle.empty(); });
  std::string window;  // the end of what came before, where a match may begin
  const bool read = read_in_pieces(file, [&](std::string_view bytes) {
    // Once a match is found, later pieces are ignored, but the file is still read to its end.
    if (found) return;
    window.append(bytes);
    found = std::any_of(needles.begin(), needles.end(), [&](std::string_view needle) {
      return window.find(needle) != std::string::npos;
    });
    // Only the last longest-1 bytes are kept, since a match beginning earlier would already be
    // complete. With longest 5 and a 10-byte window, 6 bytes go and 4 stay.
    window.erase(0, window.size() - std::min(window.size(), longest - 1));
  });
  return read && found;
}

std::optional<ChosenLines> digest_lines_starting(const std::filesystem::path& file,
                                                 const std::vector<std::string_view>& prefixes) {
  std::size_t longest = 0;
  for (const auto prefix : prefixes) longest = std::max(longest, prefix.size());
  ChosenLines chosen;
  chosen.found.assign(prefixes.size(), false);
  Digester digester;
  // A line is decided once its start is as long as the longest prefix (or it ends); only a
  // chosen line's bytes go on to the digest, so a long line is never held.
  enum class Line { deciding, chosen, skipped } state = Line::deciding;
  std::string start;
  const auto decide = [&](bool line_ended) {
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      // Every prefix is tested, so one line can set several `found` flags.
      if (start.starts_with(prefixes[i])) {
        chosen.found[i] = true;
        state = Line::chosen;
      }
    }
    if (state == Line::chosen) {
      digester.add(start);
    } else if (!line_ended) {
      state = Line::skipped;
    }
    start.clear();
  };
  const bool read = read_in_pieces(file, [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view part = bytes.substr(0, end);
      if (state == Line::deciding) {
        // Bytes are taken only until `start` reaches the longest length. With longest 8, 3 bytes
        // held and a 20-byte part, 5 are taken; if the line is chosen, the other 15 go to the
        // digest.
        const std::size_t take = std::min(part.size(), longest - start.size());
        start.append(part.substr(0, take));
        if (start.size() == longest) decide(false);
        if (state == Line::chosen) digester.add(part.substr(take));
      } else if (state == Line::chosen) {
        digester.add(part);
      }
      // With no line feed in this piece, the line and its state carry on into the next piece.
      if (end == std::string_view::npos) return;
      if (state == Line::deciding) decide(true);
      // Each chosen line ends with "\n" in the digest, so "abc\n" and "abc" at the end of a file
      // digest alike.
      if (state == Line::chosen) digester.add("\n");
      state = Line::deciding;
      bytes.remove_prefix(end + 1);
    }
  });
  if (!read) return std::nullopt;
  // A last line without its line feed.
  if (state == Line::deciding && !start.empty()) decide(true);
  if (state == Line::chosen) digester.add("\n");
  chosen.digest = digester.finish();
  return chosen;
}

std::vector<std::string> line_rests(const std::filesystem::path& file, std::string_view prefix,
                                    std::size_t longest) {
  std::vector<std::string> rests;
  std::string line;
  bool too_long = false;
  const auto line_ended = [&] {
    if (!too_long && line.starts_with(prefix)) rests.push_back(line.substr(prefix.size()));
    line.clear();
    too_long = false;
  };
  const bool read = read_in_pieces(file, [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view part = bytes.substr(0, end);
      if (!too_long) {
        // A line longer than `longest`, prefix included, is dropped and none of its further bytes
        // are stored.
        too_long = line.size() + part.size() > longest;
        if (!too_long) line.append(part);
      }
      if (end == std::string_view::npos) return;
      line_ended();
      bytes.remove_prefix(end + 1);
    }
  });
  if (read && !line.empty()) line_ended();
  // A failed read gives an empty list, the same as a file with no matching lines.
  return read ? rests : std::vector<std::string>{};
}

}  // namespace pendrake::tex
