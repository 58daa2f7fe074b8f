// The compiled-in configuration the shell runs the program under.
#pragma once

#include "platform/shell/context.hpp"

namespace pendrake_lib::manifest {

pendrake::shell::Manifest build_manifest();
pendrake::shell::PackageInfo build_package_info();
pendrake::shell::PermissionTable build_permission_table();
pendrake::shell::Icon default_window_icon();

}  // namespace pendrake_lib::manifest
