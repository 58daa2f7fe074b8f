// Owners for the GLib types the program holds.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include "base/owner.hpp"

namespace pendrake::glib {

template <class T>
using GRef = CPtr<T, g_object_unref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
[[nodiscard]] GRef<T> adopt(T* object) noexcept {
  return GRef<T>(object);
}

// Adds a reference of our own (to an object borrowed from a "transfer none" call).
template <class T>
[[nodiscard]] GRef<T> retain(T* object) noexcept {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

using GBytesPtr = CPtr<GBytes, g_bytes_unref>;
using GUriPtr = CPtr<GUri, g_uri_unref>;
using GErrorPtr = CPtr<GError, g_error_free>;
using GHashTablePtr = CPtr<GHashTable, g_hash_table_unref>;
using GVariantPtr = CPtr<GVariant, g_variant_unref>;
using GMainContextPtr = CPtr<GMainContext, g_main_context_unref>;
using GSourcePtr = CPtr<GSource, g_source_unref>;
using GChecksumPtr = CPtr<GChecksum, g_checksum_free>;
using GSettingsSchemaPtr = CPtr<GSettingsSchema, g_settings_schema_unref>;
// Text GLib allocated (gchar*, freed with g_free).
using GCharsPtr = CPtr<char, g_free>;
using GStrvPtr = CPtr<gchar*, g_strfreev>;

// A list whose elements it does not own.
using GListPtr = CPtr<GList, g_list_free>;

namespace detail {
inline void free_object_list(GList* list) noexcept { g_list_free_full(list, g_object_unref); }
}  // namespace detail

// A list of GObjects, each element holding a reference.
using GObjectListPtr = CPtr<GList, detail::free_object_list>;

}  // namespace pendrake::glib
