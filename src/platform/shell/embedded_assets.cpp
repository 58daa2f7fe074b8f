// The packed front-end files: exact-match lookup, Brotli decoding and request-path keys.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/shell/assets.hpp"

#include "base/ascii.hpp"
#include "base/owner.hpp"
#include "base/text.hpp"
#include "platform/shell/percent.hpp"

namespace pendrake::shell {
namespace {

using Decoder = CPtr<BrotliDecoderState, BrotliDecoderDestroyInstance>;

struct TypeByExtension {
  std::string_view extension;
  std::string_view content_type;
};

// Extensions are matched case-insensitively in table order, so "PNG" finds "image/png".
constexpr std::array kContentTypes{
    TypeByExtension{"html", "text/html"},        TypeByExtension{"htm", "text/html"},
    TypeByExtension{"js", "text/javascript"},    TypeByExtension{"mjs", "text/javascript"},
    TypeByExtension{"css", "text/css"},          TypeByExtension{"svg", "image/svg+xml"},
    TypeByExtension{"png", "image/png"},         TypeByExtension{"jpg", "image/jpeg"},
    TypeByExtension{"jpeg", "image/jpeg"},       TypeByExtension{"gif", "image/gif"},
    TypeByExtension{"webp", "image/webp"},       TypeByExtension{"ico", "image/vnd.microsoft.icon"},
    TypeByExtension{"json", "application/json"}, TypeByExtension{"map", "application/json"},
    TypeByExtension{"wasm", "application/wasm"}, TypeByExtension{"woff", "font/woff"},
    TypeByExtension{"woff2", "font/woff2"},      TypeByExtension{"ttf", "font/ttf"},
    TypeByExtension{"otf", "font/otf"},          TypeByExtension{"txt", "text/plain"},
};

constexpr std::string_view kUnknownContentType = "application/octet-stream";

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> packed) {
  const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // One window-sized ring buffer instead of one regrown step by step: the regrowth churns the
  // heap so much that glibc hands the pages back after every request, and the page faults
  // cost several times the decoding (about 15 ms against 3.4 ms for the worker).
  BrotliDecoderSetParameter(decoder.get(), BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION,
                            1);

  // The decoder hands out its own output and we append it, so growth never zero-fills.
  std::vector<std::uint8_t> out;
  // The packed size is only a first guess; the output grows by doubling whenever a chunk does not
  // fit.
  out.reserve(packed.size());
  std::size_t available_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  for (;;) {
    // With no output buffer, the decoder keeps its output internally and the inner loop drains it
    // through BrotliDecoderTakeOutput until it returns zero bytes.
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    for (;;) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      if (size == 0) break;
      if (out.capacity() - out.size() < size) {
        // Doubling keeps the appends amortised; the max covers a chunk larger than the current
        // capacity.
        out.reserve(std::max(out.capacity() * 2, out.size() + size));
      }
      out.insert(out.end(), chunk, chunk + size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder stopped only because its output was full, and that output has just been
        // drained, so it is called again with the remaining input.
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One complete stream and nothing after it.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::fetch(std::string_view key) const {
  // A linear scan with exact key match, where the first of any duplicate keys wins.
  const auto entry = std::find_if(m_table.assets.begin(), m_table.assets.end(),
                                  [key](const PackedAsset& a) { return a.key == key; });
  if (entry == m_table.assets.end()) return std::nullopt;
  // A corrupt stream yields nothing, just like an unknown key.
  return brotli_decompress(entry->brotli);
}

std::vector<std::string_view> EmbeddedAssets::list() const {
  std::vector<std::string_view> keys;
  keys.reserve(m_table.assets.size());
  for (const PackedAsset& a : m_table.assets) keys.push_back(a.key);
  return keys;
}

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view page_key) const {
  // Global hashes come first, then the hashes of every table entry whose page key matches, so
  // repeated entries add their hashes twice.
  std::vector<CspHash> hashes(m_table.global_hashes.begin(), m_table.global_hashes.end());
  for (const PageHashes& page : m_table.page_hashes) {
    if (page.page_key == page_key)
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

std::string asset_key_for_path(std::string_view request_path) {
  // Only one slash goes: "/docs/" becomes "/docs", while "/docs//" becomes "/docs/".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = pendrake::text::replace_invalid_utf8(percent_decode_lenient(request_path));
  // Both "" and "/" end here, giving "/index.html".
  if (path.empty()) path = "index.html";
  std::string_view rest = path;
  // Exactly one leading slash is stripped before one is added, so "a" and "/a" both give "/a",
  // while "//a" stays "//a".
  if (rest.front() == '/') rest.remove_prefix(1);
  std::string key;
  key.reserve(rest.size() + 1);
  key.push_back('/');
  key.append(rest);
  return key;
}

std::string content_type_for(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  // The extension comes from the last path segment only, so "/v1.2/readme" has none and gets the
  // fallback type; "x.tar.gz" yields "gz", which is not in the table.
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(kUnknownContentType);
  const std::string_view extension = name.substr(dot + 1);
  for (const TypeByExtension& t : kContentTypes) {
    if (ascii::equals_ignoring_case(t.extension, extension)) return std::string(t.content_type);
  }
  return std::string(kUnknownContentType);
}

std::optional<ServedAsset> serve_asset(const Assets& assets, std::string_view request_path,
                                       std::string_view page_path) {
  const std::string key = asset_key_for_path(request_path);
  // Candidates are tried in order: "/about" tries "/about", "/about.html" and "/about/index.html",
  // and the type comes from whichever one matched.
  for (std::string candidate : {key, key + ".html", key + "/index.html"}) {
    if (auto bytes = assets.fetch(candidate)) {
      std::string type = content_type_for(candidate);
      return ServedAsset{std::move(candidate), std::move(*bytes), std::move(type)};
    }
  }
  // Any path that matches no candidate is answered with the page itself, under the page's own key
  // and content type.
  std::string page_key = asset_key_for_path(page_path);
  if (auto bytes = assets.fetch(page_key)) {
    std::string type = content_type_for(page_key);
    return ServedAsset{std::move(page_key), std::move(*bytes), std::move(type)};
  }
  // Nothing is returned only when the page itself is missing or fails to decode.
  return std::nullopt;
}

}  // namespace pendrake::shell
