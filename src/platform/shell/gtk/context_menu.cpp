/*
 * Removes navigation items from WebKit context menus. connect_context_menu hooks each view's
 * context-menu signal. The handler strips the menu and returns TRUE when nothing is left, which
 * stops WebKit from showing it. Stripping walks the items once and drops navigation actions and
 * any separator that follows nothing kept or follows another separator; it then drops a trailing
 * separator.
 */
#include "platform/shell/gtk/context_menu.hpp"

#include <vector>

namespace pendrake::shell {
namespace {

bool navigates(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  strip_navigation_items(menu);
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void strip_navigation_items(WebKitContextMenu* menu) {
  // Collected first: the menu's list must not change while it is walked.
  std::vector<WebKitContextMenuItem*> removed;
  WebKitContextMenuItem* last_kept = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    // A null last_kept means nothing has been kept yet, so a leading separator is removed.
    const bool after_separator =
        last_kept == nullptr || webkit_context_menu_item_is_separator(last_kept);
    if (navigates(item) || (separator && after_separator)) {
      removed.push_back(item);
    } else {
      last_kept = item;
    }
  }
  // A separator can only be kept as last_kept when a real item came before it, so here it is one
  // dangling at the end.
  if (last_kept != nullptr && webkit_context_menu_item_is_separator(last_kept)) {
    removed.push_back(last_kept);
  }
  for (auto* item : removed) webkit_context_menu_remove(menu, item);
}

void connect_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pendrake::shell
