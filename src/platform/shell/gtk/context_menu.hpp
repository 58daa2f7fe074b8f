// The web view's context menu, without the items that navigate the page.
#pragma once

#include <webkit/webkit.h>

namespace pendrake::shell {

// Removes Back, Forward, Stop and Reload (Reload would throw the document away without
// asking) and the separators they leave at either end or side by side; editing items stay.
void strip_navigation_items(WebKitContextMenu* menu);

// Strips every context menu of `view` before it shows; a menu left empty is not shown.
void connect_context_menu(WebKitWebView* view);

}  // namespace pendrake::shell
