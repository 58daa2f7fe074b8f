// How the process ends when the system or the terminal asks it to.
#pragma once

namespace pendrake_lib {

// From now on SIGTERM, SIGINT and SIGHUP, taken on the default GLib main context, end every
// run in progress and then quit the application, as closing the window does.
void quit_on_signals();

}  // namespace pendrake_lib
