#include "platform/shell/gtk/close_guard.hpp"

#include <webkit/webkit.h>

#include <optional>

#include "platform/shell/gtk/application_private.hpp"

namespace pendrake::shell {
namespace {

// While the page decides, the user may take as long as they like over its questions; its
// script thread stays idle meanwhile and answers a trivial evaluation at once. A page that
// leaves one unanswered this long is hung, and a hung page must not keep the window open.
constexpr guint kCheckEveryMs = 1000;
constexpr gint64 kHungAfterUs = 3 * G_USEC_PER_SEC;

constexpr const char* kAskPage =
    "const ask = window.__pendrakeCloseRequested;\n"
    "return typeof ask !== 'function' || (await ask()) !== false;";

void destroy_source(GSource* source) noexcept {
  g_source_destroy(source);
  g_source_unref(source);
}
using TimerPtr = CPtr<GSource, destroy_source>;

bool cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

struct CloseGuard::State : std::enable_shared_from_this<CloseGuard::State> {
  explicit State(Application& owner) : application(owner) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { g_cancellable_cancel(cancellable.get()); }

  Application& application;
  glib::GRef<GCancellable> cancellable = glib::adopt(g_cancellable_new());
  bool agreed = false;
  std::optional<Leave> deciding;  // the page has been asked and has not answered yet
  TimerPtr watchdog;
  std::optional<gint64> ping_sent;  // monotonic time of the unanswered ping

  // Evaluation callbacks may come after the guard is gone: they hold it weakly.
  using Weak = std::weak_ptr<State>;
  static std::shared_ptr<State> take(gpointer data) {
    const std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    return weak->lock();
  }
  gpointer weak_self() { return std::make_unique<Weak>(weak_from_this()).release(); }

  void request(Leave leave) {
    if (agreed || application.view == nullptr) return go(leave);
    if (deciding) {
      if (leave == Leave::Quit) deciding = Leave::Quit;
      return;
    }
    deciding = leave;
    webkit_web_view_call_async_javascript_function(application.view, kAskPage, -1, nullptr, nullptr,
                                                   nullptr, cancellable.get(), on_answer,
                                                   weak_self());
    start_watchdog();
  }

  static void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    glib::GErrorPtr error;
    const glib::GRef<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, out_ptr(error)));
    const auto state = take(data);
    if (!state || cancelled(error.get()) || !state->deciding) return;
    // A failed call is a page that cannot decide: only its explicit refusal keeps the window.
    const bool refused =
        value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()) == FALSE;
    state->settle(!refused);
  }

  void settle(bool agree) {
    const Leave leave = *deciding;
    deciding.reset();
    watchdog.reset();
    ping_sent.reset();
    if (agree) go(leave);
  }

  void go(Leave leave) {
    agreed = true;
    if (leave == Leave::Quit) {
      g_application_quit(G_APPLICATION(application.app.get()));
    } else if (application.window != nullptr) {
      gtk_window_close(application.window);
    }
  }

  void start_watchdog() {
    watchdog.reset(g_timeout_source_new(kCheckEveryMs));
    g_source_set_callback(watchdog.get(), on_check, this, nullptr);
    g_source_attach(watchdog.get(), nullptr);
  }

  // Owned by the watchdog source, which goes with the state: `this` is alive here.
  static gboolean on_check(gpointer data) {
    auto& state = *static_cast<State*>(data);
    const gint64 now = g_get_monotonic_time();
    if (state.ping_sent && now - *state.ping_sent >= kHungAfterUs) {
      state.settle(true);  // resets the watchdog: its source is already being dispatched
      return G_SOURCE_REMOVE;
    }
    if (!state.ping_sent && state.application.view != nullptr) {
      state.ping_sent = now;
      webkit_web_view_evaluate_javascript(state.application.view, "0", -1, nullptr, nullptr,
                                          state.cancellable.get(), on_ping, state.weak_self());
    }
    return G_SOURCE_CONTINUE;
  }

  static void on_ping(GObject* view, GAsyncResult* result, gpointer data) {
    glib::GErrorPtr error;
    const glib::GRef<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, out_ptr(error)));
    if (const auto state = take(data)) state->ping_sent.reset();
  }
};

CloseGuard::CloseGuard(Application& application) : m_state(std::make_shared<State>(application)) {}

CloseGuard::~CloseGuard() = default;

void CloseGuard::request(Leave leave) { m_state->request(leave); }

bool CloseGuard::agreed() const { return m_state->agreed; }

}  // namespace pendrake::shell
