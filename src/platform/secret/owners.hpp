// Owning handles for the GLib and libsecret objects this layer touches.
#pragma once

#include <libsecret/secret.h>

#include <memory>

namespace pendrake::secret::detail {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A list of GObjects, each element holding a reference.
struct ObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

// The out-parameter slot for a GError, freed with the slot.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&m_error); }

  GError** out() {
    g_clear_error(&m_error);
    return &m_error;
  }
  [[nodiscard]] const GError* get() const { return m_error; }
  explicit operator bool() const { return m_error != nullptr; }

 private:
  GError* m_error = nullptr;
};

}  // namespace pendrake::secret::detail
