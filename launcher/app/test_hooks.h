// What the test build of the launcher adds to it: knobs for the window and two extra bound
// methods. The build links test_hooks_on.cpp into the launchers the tests run and
// test_hooks_off.cpp, which adds nothing, into the product.
#pragma once

#include "app/app.h"
#include "calls/method_table.h"
#include "shell/shell.h"

namespace tolvaren {

// The window's test knobs.
shell::TestHooks testHooks();
// Adds the test build's extra methods to `table`.
void addTestMethods(calls::MethodTable& table, App& app);

}  // namespace tolvaren
