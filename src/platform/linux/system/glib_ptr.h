// Owning handles for what GLib and GIO hand out: each releases its object with the function
// GLib names for it, and a null handle releases nothing.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <memory>

namespace orv {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct GStrvFree {
  void operator()(char** v) const { g_strfreev(v); }
};
struct GErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
struct GObjectUnref {
  void operator()(gpointer o) const {
    if (o != nullptr) g_object_unref(o);
  }
};
struct GKeyFileFree {
  void operator()(GKeyFile* k) const {
    if (k != nullptr) g_key_file_free(k);
  }
};

// Text GLib allocated (g_free).
using GText = std::unique_ptr<char, GFree>;
// A NULL-terminated text array (g_strfreev).
using GStrv = std::unique_ptr<char*, GStrvFree>;
using GErrorHandle = std::unique_ptr<GError, GErrorFree>;
using VariantHandle = std::unique_ptr<GVariant, GVariantUnref>;
using KeyFile = std::unique_ptr<GKeyFile, GKeyFileFree>;
// A reference to a GObject (g_object_unref).
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

}  // namespace orv
