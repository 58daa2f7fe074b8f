// Time and peak memory of translate_handwriting for growing images, against a loopback server.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "base/text.hpp"
#include "environment.hpp"
#include "ocr/request_body.hpp"
#include "ocr/service.hpp"
#include "pki.hpp"
#include "test_server.hpp"

namespace {

using namespace pendrake::test;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main() {
  TempDir dir;
  TlsServer server(pki().cert("server"), pki().key("server"), [](const Recorded&, int) {
    return reply(200, "OK", R"({"content":[{"type":"text","text":"x^2"}]})");
  });
  std::printf("%10s %12s %14s %12s\n", "image MB", "body ms", "translate ms", "peak RSS MB");
  std::mt19937 random(1);
  for (const std::size_t mb : {1, 5, 10, 30}) {
    std::string bytes(mb << 20, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    const std::string path = dir.file("image.png");
    std::ofstream(path, std::ios::binary) << bytes;

    auto start = Clock::now();
    const auto body =
        pendrake_lib::ocr::recognition_body("image/png", pendrake::text::base64_encode(bytes));
    const double body_ms = ms_since(start);

    start = Clock::now();
    const auto result =
        pendrake_lib::ocr::detail::translate_handwriting(path, "k", local(server.url()));
    const double total_ms = ms_since(start);
    if (!result.success) std::printf("failed: %s\n", result.to_json().c_str());
    std::printf("%10zu %12.1f %14.1f %12ld\n", mb, body_ms, total_ms, peak_rss_mb());
  }
}
