// Orrindale's entry: the test menu, the sensor choice, and the checks every
// module applies to engine results and to its own steps.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t gSensorId = 0;
CAM_Mutex gHarnessMutex = nullptr;

namespace {

const char kModule[] = "main";

struct TestEntry {
    const char *name;
    int (*handler)(CAM_DeviceHandle);
};

const TestEntry kTests[] = {
    {"DV/DSC (dequeue based on event) test", test_dv_dsc_on_event_dequeue},
    {"test_get_camera_caps for test", test_get_camera_caps},
    {"test_focus_by_step for IQ test", FocusStepTestEntry},
};
constexpr int kTestCount = 3;

const char *const kErrorNames[] = {
    "CAM_ERROR_BADPOINTER", "CAM_ERROR_BADARGUMENT", "CAM_ERROR_BADSENSORID",
    "CAM_ERROR_BADPORTID", "CAM_ERROR_PORTNOTVALID", "CAM_ERROR_PORTNOTCONFIGUREABLE",
    "CAM_ERROR_BADBUFFER", "CAM_ERROR_BADSTATETRANSITION", "CAM_ERROR_STATELIMIT",
    "CAM_ERROR_SHOTMODELIMIT", "CAM_ERROR_NOTSUPPORTEDCMD", "CAM_ERROR_NOTSUPPORTEDARG",
    "CAM_ERROR_NOTIMPLEMENTED", "CAM_ERROR_NOTENOUGHBUFFERS", "CAM_ERROR_BUFFERUNAVAILABLE",
    "CAM_ERROR_PORTNOTACTIVE", "CAM_ERROR_OUTOFMEMORY", "CAM_ERROR_OUTOFRESOURCE",
    "CAM_ERROR_TIMEOUT", "CAM_ERROR_DRIVEROPFAILED", "CAM_ERROR_PPUFAILED", "CAM_ERROR_FATALERROR",
};

// One word of at most 31 characters; the end of input ends the program,
// as no prompt can be answered any more.
void read_word(char word[32]) {
    if (scanf("%31s", word) != 1) {
        printf("\nEnd of input\n");
        fflush(stdout);
        exit(-1);
    }
}

} // namespace

CAM_Error CheckCamResult(CAM_Error code, const char *module, int line) {
    if (code == CAM_ERROR_NONE) return code;
    if (code == CAM_WARN_DUPLICATEBUFFER) {
        printf("Error Code: CAM_WARN_DUPLICATEBUFFER, %s - %d\n", module, line);
        fflush(stdout);
        return code;
    }
    if (code >= CAM_ERROR_BADPOINTER && code <= CAM_ERROR_FATALERROR) {
        printf("Error Code: %s, %s - %d\n", kErrorNames[code - CAM_ERROR_BADPOINTER], module, line);
        fflush(stdout);
        exit(-1);
    }
    printf("Unknown Error - %d, %s - %d\n", code, module, line);
    fflush(stdout);
    if (static_cast<uint32_t>(code) > 3000u) exit(-1);
    return code;
}

void HarnessFail(const char *condition, const char *module, int line) {
    printf("Assertion Failed (%s, %d): %s\n", module, line, condition);
    fflush(stdout);
    exit(-1);
}

int OrrindaleMain(int argc, char **argv) {
    HarnessAssert(CAM_MutexCreate(&gHarnessMutex) == 0, kModule, __LINE__);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);

    int test = -1;
    if (argc > 1 && argv[1][0] >= '0' && argv[1][0] < '0' + kTestCount) test = argv[1][0] - '0';
    while (test < 0) {
        printf("Select the desired test\n");
        for (int i = 0; i < kTestCount; ++i) printf("\t%d - %s\n", i, kTests[i].name);
        printf("\tq - quit\n");
        char word[32];
        read_word(word);
        if (strcmp(word, "q") == 0 || strcmp(word, "Q") == 0) {
            CAM_MutexDestroy(&gHarnessMutex);
            return -1;
        }
        if (word[0] >= '0' && word[0] < '0' + kTestCount) test = word[0] - '0';
    }
    printf("\t%d - %s\n", test, kTests[test].name);

    CAM_DeviceHandle handle = nullptr;
    CheckCamResult(OpenCamHandle(&handle), kModule, __LINE__);
    int32_t count = 0;
    CAM_DeviceProp sensors[CAM_MAX_SENSORS];
    CheckCamResult(CAM_EnumSensors(handle, &count, sensors), kModule, __LINE__);

    for (;;) {
        gSensorId = argc > 2 ? argv[2][0] - '0' : -1;
        if (gSensorId >= 0 && gSensorId < count) break;
        printf("Pls set the sensor ID you want to test:\n");
        char word[32];
        read_word(word);
        gSensorId = word[0] - '0';
        if (gSensorId >= 0 && gSensorId < count) break;
        for (int32_t i = 0; i < count; ++i) printf("\t%d - %s\n", i, sensors[i].sName);
    }
    printf("\tSensor ID - %d\n", gSensorId);

    CheckCamResult(SetupCamera(handle, gSensorId), kModule, __LINE__);
    const int result = kTests[test].handler(handle);
    CheckCamResult(CloseCamHandle(handle), kModule, __LINE__);
    CAM_MutexDestroy(&gHarnessMutex);
    return result;
}
