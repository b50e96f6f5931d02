// The menu test that comes with a module of its own; until then it says
// so and does nothing.
#include "harness.h"

#include <cstdio>

namespace {
int absent(const char *name) {
    printf("%s: test absent\n", name);
    return 0;
}
} // namespace

int test_focus_by_step(CAM_DeviceHandle) { return absent("test_focus_by_step"); }
