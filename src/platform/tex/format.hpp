// The generated "latex" format, cached per installation.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "platform/tex/bundle.hpp"
#include "platform/tex/status.hpp"

namespace pendrake::tex {

// Path of the format file for `bundle` in `formats`, generating it first when it is
// missing. Overlapping callers may both generate it; each renames a complete file into
// place, so no reader ever sees half of one.
[[nodiscard]] Result<std::filesystem::path, EngineError> ensure_format(
    const Bundle& bundle, const std::filesystem::path& formats, StatusSink& sink);

}  // namespace pendrake::tex
