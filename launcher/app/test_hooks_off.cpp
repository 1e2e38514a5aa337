/*
 * Supplies the test hooks as no-ops: default knobs and an unchanged method table.
 */
#include "app/test_hooks.h"

namespace tolvaren {

shell::TestHooks testHooks() {
  return {};
}

void addTestMethods(calls::MethodTable&, App&) {}

}  // namespace tolvaren
