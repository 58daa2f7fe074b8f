// Asks the page before the window closes or the application quits, so that it can settle
// unsaved work with the user first.
#pragma once

#include <memory>

namespace pendrake::shell {

struct Application;

enum class Leave { CloseWindow, Quit };

class CloseGuard {
 public:
  explicit CloseGuard(Application& application);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // Asks the page's `window.__pendrakeCloseRequested()` and leaves once it agrees: anything but
  // an answer of false agrees, as do a page without the hook and a failed call. A page that
  // stops answering is reported to the user, who may wait or close anyway. A request while the
  // page is still deciding joins it (and shows that report again); a quit wins.
  void request(Leave leave);

  // Whether the page has agreed; the window's close then goes ahead without asking again.
  [[nodiscard]] bool agreed() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace pendrake::shell
