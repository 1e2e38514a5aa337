// App's bound methods in a method table, as the page and the driver reach them.
#pragma once

#include "app/app.h"
#include "calls/method_table.h"

namespace tolvaren {

// The table of every bound method of `app`.
calls::MethodTable makeMethodTable(App& app);

}  // namespace tolvaren
