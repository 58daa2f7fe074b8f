/*
 * Shows native file choosers and message boxes for the dialog plug-in, one at a time. handle()
 * parses a request and enqueues it on a shared State. show_next() starts the head of the queue
 * only while nothing is showing. Each dialog's response handler answers the caller, adds picked
 * paths to the file scope, destroys the dialog and calls finished(), which waits for an idle
 * moment before showing the next request. Callbacks hold only weak pointers to State, so once the
 * plug-in is destroyed they still answer their own request but start nothing further.
 */
#include "platform/shell/plugins/dialog_plugin.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <variant>

#include "platform/glib/owners.hpp"
#include "platform/shell/plugins/dialog_options.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

struct FileRequest {
  DialogKind kind;
  FileDialogOptions options;
};

// One queued request and the responder that must receive its answer; the variant chooses between a
// file dialog and a message box.
struct Request {
  std::variant<FileRequest, MessageOptions> what;
  Responder responder;
};

// The display form of a path that is not valid UTF-8, used in the rejection text.
std::string non_utf8_path_text(const char* path) {
  const glib::GCharsPtr shown(g_filename_display_name(path));
  return texts::non_utf8_path(shown.get());
}

}  // namespace

// Held in a shared_ptr so that signal handlers and idle callbacks can keep weak references and do
// nothing further after the plug-in is gone.
struct DialogPlugin::State : std::enable_shared_from_this<DialogPlugin::State> {
  std::shared_ptr<FsScope> scope;
  // Null until initialise() runs and again once the plug-in is destroyed; parent() then gives
  // dialogs no transient parent.
  PluginHost* host = nullptr;
  // First in, first out: requests wait here while a dialog is showing.
  std::deque<Request> queue;
  // Set by show_next() and cleared only by finished(), so at most one dialog is ever open.
  bool showing = false;
  // The dialog on screen; one at a time, all on the main thread.
  glib::GRef<GtkFileChooserNative> file_dialog;

  void enqueue(Request request) {
    queue.push_back(std::move(request));
    show_next();
  }

  void show_next() {
    // Returning here is what makes a request that arrives during a dialog wait for finished().
    if (showing || queue.empty()) return;
    Request request = std::move(queue.front());
    queue.pop_front();
    showing = true;
    if (auto* file = std::get_if<FileRequest>(&request.what)) {
      show_file(*file, std::move(request.responder));
    } else {
      show_message(std::get<MessageOptions>(request.what), std::move(request.responder));
    }
  }

