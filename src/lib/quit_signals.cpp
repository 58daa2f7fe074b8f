#include "lib/quit_signals.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <initializer_list>

#include "compile/lifecycle.hpp"

namespace pendrake_lib {
namespace {

// Runs on the main loop, not in the signal handler: any work is safe here.
gboolean on_quit_signal(gpointer) {
  compile::end_runs();
  if (GApplication* const app = g_application_get_default()) g_application_quit(app);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_signals() {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, on_quit_signal, nullptr);
  }
}

}  // namespace pendrake_lib
