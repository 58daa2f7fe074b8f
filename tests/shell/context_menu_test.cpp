#include "platform/shell/gtk/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pendrake::test {
namespace {

using pendrake::shell::strip_navigation_items;

constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

struct Menu {
  WebKitContextMenu* menu = webkit_context_menu_new();
  explicit Menu(const std::vector<WebKitContextMenuAction>& actions) {
    for (const auto action : actions) {
      webkit_context_menu_append(
          menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                     : webkit_context_menu_item_new_from_stock_action(action));
    }
  }
  ~Menu() { g_object_unref(menu); }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  std::vector<WebKitContextMenuAction> actions() const {
    std::vector<WebKitContextMenuAction> out;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
      out.push_back(
          webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
    }
    return out;
  }
};

TEST(ContextMenu, NavigationItemsGoEditingItemsStay) {
  using A = std::vector<WebKitContextMenuAction>;
  const std::pair<A, A> cases[] = {
      // What the view offers on the page's background.
      {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      // In a text field: editing items, then the navigation block after a separator.
      {{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      // Navigation first: no separator is left leading or doubled.
      {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_STOP, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {{WEBKIT_CONTEXT_MENU_ACTION_COPY}, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {{}, {}},
  };
  for (const auto& [offered, kept] : cases) {
    Menu menu(offered);
    strip_navigation_items(menu.menu);
    EXPECT_EQ(menu.actions(), kept) << "offered " << offered.size() << " items";
  }
}

}  // namespace
}  // namespace pendrake::test
