// Menu tests and the setting commands that come with modules of their
// own; until then each test says so and does nothing, and every setting
// command is one the executor does not know.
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

CAM_Error ExecuteSettingCommand(CAM_DeviceHandle hHandle, uint32_t, int32_t, int32_t, int32_t, int32_t) {
    CAM_ShootingParameters params;
    const CAM_Error ret = CheckCamResult(CAM_GetShootingParameters(hHandle, &params), "test_harness", __LINE__);
    printf("Invalid command\n");
    return ret;
}
