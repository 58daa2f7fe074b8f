// Feeds arbitrary pattern/text pairs through the wildcard matcher that the permission table,
// the file scope and the URL opener share.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shell/glob.hpp"

namespace {

// A pattern matching exactly `text`: every ASCII byte quoted. Bytes of multi-byte characters
// stay together, since the matcher reads whole characters.
std::string quoted(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first NUL separates the pattern from the text.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const auto pattern = input.substr(0, split);
  const auto text = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

  const bool matched = pendrake::shell::glob_match(pattern, text);
  if (matched && !pendrake::shell::glob_valid(pattern)) std::abort();
  if (!pendrake::shell::glob_match("*", text)) std::abort();
  if (!pendrake::shell::glob_match(quoted(text), text)) std::abort();
  // A leading "*" can only widen what a pattern matches.
  if (matched && !pendrake::shell::glob_match("*" + std::string(pattern), text)) std::abort();
  return 0;
}
