// What only the drivable test build does: WebKitWebDriver control, a page script of the
// test's own, a log of the calls, failure on request. Release builds get the no-ops below,
// so none of it is in them.
#pragma once

#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace pendrake::shell {
struct Application;
}

namespace pendrake::shell::test_hooks {

#if PENDRAKE_TEST_BUILD

// Reads "--automation" from the launch arguments.
void read_launch_arguments(int argc, char** argv);
[[nodiscard]] bool automation_requested();

// Lets WebKitWebDriver start sessions that drive the application's view.
void allow_automation(Application& application);

// Adds the script in PENDRAKE_TEST_PAGE_SCRIPT, if any, to every page at document end, for
// tests that run without the driver.
void add_page_script(WebKitUserContentManager* manager);

// PENDRAKE_TEST_FAIL_CONTEXT: building the application context fails.
[[nodiscard]] bool context_should_fail();

// Around the dispatch of each call: PENDRAKE_TEST_LOG_CALLS prints "call <name>";
// PENDRAKE_BENCH_FIRST_CALL ends the process once "bench_first_call" is dispatched.
void call_arrived(std::string_view name);
void call_dispatched();

#else

inline void read_launch_arguments(int, char**) {}
[[nodiscard]] inline bool automation_requested() { return false; }
inline void allow_automation(Application&) {}
inline void add_page_script(WebKitUserContentManager*) {}
[[nodiscard]] inline bool context_should_fail() { return false; }
inline void call_arrived(std::string_view) {}
inline void call_dispatched() {}

#endif

}  // namespace pendrake::shell::test_hooks
