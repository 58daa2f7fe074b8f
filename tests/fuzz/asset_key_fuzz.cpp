// Any request path turns into a key: valid UTF-8, starting with "/", and stable once normalised
// as far as the rules allow; serving it never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shell/assets.hpp"

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

class NoAssets final : public pendrake::shell::Assets {
 public:
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view) const override {
    return std::nullopt;
  }
  std::vector<std::string_view> list() const override { return {}; }
  std::vector<pendrake::shell::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string key = pendrake::shell::asset_key_for_path(path);
  if (key.empty() || key.front() != '/' || !valid_utf8(key)) std::abort();
  // Percent signs are the only thing that could decode again, so a key without one is a fixed
  // point once its trailing slash is gone.
  if (key.find('%') == std::string::npos && key.back() != '/' &&
      pendrake::shell::asset_key_for_path(key) != key) {
    std::abort();
  }
  (void)pendrake::shell::content_type_for(key);
  if (pendrake::shell::serve_asset(NoAssets{}, path).has_value()) std::abort();
  return 0;
}
