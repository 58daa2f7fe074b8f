// Owners for the WebKitGTK types the shell holds (GObjects are glib::GRef).
#pragma once

#include <webkit/webkit.h>

#include "base/owner.hpp"

namespace pendrake::shell {

using UserScriptPtr = CPtr<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = CPtr<WebKitApplicationInfo, webkit_application_info_unref>;

}  // namespace pendrake::shell
