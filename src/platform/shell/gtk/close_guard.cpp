#include "platform/shell/gtk/close_guard.hpp"

#include <webkit/webkit.h>

#include <memory>
#include <optional>

#include "platform/shell/gtk/application_private.hpp"

namespace pendrake::shell {
namespace {

// While the page decides, the user may take as long as they like over its questions; its
// script thread stays idle meanwhile and answers a trivial evaluation at once. A page that
// leaves one unanswered this long is hung. A hung page must not keep the window open, but
// it may only be busy and hold unsaved text: the user decides whether to wait.
// Not WebKitWebView:is-web-process-responsive: over a hung page it turned FALSE 3 s after a
// Ctrl+W (a key sent to the page) but stayed TRUE 15 s after the title bar's close, even with
// a script call or evaluation outstanding; webkit_web_view_try_close closed it at once, unasked.
constexpr guint kCheckEveryMs = 1000;
constexpr gint64 kHungAfterUs = 3 * G_USEC_PER_SEC;

constexpr const char* kHungTitle = "Not Responding";
constexpr const char* kHungMessage = "Pendrake is not responding.";
constexpr const char* kHungDetail =
    "If you close it now, changes that have not been saved will be lost.";
constexpr const char* kWaitLabel = "Wait";
constexpr const char* kCloseAnywayLabel = "Close Anyway";
enum HungAnswer : int { kWait = 0, kCloseAnyway = 1 };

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
  ~State() {
    g_cancellable_cancel(cancellable.get());
    close_hung_question();
  }

  Application& application;
  glib::GRef<GCancellable> cancellable = glib::adopt(g_cancellable_new());
  bool agreed = false;
  std::optional<Leave> deciding;  // the page has been asked and has not answered yet
  TimerPtr watchdog;
  std::optional<gint64> ping_sent;     // monotonic time of the unanswered ping
  bool hung = false;                   // the page left a ping unanswered while deciding
  GtkWindow* hung_question = nullptr;  // weak: cleared by GObject when the dialog goes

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
      // Asking again while the page is hung is the user's way back to "Close Anyway".
      if (hung) ask_hung();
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
    hung = false;
    close_hung_question();
    if (agree) go(leave);
  }

  void ask_hung() {
    if (hung_question != nullptr || application.window == nullptr) return;
    GtkWidget* const dialog = gtk_message_dialog_new(
        application.window,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kHungMessage);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kHungDetail);
    gtk_window_set_title(GTK_WINDOW(dialog), kHungTitle);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kWaitLabel, kWait);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kCloseAnywayLabel, kCloseAnyway);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kWait);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_hung_answer), weak_self(),
        [](gpointer data, GClosure*) {
          const std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
        },
        static_cast<GConnectFlags>(0));
    hung_question = GTK_WINDOW(dialog);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&hung_question));
    gtk_window_present(hung_question);
  }

  void close_hung_question() {
    if (hung_question == nullptr) return;
    GtkWindow* const dialog = hung_question;
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&hung_question));
    hung_question = nullptr;
    gtk_window_destroy(dialog);
  }

  // Wait, Escape and the dialog's own close keep waiting for the page; only "Close Anyway" goes.
  static void on_hung_answer(GtkDialog*, int response, gpointer data) {
    const auto state = static_cast<Weak*>(data)->lock();
    if (!state) return;
    state->close_hung_question();
    if (response == kCloseAnyway && state->deciding) state->settle(true);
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
      // The page's own answer may still come and settle everything; until then, the user decides.
      state.ping_sent.reset();
      state.hung = true;
      state.ask_hung();
      state.watchdog.reset();  // its source is already being dispatched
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
