/*
 * Reads the test hooks' launch arguments first, then runs the application, which never returns.
 */
#include "lib/run.hpp"
#include "platform/shell/gtk/test_hooks.hpp"

namespace pendrake {
[[noreturn]] void main() { pendrake_lib::run(); }
}  // namespace pendrake

int main(int argc, char** argv) {
  pendrake::shell::test_hooks::read_launch_arguments(argc, argv);
  pendrake::main();
}
