/*
 * Unlocks one Secret Service object by calling Unlock on the service proxy directly. When the
 * service answers with a prompt path, it either dismisses the prompt (prompts not allowed) or
 * calls Prompt and waits for its Completed signal. The wait runs on a PrivateContext that is
 * pushed as thread default, so the signal subscription, name watch and timeout source made in
 * run_prompt dispatch there, and only run_prompt's loop iterates it. PromptWait is the state the
 * three callbacks share. The loop ends at the first of three events: completion, the service
 * leaving the bus, or prompt_timeout.
 */
#include "platform/secret/unlock.hpp"

#include <cstring>
#include <string>

#include "platform/secret/errors.hpp"
#include "platform/secret/owners.hpp"

namespace pendrake::secret::detail {
namespace {

constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

using glib::GVariantPtr;

// The calls made here directly carry their own time limit.
int timeout_msec(const Options& options) { return static_cast<int>(options.call_timeout.count()); }

// Walks an "ao" array and compares each path with strcmp. Used both for the Unlock reply's list of
// unlocked paths and for the prompt's result.
bool contains(GVariant* paths, const char* object_path) {
  GVariantIter iter;
  const gchar* path = nullptr;
  g_variant_iter_init(&iter, paths);
  while (g_variant_iter_next(&iter, "&o", &path)) {
    if (std::strcmp(path, object_path) == 0) {
      return true;
    }
  }
  return false;
}

// Signals, name watches and timeouts are dispatched on this private context,
// which only this call iterates.
class PrivateContext {
 public:
  // Pushing here is why run_prompt must build the context before the subscription and the watch:
  // they dispatch on whatever context is thread default when they are created.
  PrivateContext() : m_context(g_main_context_new()) {
    g_main_context_push_thread_default(m_context.get());
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;
  // Drains ready dispatches without blocking, then pops. In run_prompt the PromptWait is declared
  // before the context, so it is still alive during the drain, and the members declared after the
  // context are already destroyed.
  ~PrivateContext() {
    while (g_main_context_iteration(m_context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(m_context.get());
  }
  [[nodiscard]] GMainContext* get() const { return m_context.get(); }

 private:
  const glib::GMainContextPtr m_context;
};

// Each flag only goes from false to true; the loop in run_prompt reads them after every dispatch.
struct PromptWait {
  bool completed = false;
  bool dismissed = false;
  bool vanished = false;
  bool timed_out = false;
  GVariantPtr result;
};

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
  auto* const wait = static_cast<PromptWait*>(data);
  // Only the first Completed of the expected (bv) shape is taken; a repeat, or a signal of another
  // shape, is ignored.
  if (wait->completed || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
    return;
  }
  gboolean dismissed = FALSE;
  GVariant* result = nullptr;
  // The "v" is unboxed into a new reference, which result takes over.
  g_variant_get(parameters, "(bv)", &dismissed, &result);
  wait->result.reset(result);
  wait->dismissed = dismissed;
  wait->completed = true;
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<PromptWait*>(data)->vanished = true;
}

// Returning G_SOURCE_REMOVE makes it fire at most once.
gboolean on_timeout(gpointer data) {
  static_cast<PromptWait*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

class SignalSubscription {
 public:
  // Matches Completed only from this owner on this prompt path, so signals from other prompts
  // never mark this wait done.
  SignalSubscription(GDBusConnection* bus, const char* owner, const char* prompt_path,
                     PromptWait* wait)
      : m_bus(bus),
        m_id(g_dbus_connection_signal_subscribe(bus, owner, kPromptInterface, "Completed",
                                                prompt_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                on_completed, wait, nullptr)) {}
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;
  ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(m_bus, m_id); }

 private:
  GDBusConnection* m_bus;
  guint m_id;
};

class NameWatch {
 public:
  // Watching the unique owner name turns a service that exits mid-prompt into vanished rather than
  // an endless wait.
  NameWatch(GDBusConnection* bus, const char* owner, PromptWait* wait)
      : m_id(g_bus_watch_name_on_connection(bus, owner, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                            on_vanished, wait, nullptr)) {}
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;
  ~NameWatch() { g_bus_unwatch_name(m_id); }

 private:
  guint m_id;
};

class TimeoutSource {
 public:
  // Unlike the subscription and the watch, this source is attached to the given context
  // explicitly.
  TimeoutSource(GMainContext* context, std::chrono::milliseconds limit, PromptWait* wait)
      : m_source(g_timeout_source_new(static_cast<guint>(limit.count()))) {
    g_source_set_callback(m_source.get(), on_timeout, wait, nullptr);
    g_source_attach(m_source.get(), context);
  }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;
  ~TimeoutSource() { g_source_destroy(m_source.get()); }

 private:
  const glib::GSourcePtr m_source;
};

// Withdraws a prompt that was never shown; nothing waits for the answer.
void dismiss(GDBusConnection* bus, const char* owner, const char* prompt_path) {
  // No reply callback and no cancellable, so nothing here waits on the service.
  g_dbus_connection_call(bus, owner, prompt_path, kPromptInterface, "Dismiss", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

// The context, subscription and watch exist before Prompt is called, so an answer sent right after
// the call is not missed. The prompt timer starts only once Prompt has returned.
Result<bool> run_prompt(GDBusConnection* bus, const char* owner, const std::string& prompt_path,
                        const char* object_path, const Options& options) {
  PromptWait wait;
  const PrivateContext context;
  const SignalSubscription completed(bus, owner, prompt_path.c_str(), &wait);
  const NameWatch watch(bus, owner, &wait);
  {
    glib::GErrorPtr error;
    // Prompt takes a window id; the empty string passes none. This call is bounded by
    // call_timeout, separate from prompt_timeout.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus, owner, prompt_path.c_str(), kPromptInterface, "Prompt", g_variant_new("(s)", ""),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_msec(options), nullptr, out_ptr(error)));
    if (!reply) {
      return pendrake::Err{from_call_error(error.get(), options.call_timeout)};
    }
  }
  const TimeoutSource timeout(context.get(), options.prompt_timeout, &wait);
  // Blocks in each iteration. The callbacks only set flags, so the condition is checked again
  // after every dispatch.
  while (!wait.completed && !wait.vanished && !wait.timed_out) {
    g_main_context_iteration(context.get(), TRUE);
  }
  if (wait.completed) {
    // True only when the prompt was not dismissed and its result is an object path array
    // containing object_path. Any other completion returns false.
    return !wait.dismissed && wait.result &&
           g_variant_is_of_type(wait.result.get(), G_VARIANT_TYPE("ao")) &&
           contains(wait.result.get(), object_path);
  }
  if (wait.vanished) {
    return pendrake::Err{service_vanished()};
  }
  // The prompt is left up, not dismissed: gnome-keyring 42 aborts on a Dismiss
  // while its unlock prompt is showing. An answer given later still unlocks.
  return pendrake::Err{prompt_unanswered(options.prompt_timeout)};
}

}  // namespace

// Unlock returns the paths unlocked at once, plus a prompt path. A prompt path of "/" means no
// prompt is needed, and the answer is just whether object_path is in that list.
Result<bool> unlock(SecretService* service, const char* object_path, const Options& options) {
  GDBusProxy* const proxy = G_DBUS_PROXY(service);
  GVariantPtr reply;
  {
    const gchar* const paths[] = {object_path, nullptr};
    glib::GErrorPtr error;
    reply.reset(g_dbus_proxy_call_sync(
        proxy, "Unlock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_msec(options), nullptr, out_ptr(error)));
    if (!reply) {
      return pendrake::Err{from_call_error(error.get(), options.call_timeout)};
    }
  }
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(aoo)"))) {
    return pendrake::Err{unexpected_reply("Unlock")};
  }
  const GVariantPtr unlocked(g_variant_get_child_value(reply.get(), 0));
  const gchar* prompt_path = nullptr;
  g_variant_get_child(reply.get(), 1, "&o", &prompt_path);
  if (std::strcmp(prompt_path, "/") == 0) {
    return contains(unlocked.get(), object_path);
  }
  GDBusConnection* const bus = g_dbus_proxy_get_connection(proxy);
  // The prompt calls and the name watch target the unique owner, not the well-known name. A null
  // owner means the service has already left the bus.
  const glib::GCharsPtr owner_raw(g_dbus_proxy_get_name_owner(proxy));
  if (owner_raw == nullptr) {
    return pendrake::Err{service_vanished()};
  }
  const std::string owner(owner_raw.get());
  // With prompts off, the prompt is withdrawn and the object is reported as still locked rather
  // than as an error.
  if (!options.allow_prompts) {
    dismiss(bus, owner.c_str(), prompt_path);
    return false;
  }
  return run_prompt(bus, owner.c_str(), prompt_path, object_path, options);
}

}  // namespace pendrake::secret::detail
