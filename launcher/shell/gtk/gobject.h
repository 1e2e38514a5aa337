// Owners of what GLib hands out: a reference to a GObject and a text it allocated.
#pragma once

#include <glib-object.h>

#include "base/unique_handle.h"

namespace tolvaren::shell::gtk {

template <class T>
using GObjectPtr = UniqueHandle<T*, &g_object_unref>;
using GCharPtr = UniqueHandle<char*, &g_free>;

}  // namespace tolvaren::shell::gtk
