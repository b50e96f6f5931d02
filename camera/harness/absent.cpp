// Menu tests that come with modules of their own; until then each test
// says so and does nothing.
#include "harness.h"

#include <cstdio>

namespace {
int absent(const char *name) {
    printf("%s: test absent\n", name);
    return 0;
}
} // namespace

int test_get_camera_caps(CAM_DeviceHandle) { return absent("test_get_camera_caps"); }
int test_focus_by_step(CAM_DeviceHandle) { return absent("test_focus_by_step"); }
