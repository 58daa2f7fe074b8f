// Looks at and changes the test keyring directly through libsecret and D-Bus,
// independently of the key store under test.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pendrake::test {

struct StoredItem {
  std::string label;
  std::map<std::string, std::string> attributes;
  bool locked = false;
  std::optional<std::string> secret;  // absent while locked
};

// Every item with service "pendrake" and account "anthropic_api_key", in any collection.
std::vector<StoredItem> key_items();
// A new item with those attributes in the default collection, holding `bytes`.
void store_raw(const std::string& bytes, const std::string& label = "raw");
// Stores through `secret-tool store`, as another program would.
void store_with_secret_tool(const std::string& label, const std::string& secret);
void lock_default_collection();
// Unlocks without a prompt, with the test keyring's empty password.
void unlock_default_collection();
bool default_collection_locked();

}  // namespace pendrake::test
