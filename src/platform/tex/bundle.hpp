// The engine's configuration and its support bundle: the installed TeX Live tree.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "platform/tex/status.hpp"

namespace pendrake::tex {

// Name of the engine as the user sees it in messages.
inline constexpr const char* kEngineName = "xetex";

// Environment variable that moves the engine's cache folder.
inline constexpr const char* kCacheDirVariable = "PENDRAKE_CACHE_DIR";

// The programs and sources of one TeX Live installation, checked to be present.
struct Bundle {
  std::filesystem::path xetex;
  std::filesystem::path xdvipdfmx;
  std::filesystem::path bibtex;
  std::filesystem::path latex_ini;  // xelatex.ini, the format's source
  // Identifies the installation; keys the generated formats.
  std::string digest;
};

class Config {
 public:
  // The built-in configuration; reads no file.
  [[nodiscard]] static Config default_config() noexcept { return Config(); }

  // Opens the installed TeX Live tree. The tree is local, so `only_cached` changes nothing.
  [[nodiscard]] Result<Bundle, EngineError> default_bundle(bool only_cached) const;

  // <cache folder>/formats, created when missing.
  [[nodiscard]] Result<std::filesystem::path, EngineError> format_cache_path() const;

 private:
  Config() = default;
};

// $PENDRAKE_CACHE_DIR, else $XDG_CACHE_HOME/pendrake, else ~/.cache/pendrake.
[[nodiscard]] Result<std::filesystem::path, EngineError> cache_folder();

}  // namespace pendrake::tex
