// The compiled-in configuration the shell runs the program under. Which fields of its records
// the program applies and which it only carries is said beside each record, in
// platform/shell/context.hpp.
#pragma once

#include "platform/shell/context.hpp"

namespace pendrake_lib::manifest {

pendrake::shell::Manifest build_manifest();
pendrake::shell::PackageInfo build_package_info();
pendrake::shell::PermissionTable build_permission_table();
pendrake::shell::Icon default_window_icon();

}  // namespace pendrake_lib::manifest
