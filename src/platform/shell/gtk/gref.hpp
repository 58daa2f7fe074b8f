// Owning references to GLib objects.
#pragma once

#include <glib-object.h>

#include <memory>

namespace pendrake::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GRef<T> adopt(T* object) {
  return GRef<T>(object);
}

// Adds a reference of our own.
template <class T>
GRef<T> retain(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace pendrake::shell
