// Latency of each key store command against the running Secret Service.
// Run inside tests/support/with-keyring.sh, never against a real keyring:
// it creates and deletes the key item and locks the default collection.
//   with-keyring.sh build/bench/keystore/keystore_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "keystore/keystore.hpp"
#include "platform/glib/owners.hpp"

namespace {

namespace ks = pendrake_lib::keystore;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<double>> g_samples;

template <class F>
void timed(const std::string& name, F&& command, bool expect_ok) {
  const auto start = Clock::now();
  const auto result = command();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (static_cast<bool>(result) != expect_ok) {
    std::fprintf(stderr, "%s: unexpected %s\n", name.c_str(), result ? "success" : "failure");
    std::exit(1);
  }
  g_samples[name].push_back(ms);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Locks the default collection, as a screen lock would.
bool lock_default_collection() {
  namespace glib = pendrake::glib;
  const glib::GRef<SecretService> service(secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, nullptr));
  if (service == nullptr) return false;
  const glib::GRef<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
  gint locked = 0;
  if (collection != nullptr) {
    GList one = {collection.get(), nullptr, nullptr};
    glib::GObjectListPtr done;
    locked =
        secret_service_lock_sync(service.get(), &one, nullptr, pendrake::out_ptr(done), nullptr);
  }
  return locked == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string key = "sk-ant-api03-" + std::string(95, 'x');
  for (int i = 0; i < rounds; ++i) {
    timed("load (no item)", ks::load_api_key, false);
    timed(
        "save (creates)", [&] { return ks::save_api_key(key); }, true);
    timed(
        "save (replaces)", [&] { return ks::save_api_key(key); }, true);
    timed("load", ks::load_api_key, true);
    timed("delete", ks::delete_api_key, true);
    timed("delete (no item)", ks::delete_api_key, false);
  }
  // Last: the test keyring cannot be unlocked again without a prompt.
  if (!ks::save_api_key(key) || !lock_default_collection()) {
    std::fprintf(stderr, "could not lock the default collection\n");
    return 1;
  }
  for (int i = 0; i < rounds; ++i) {
    timed("load (locked)", ks::load_api_key, false);
    timed(
        "save (locked)", [&] { return ks::save_api_key(key); }, false);
  }
  std::printf("%-18s %8s %8s %8s %8s\n", "command", "median", "p95", "max", "(ms)");
  for (const auto& [name, values] : g_samples) {
    std::printf("%-18s %8.2f %8.2f %8.2f\n", name.c_str(), percentile(values, 0.5),
                percentile(values, 0.95), *std::max_element(values.begin(), values.end()));
  }
  return 0;
}
