// Feeds arbitrary "path" header values through the decoder of the file plug-in's writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shell/plugins/fs_io.hpp"
#include "platform/shell/plugins/fs_scope.hpp"

namespace {

std::string encode_uri_component(const std::string& text) {
  static const std::string kept = "-_.!~*'()";
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || kept.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string header(reinterpret_cast<const char*>(data), size);
  const auto decoded = pendrake::shell::percent_decode_path(header);
  if (!decoded) return 0;
  // A decoded path never carries a NUL, and encoding it the page's way decodes back to it.
  if (decoded->find('\0') != std::string::npos) std::abort();
  const auto again = pendrake::shell::percent_decode_path(encode_uri_component(*decoded));
  if (!again || *again != *decoded) std::abort();
  // Whatever it decodes to, the scope's canonical form is absolute and NUL-free.
  if (const auto clean = pendrake::shell::clean_absolute_path(*decoded)) {
    if (clean->empty() || clean->front() != '/' || clean->find("//") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
