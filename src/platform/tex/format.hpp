// The generated "latex" format, cached per installation.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/status.hpp"

namespace pendrake::tex {

// Formats are built in "<formats>/.build-<pid>-XXXXXX" and renamed into place.
inline constexpr std::string_view kBuildFolderPrefix = ".build-";

// Removes the build folders that processes which no longer exist left in `formats`.
std::size_t remove_abandoned_build_folders(const std::filesystem::path& formats);

// Path of the format file for `bundle` in `formats`, generating it first when it is
// missing. Overlapping callers may both generate it; each renames a complete file into
// place, so no reader ever sees half of one.
[[nodiscard]] Result<std::filesystem::path, EngineError> ensure_format(
    const Bundle& bundle, const std::filesystem::path& formats, StatusSink& sink);

}  // namespace pendrake::tex
