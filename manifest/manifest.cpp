#include "manifest/manifest.hpp"

#include <stdexcept>

#include "default_icon.hpp"

namespace pendrake_lib::manifest {

using namespace pendrake::shell;

namespace {
constexpr const char* kProductName = "pendrake";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kIdentifier = "org.pendrake.pendrake";
constexpr const char* kDevServer = "http://localhost:1421/";
constexpr const char* kDescription =
    "A LaTeX editor with handwriting-to-LaTeX via Anthropic Vision";
}  // namespace

Manifest build_manifest() {
  Manifest manifest;
  manifest.product_name = kProductName;
  manifest.version = kVersion;
  manifest.identifier = kIdentifier;

  WindowConfig window;  // every other key keeps its standard value
  window.label = "main";
  window.url = "index.html";
  window.title = "Pendrake";
  window.width = 1400.0;
  window.height = 900.0;
  window.min_width = 900.0;
  window.min_height = 600.0;
  manifest.windows.push_back(window);

  // The development server, the dist folder and the icon list are part of the configuration
  // but read by nothing at run time: the page and the window icon are packed into the program.
  const auto dev_url = parse_url(kDevServer);
  if (!dev_url) throw std::runtime_error("the development server address does not parse");
  manifest.dev_url = *dev_url;
  manifest.frontend_dist = "../dist";
  manifest.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  return manifest;
}

PackageInfo build_package_info() {
  const auto version = parse_semver(kVersion);
  if (!version) throw std::runtime_error("the version does not parse");
  // The last field, the package's build name, is kept for completeness; nothing reads it.
  return PackageInfo{kProductName, *version, kDescription, kProductName};
}

Icon default_window_icon() {
  return Icon{std::span<const std::uint8_t>(pendrake_default_icon_rgba, 32 * 32 * 4), 32, 32};
}

}  // namespace pendrake_lib::manifest
