// How long one fetch of the PDF worker (the largest packed file) takes: it is decompressed
// afresh on every request. Goal: at most 5 ms. Run: bench_asset_fetch [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "embedded_assets_table.hpp"
#include "platform/shell/assets.hpp"

int main(int argc, char** argv) {
  // An argument that atoi reads as zero or less is raised to one round, so at least one timed
  // sample always exists; without an argument 200 rounds run.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const pendrake::shell::EmbeddedAssets assets(pendrake_lib_embedded_assets());
  std::string_view worker;
  // The worker is found by its .mjs ending; if several keys end so, the last one listed is the one
  // measured.
  for (std::string_view key : assets.list()) {
    if (key.ends_with(".mjs")) worker = key;
  }
  if (worker.empty()) {
    std::fprintf(stderr,
                 "bench_asset_fetch: no worker in this build's table (packed without the front "
                 "end); build with -DPENDRAKE_BUILD_UI=ON\n");
    return 1;
  }

  std::size_t bytes = 0;
  std::vector<double> ms;
  double first = 0;
  // Five extra rounds run first as warm-up and are left out of ms, so ms ends with exactly rounds
  // samples; the very first fetch is kept apart as first.
  for (int i = 0; i < rounds + 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto content = assets.fetch(worker);
    const auto end = std::chrono::steady_clock::now();
    if (!content) {
      std::fprintf(stderr, "bench_asset_fetch: %.*s did not decompress\n", int(worker.size()),
                   worker.data());
      return 1;
    }
    bytes = content->size();
    if (i == 0) first = std::chrono::duration<double, std::milli>(end - start).count();
    if (i >= 5) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
  const double median = ms[ms.size() / 2];
  // With 200 samples the index is 200 * 95 / 100 = 190; min keeps small counts in range, so a
  // single sample gives index 0.
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf(
      "fetch %.*s (%zu bytes), %d rounds: min %.3f ms, median %.3f ms, mean %.3f ms, "
      "p95 %.3f ms, %.0f MB/s at the median (first fetch %.3f ms); goal <= 5 ms: %s\n",
      int(worker.size()), worker.data(), bytes, rounds, ms.front(), median, mean, p95,
      double(bytes) / 1e6 / (median / 1e3), first, median <= 5.0 ? "met" : "MISSED");
  // Exit 2 marks a missed goal, apart from exit 1 for a missing worker or one that did not
  // decompress.
  return median <= 5.0 ? 0 : 2;
}
