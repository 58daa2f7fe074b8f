#include "lib/run.hpp"

namespace pendrake {
[[noreturn]] void main() { pendrake_lib::run(); }
}  // namespace pendrake

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef PENDRAKE_TEST_BUILD
  pendrake_lib::testing::set_launch_arguments(argc, argv);
#endif
  pendrake::main();
}