  // Called once the dialog on screen has answered. The next one waits for an idle moment, so
  // that the closing dialog is fully gone before another appears; the closed dialog is
  // released then too, outside its own signal emission.
  void finished() {
    showing = false;
    struct Idle {
      std::weak_ptr<State> state;
      glib::GRef<GtkFileChooserNative> closing;
    };
    // The Idle takes over the file dialog reference; the destroy notify deletes the Idle after the
    // callback runs, and only then is the dialog released.
    auto idle = std::make_unique<Idle>(Idle{weak_from_this(), std::move(file_dialog)});
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          // If the plug-in has been destroyed, the lock fails and the queued requests are never
          // shown.
          if (auto state = static_cast<Idle*>(data)->state.lock()) state->show_next();
          return G_SOURCE_REMOVE;
        },
        idle.release(), [](gpointer data) { std::unique_ptr<Idle>(static_cast<Idle*>(data)); });
  }

  GtkWindow* parent() const { return host ? host->main_window() : nullptr; }

  struct FilePending {
    std::weak_ptr<State> state;
    std::shared_ptr<FsScope> scope;
    FileRequest request;
    Responder responder;
  };

  void show_file(const FileRequest& request, Responder responder) {
    const auto& options = request.options;
    // Save ignores `directory`; Open chooses folder selection or file selection from it.
    const GtkFileChooserAction action = request.kind == DialogKind::Save
                                            ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = dialog_title(request.kind, options);
    // file_dialog keeps the native dialog alive until finished() hands it to the idle callback.
    file_dialog =
        glib::adopt(gtk_file_chooser_native_new(title.c_str(), parent(), action, nullptr, nullptr));
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(file_dialog.get());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(file_dialog.get());
    gtk_native_dialog_set_modal(native, TRUE);
    if (request.kind == DialogKind::Open && options.multiple) {
      gtk_file_chooser_set_select_multiple(chooser, TRUE);
    }

    GtkFileFilter* first_filter = nullptr;
    for (const auto& filter : options.filters) {
      glib::GRef<GtkFileFilter> gtk_filter = glib::adopt(gtk_file_filter_new());
      gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
      const auto suffixes = filter_suffixes(filter);
      // A filter with no suffixes still needs a pattern, so it matches everything with "*".
      if (suffixes.empty()) gtk_file_filter_add_pattern(gtk_filter.get(), "*");
      for (const auto& suffix : suffixes)
        gtk_file_filter_add_suffix(gtk_filter.get(), suffix.c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter.get());
      if (!first_filter) first_filter = gtk_filter.get();
    }
    // The first filter in the request becomes the active one.
    if (first_filter) gtk_file_chooser_set_filter(chooser, first_filter);

    if (options.default_path && !options.default_path->empty()) {
      const auto& path = *options.default_path;
      // Whether the path is an existing folder decides how it is split; see split_default_path.
      const auto start = split_default_path(path, g_file_test(path.c_str(), G_FILE_TEST_IS_DIR));
      if (start.folder) {
        const auto folder = glib::adopt(g_file_new_for_path(start.folder->c_str()));
        gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
      }
      // Save pre-fills the name field; Open selects the file only when the path had a folder part
      // and the file exists.
      if (start.name && request.kind == DialogKind::Save) {
        gtk_file_chooser_set_current_name(chooser, start.name->c_str());
      } else if (start.name && start.folder && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        const auto file = glib::adopt(g_file_new_for_path(path.c_str()));
        gtk_file_chooser_set_file(chooser, file.get(), nullptr);
      }
    }

    // The request is copied into the pending record because the Request in show_next() goes away
    // when that call returns; the destroy notify frees the record when the handler is dropped.
    auto pending = std::make_unique<FilePending>(
        FilePending{weak_from_this(), scope, request, std::move(responder)});
    g_signal_connect_data(
        native, "response", G_CALLBACK(on_file_response), pending.release(),
        [](gpointer data, GClosure*) {
          std::unique_ptr<FilePending>(static_cast<FilePending*>(data));
        },
        GConnectFlags{});
    gtk_native_dialog_show(native);
  }

  static void on_file_response(GtkNativeDialog* native, int response, gpointer data) {
    auto* pending = static_cast<FilePending*>(data);
    const auto& options = pending->request.options;
    std::vector<std::string> paths;
    std::optional<std::string> failure;
    // Escape in the fallback dialog answers DELETE_EVENT, not CANCEL: anything else than
    // ACCEPT is a cancel.
    if (response == GTK_RESPONSE_ACCEPT) {
      const auto files = glib::adopt(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native)));
      const guint count = g_list_model_get_n_items(G_LIST_MODEL(files.get()));
      for (guint i = 0; i < count; ++i) {
        const auto file =
            glib::adopt(static_cast<GFile*>(g_list_model_get_item(G_LIST_MODEL(files.get()), i)));
        const glib::GCharsPtr path(g_file_get_path(file.get()));
        // One path that is not valid UTF-8 rejects the whole call, even when other files were
        // picked.
        if (!path) continue;  // not a local file: nothing the file plug-in could open
        if (!g_utf8_validate(path.get(), -1, nullptr)) {
          failure = non_utf8_path_text(path.get());
          break;
        }
        paths.emplace_back(path.get());
      }
    }
    if (failure) {
      pending->responder.reject_text(*failure);
    } else {
      // The scope grows before the answer leaves, so the page's next call finds the path.
      for (const auto& path : paths) {
        // Folders opened by an Open dialog are allowed as directories, recursively if requested;
        // saved paths and opened files are allowed one by one.
        if (options.directory && pending->request.kind == DialogKind::Open) {
          pending->scope->allow_directory(path, options.recursive);
        } else {
          pending->scope->allow_file(path);
        }
      }
      pending->responder.resolve(
          dialog_answer(paths, options.multiple && pending->request.kind == DialogKind::Open));
    }
    gtk_native_dialog_destroy(native);
    if (auto state = pending->state.lock()) state->finished();
  }

  struct MessagePending {
    std::weak_ptr<State> state;
    MessageOptions options;
    Responder responder;
  };

  void show_message(const MessageOptions& options, Responder responder) {
    // An unknown kind cannot reach this point, because parse_message_options refuses it; anything
    // other than error or warning shows as info.
    const GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                                : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                            : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", options.message.c_str());
    if (options.detail) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                               options.detail->c_str());
    }
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    // Each button answers its index; Escape and the window's close answer a negative response.
    const auto labels = message_buttons(options);
    GtkWidget* last = nullptr;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Each button's response id is its index, which message_answer maps back to the label.
      last = gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<int>(i));
    }
    // The last button is the default, and it gets the suggested style only when there is a choice
    // between buttons.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(labels.size()) - 1);
    if (labels.size() > 1) gtk_widget_add_css_class(last, "suggested-action");
    auto pending = std::make_unique<MessagePending>(
        MessagePending{weak_from_this(), options, std::move(responder)});
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_message_response), pending.release(),
        [](gpointer data, GClosure*) {
          std::unique_ptr<MessagePending>(static_cast<MessagePending*>(data));
        },
        GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
  }

  // Destroying the window may free `pending` through the handler's destroy notify, so the answer
  // is sent and the state locked before the window is destroyed.
  static void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<MessagePending*>(data);
    pending->responder.resolve(message_answer(pending->options, response));
    const auto state = pending->state.lock();
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (state) state->finished();
  }
};

DialogPlugin::DialogPlugin(std::shared_ptr<FsScope> scope) : m_state(std::make_shared<State>()) {
  m_state->scope = std::move(scope);
}

DialogPlugin::~DialogPlugin() {
  // Requests still queued at shutdown stay unanswered: nothing is left to receive them.
  m_state->host = nullptr;
}

void DialogPlugin::initialise(PluginHost& host) { m_state->host = &host; }

// A parse failure is rejected at once and never enters the queue; a valid request is enqueued with
// a copy of the call's responder.
void DialogPlugin::handle(std::string_view command, Invoke& call, const Caller&) {
  if (command == "open" || command == "save") {
    auto options = parse_file_dialog_options(call);
    if (!options) return call.responder.reject_text(options.error());
    const auto kind = command == "open" ? DialogKind::Open : DialogKind::Save;
    return m_state->enqueue(Request{FileRequest{kind, std::move(*options)}, call.responder});
  }
  if (command == "message") {
    auto options = parse_message_options(call);
    if (!options) return call.responder.reject_text(options.error());
    return m_state->enqueue(Request{std::move(*options), call.responder});
  }
  // Any other command name is rejected with an unsupported-command text.
  call.responder.reject_text(texts::unsupported(texts::Plugin::dialog, command));
}

}  // namespace pendrake::shell
