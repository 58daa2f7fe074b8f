// Files a document wrote, read in pieces: what the program learns of them without holding
// them. A document can make any of them a gigabyte.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendrake::tex {

// Tells two versions of a file apart without a copy of either.
struct Digest {
  std::uint64_t size = 0;
  // XXH3-128: only a document's own files are told apart, nobody forges a collision.
  std::array<std::uint64_t, 2> hash{};

  friend bool operator==(const Digest&, const Digest&) = default;
};

// Digests bytes given piece by piece.
class Digester {
 public:
  Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  ~Digester();

  void add(std::string_view bytes);
  [[nodiscard]] Digest finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Hands the file's bytes to `piece` in order, a bounded piece at a time; false when the
// file is no regular file or cannot be read.
bool read_in_pieces(const std::filesystem::path& file,
                    const std::function<void(std::string_view)>& piece);

// The whole file's digest; nothing when it cannot be read.
[[nodiscard]] std::optional<Digest> digest_file(const std::filesystem::path& file);

// Whether the file holds one of `needles`; false also when it cannot be read.
[[nodiscard]] bool file_contains(const std::filesystem::path& file,
                                 const std::vector<std::string_view>& needles);

// The lines of a file that begin with one of `prefixes`.
struct ChosenLines {
  Digest digest;            // of those lines, each with its line feed
  std::vector<bool> found;  // for each prefix, whether a line began with it
};
[[nodiscard]] std::optional<ChosenLines> digest_lines_starting(
    const std::filesystem::path& file, const std::vector<std::string_view>& prefixes);

// What follows `prefix` on each line that begins with it, for lines of at most `longest`
// bytes; longer lines are passed over without being held.
[[nodiscard]] std::vector<std::string> line_rests(const std::filesystem::path& file,
                                                  std::string_view prefix, std::size_t longest);

}  // namespace pendrake::tex
