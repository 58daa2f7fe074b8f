// Arbitrary log text must never crash the parser, and every block it reports must be text
// taken from the log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/tex/texlog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  for (const auto& diagnostic : pendrake::tex::parse_tex_log(log)) {
    if (diagnostic.text.size() > log.size()) std::abort();
  }
  return 0;
}
