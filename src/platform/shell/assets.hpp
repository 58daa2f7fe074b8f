// The shell's asset interface and the embedded, Brotli-packed asset index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrake::shell {

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view text;  // "'sha256-…'"
};

class Assets {
 public:
  virtual ~Assets() = default;
  virtual void prepare() {}
  // The file's unpacked bytes, or nothing for an unknown key or a broken stream.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> fetch(
      std::string_view key) const = 0;
  [[nodiscard]] virtual std::vector<std::string_view> list() const = 0;
  [[nodiscard]] virtual std::vector<CspHash> csp_hashes(std::string_view page_key) const = 0;
};

// One packed file as the build emits it.
struct PackedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

struct PageHashes {
  std::string_view page_key;
  std::span<const CspHash> hashes;
};

// The constant tables that the asset packer generates.
struct PackedAssetTable {
  std::span<const PackedAsset> assets;
  std::span<const CspHash> global_hashes;
  std::span<const PageHashes> page_hashes;
};

class EmbeddedAssets final : public Assets {
 public:
  explicit EmbeddedAssets(PackedAssetTable table) : m_table(table) {}
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override;
  [[nodiscard]] std::vector<std::string_view> list() const override;
  [[nodiscard]] std::vector<CspHash> csp_hashes(std::string_view page_key) const override;

 private:
  PackedAssetTable m_table;
};

// Decompresses one complete Brotli stream; the buffer starts at the packed size.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> packed);

// Serving a request path of the page: the key that is served and its content type.
struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// The request path turned into a key: one trailing "/" removed, percent-decoded (invalid
// UTF-8 replaced), "" -> "index.html", one leading "/" removed, then "/" + path.
std::string asset_key_for_path(std::string_view request_path);

// Content type by the file name's extension ("text/html", "text/javascript", …).
std::string content_type_for(std::string_view key);

// The key, then key + ".html", then key + "/index.html", then the page itself.
std::optional<ServedAsset> serve_asset(const Assets& assets, std::string_view request_path,
                                       std::string_view page_path = "index.html");

}  // namespace pendrake::shell
