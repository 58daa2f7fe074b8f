// Commands named "plugin:<plug-in>|<command>" go to a plug-in; every other name is one of the
// application's own commands.
#pragma once

#include <string_view>

namespace pendrake {

inline constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace pendrake
