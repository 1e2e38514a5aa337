// App's bound methods in a method table, as the page and the driver reach them.
#pragma once

#include "app/app.h"
#include "calls/method_table.h"

namespace tolvaren::bridge {

// The table of every bound method of `app`.
MethodTable makeMethodTable(App& app);

}  // namespace tolvaren::bridge
