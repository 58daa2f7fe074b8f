// Time and peak memory of translate_handwriting for growing images, against a loopback server.
// Each call runs in a child process of its own, whose peak resident size is measured from the
// moment it starts the call: the figure is what the call itself held, also as a multiple of
// the image's size.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "environment.hpp"
#include "ocr/service.hpp"
#include "pki.hpp"
#include "test_server.hpp"

namespace {

using namespace pendrake::test;
using Clock = std::chrono::steady_clock;

// A line of /proc/self/status, in KiB.
long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Writes `mb` MiB of random bytes a piece at a time, so this process never holds them.
void write_image(const std::string& path, std::size_t mb) {
  std::mt19937 random(1);
  std::ofstream out(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  for (std::size_t i = 0; i < mb; ++i) {
    for (auto& b : piece) b = static_cast<char>(random());
    out << piece;
  }
}

struct Run {
  double ms = 0;
  double held_mib = 0;  // peak resident size during the call, above its start
  bool ok = false;
};

Run translate_in_child(const std::string& path, const std::string& url) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child != 0) {
    ::close(pipe_fds[1]);
    Run run;
    if (::read(pipe_fds[0], &run, sizeof run) != sizeof run) run = {};
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return run;
  }
  // Resets the peak to the present size ("5" clears the high-water mark).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long start_kib = status_kib("VmRSS");
  const pendrake_lib::ocr::ImageAccess any = [](const std::string& p) {
    return pendrake::Result<std::string>(p);
  };
  const auto start = Clock::now();
  const auto result = pendrake_lib::ocr::detail::translate_handwriting(path, "k", any, local(url));
  Run run{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          static_cast<double>(status_kib("VmHWM") - start_kib) / 1024, result.success};
  if (!result.success) std::printf("failed: %s\n", result.to_json().c_str());
  std::fflush(stdout);
  (void)!::write(pipe_fds[1], &run, sizeof run);
  ::_exit(0);
}

}  // namespace

int main() {
  TempDir dir;
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
    return reply(200, "OK", R"({"content":[{"type":"text","text":"x^2"}]})");
  });
  const std::string path = dir.file("image.png");
  write_image(path, 0);
  const Run empty = translate_in_child(path, server.url());
  std::printf("an empty image: %.1f ms, %.1f MiB\n", empty.ms, empty.held_mib);
  std::printf("%10s %14s %12s %16s %10s\n", "image MiB", "translate ms", "peak MiB",
              "above empty MiB", "x image");
  for (const std::size_t mb : {1, 5, 10, 30}) {
    write_image(path, mb);
    const Run run = translate_in_child(path, server.url());
    const double above = run.held_mib - empty.held_mib;
    std::printf("%10zu %14.1f %12.1f %16.1f %10.2f%s\n", mb, run.ms, run.held_mib, above,
                above / static_cast<double>(mb), run.ok ? "" : "  (failed)");
  }
}
