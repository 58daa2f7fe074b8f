// The default application menu, as a Linux user expects it.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/glib/owners.hpp"

namespace pendrake::shell {

// Six submenus: the application's name, File, Edit, View, Window, Help.
glib::GRef<GMenu> build_default_menu(const std::string& app_name);

}  // namespace pendrake::shell
