// The focus-by-step test: one automatic still to learn the exposure and
// focus the engine chose, then manual exposure and focus in the Test shot
// mode, and raw stills at every focus position of a range.
#include "harness.h"

#include <platform/sandbox.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kModule[] = "test_focus_by_step";
constexpr int32_t kSecond = 1000000;
int32_t g_shutter_count = 0;

#define CHECK(call) CheckCamResult((call), kModule, __LINE__)

void say(const char *text) {
    printf("%s\n", text);
    fflush(stdout);
}

// One line of at most 254 characters, without its end. At the end of
// input every further answer is empty, so each prompt takes its default.
void read_answer(char (&line)[256]) {
    static bool ended = false;
    line[0] = '\0';
    if (ended) return;
    ssize_t n;
    for (;;) {
        n = read(0, line, 255);
        if (n > 0) break;
        if (n == 0) {
            ended = true;
            return;
        }
        CAM_Sleep(10000, 0); // nothing yet on a non-blocking input
    }
    line[n - 1] = '\0'; // the line end
}

int32_t q16_of(double v) {
    const double q = std::trunc(v * 65536.0);
    if (std::isnan(q)) return 0;
    if (q >= 2147483647.0) return INT32_MAX;
    if (q <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(q);
}

int32_t int_of(const char *line) {
    const long v = strtol(line, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Waits for the camera to come back to preview after a capture.
void wait_for_preview(CAM_DeviceHandle hHandle, int line) {
    int32_t state = 0;
    do {
        CAM_Sleep(kSecond, 0);
        CheckCamResult(CAM_GetState(hHandle, &state), kModule, line);
    } while (state != CAM_CAPTURESTATE_PREVIEW);
}

void set_still_format(CAM_DeviceHandle hHandle, int32_t eFormat) {
    CAM_PortConfig cfg;
    memset(&cfg, 0, sizeof(cfg));
    CHECK(CAM_PortGetConfig(hHandle, CAM_PORT_STILL, &cfg));
    cfg.eFormat = eFormat;
    CHECK(CAM_PortSetConfig(hHandle, CAM_PORT_STILL, &cfg));
}

} // namespace

void FocusStepTestEventHandler(int32_t eEventId, void *pParam, void *pUserData) {
    ReportCamEvent(eEventId, pParam, pUserData, kModule, __LINE__, &g_shutter_count);
}

int _test_focus_by_step(CAM_DeviceHandle hHandle) {
    char line[256];
    CHECK(CAM_SetEventHandler(hHandle, FocusStepTestEventHandler, hHandle));
    CAM_CameraCapability cap;
    memset(&cap, 0, sizeof(cap));
    CHECK(CAM_QueryCameraCap(hHandle, gSensorId, &cap));
    CHECK(PrintHelp(hHandle, &cap));
    StartPreview(hHandle);
    say("Start Preview");
    CAM_Sleep(3 * kSecond, 0);

    // still size
    int32_t state = 0;
    CHECK(CAM_GetState(hHandle, &state));
    if (state == CAM_CAPTURESTATE_STILL) {
        say("Pls switch to preview state for still port size setting");
    } else {
        CAM_PortConfig cfg;
        memset(&cfg, 0, sizeof(cfg));
        CHECK(CAM_PortGetConfig(hHandle, CAM_PORT_STILL, &cfg));
        printf("Please set still size: [ %d x %d]\n", cfg.iWidth, cfg.iHeight);
        fflush(stdout);
        read_answer(line);
        int32_t w = 0, h = 0;
        if (sscanf(line, "%d x %d", &w, &h) == 2) {
            cfg.iWidth = w;
            cfg.iHeight = h;
        }
        printf("Still size is < %d x %d >\n", cfg.iWidth, cfg.iHeight);
        fflush(stdout);
        CHECK(CAM_PortSetConfig(hHandle, CAM_PORT_STILL, &cfg));
    }

    CAM_ShootingParameters params;
    memset(&params, 0, sizeof(params));
    CHECK(CAM_GetShootingParameters(hHandle, &params));
    params.eStillSubMode = 0;
    params.stStillSubModeParam.iBurstCnt = 1;
    params.stStillSubModeParam.iZslDepth = 0;
    CHECK(CAM_SetShootingParameters(hHandle, &params));
    params.eFocusMode = 3;
    CAM_SetShootingParameters(hHandle, &params);
    CAM_Sleep(2 * kSecond, 0);

    // save directory; one that does not fit is refused like an unwritable one
    say("Please set image save path [default /data]:");
    read_answer(line);
    if (line[0]) {
        if (strlen(line) > static_cast<size_t>(kPathMax) || sandbox_access(line, W_OK) != 0) {
            printf("Error : path [ %s ] can't been written!\n", line);
            fflush(stdout);
            exit(0);
        }
        snprintf(gCapturePath, sizeof(gCapturePath), "%s", line);
    }
    CAM_Sleep(kSecond, 0);
    printf("Enter any key to auto take a picture:\n ");
    fflush(stdout);
    read_answer(line);

    // the automatic still
    set_still_format(hHandle, CAM_IMGFMT_JPEG);
    CAM_Sleep(kSecond, 0);
    CHECK(TakePicture(hHandle));
    wait_for_preview(hHandle, __LINE__);
    printf("***************Auto Capture Info*******************\n******iAGainQ16 = %d\n******iDGainQ16 = %d\n"
           "******iIspGainQ16 = %d\n******iExposureTimeQ16 = %d\n******iAFPosition = %d\n"
           "****************************************************\n",
           gAGainQ16, gDGainQ16, gIspGainQ16, gExposureTimeQ16, gAFPosition);
    fflush(stdout);

    params.ePhotoMode = 33;
    if (CHECK(CAM_SetCaptureShotMode(hHandle, 33)) == CAM_ERROR_NONE) say("***ShotMode changed to TestMode***");
    CHECK(CAM_GetShootingParameters(hHandle, &params));
    params.eExpMode = 4;
    if (CHECK(CAM_SetShootingParameters(hHandle, &params)) == CAM_ERROR_NONE) say("Exposure mode is changed to manual");

    // gains, asked again until three numbers come or the line is empty
    say("Please set gain: AGain, DGain, ISPGain");
    for (;;) {
        read_answer(line);
        if (!line[0]) {
            printf("AGain = %f, DGain = %f, IspGain = %f\n", gAGainQ16 / 65536.0, gDGainQ16 / 65536.0,
                   gIspGainQ16 / 65536.0);
            break;
        }
        float a = 0, d = 0, isp = 0;
        if (sscanf(line, "%f, %f, %f", &a, &d, &isp) == 3) {
            gAGainQ16 = q16_of(a);
            gDGainQ16 = q16_of(d);
            gIspGainQ16 = q16_of(isp);
            printf(" AGain = %f, DGain = %f, IspGain = %f\n", gAGainQ16 / 65536.0, gDGainQ16 / 65536.0,
                   gIspGainQ16 / 65536.0);
            break;
        }
        say("Please set gain as format : AGain, DGain, ISPGain");
    }
    fflush(stdout);

    say("Please set exposure time [ms]:");
    read_answer(line);
    if (line[0]) {
        const double v = strtod(line, nullptr);
        if (v != 0) gExposureTimeQ16 = q16_of(v);
    }
    printf("ExposureTime = %.3f ms\n", gExposureTimeQ16 / 65536.0);
    fflush(stdout);

    params.stKeloGains.iAnalogGainQ16 = gAGainQ16;
    params.stKeloGains.iDigitalGainQ16 = gDGainQ16;
    params.stKeloGains.iIspGainQ16 = gIspGainQ16;
    params.iShutterSpeedQ16 = gExposureTimeQ16;
    CHECK(CAM_SetShootingParameters(hHandle, &params));
    params.eFocusMode = 8;
    if (CHECK(CAM_SetShootingParameters(hHandle, &params)) == CAM_ERROR_NONE) say("Focus mode is changed to manual");

    say("Please set picture num for each still capture:");
    read_answer(line);
    const int32_t pictures = line[0] ? int_of(line) : 1;
    printf("picture number for each step focus capture = %d\n", pictures);
    say("Please choose test mode for step focus test: [1-local] 2-global ");
    read_answer(line);
    const int32_t mode = line[0] ? int_of(line) : 1;
    printf("iTestMode = %d\n", mode);
    say("Please choose focus moving direction: [1-increase] 2-decrease ");
    read_answer(line);
    const int32_t direction = line[0] ? int_of(line) : 1;
    printf("iTestDirection = %d\n", direction);
    fflush(stdout);

    set_still_format(hHandle, 1009);
    CAM_Sleep(kSecond, 0);

    // the range, in 64 bits so no answer overflows it
    int64_t step = 5, n = 0, first = 0, last = 0;
    if (mode == 1) {
        say("Please set focus position change scope[30]:");
        read_answer(line);
        const int64_t scope = line[0] ? int_of(line) : 30;
        printf("fScope = %d\n", static_cast<int32_t>(scope));
        say("Please set focus position change step[5]:");
        read_answer(line);
        step = line[0] ? int_of(line) : 5;
        printf("fStep = %d\n", static_cast<int32_t>(step));
        n = step != 0 ? (2 * scope) / step : 0;
        if (direction == 1) {
            first = gAFPosition - scope;
            last = first + step * n;
        } else {
            last = gAFPosition - scope;
            first = last + step * n;
        }
    } else {
        say("Please set focus position change step[5]:");
        read_answer(line);
        step = line[0] ? int_of(line) : 5;
        printf("fStep = %d\n", static_cast<int32_t>(step));
        CAM_ShotModeCapability modecap;
        memset(&modecap, 0, sizeof(modecap));
        CHECK(CAM_QueryCaptureShotModeCap(hHandle, params.ePhotoMode, &modecap));
        n = step != 0 ? (static_cast<int64_t>(modecap.iMaxFocusPos) - modecap.iMinFocusPos) / step : 0;
        if (direction == 1) {
            first = modecap.iMinFocusPos;
            last = first + step * n;
        } else {
            first = modecap.iMinFocusPos + step * n;
            last = modecap.iMinFocusPos;
        }
    }
    const int64_t count = n + 1 > 0 ? n + 1 : 0;
    printf(" !!!Totally take %lld picature !!!focus range: [ %lld - %lld]\n", static_cast<long long>(count),
           static_cast<long long>(first), static_cast<long long>(last));
    fflush(stdout);

    int64_t position = first;
    for (int64_t k = 0; k < count; ++k) {
        const int32_t fp = static_cast<int32_t>(position < INT32_MIN ? INT32_MIN : position > INT32_MAX ? INT32_MAX
                                                                                                         : position);
        printf("*****tmpFP=%d\n", fp);
        fflush(stdout);
        params.iFocusPos = fp;
        CAM_SetShootingParameters(hHandle, &params);
        say(">>>Before GetShootParameters");
        CAM_ShootingParameters now;
        memset(&now, 0, sizeof(now));
        CHECK(CAM_GetShootingParameters(hHandle, &now));
        printf("#####GetShootParameters: iShutterSpeedQ16 = %d\n", now.iShutterSpeedQ16);
        printf("#####GetShootParameters: stKeloGains.iAnalogGainQ16 = %d\n", now.stKeloGains.iAnalogGainQ16);
        printf("#####GetShootParameters: stKeloGains.iDigitalGainQ16 = %d\n", now.stKeloGains.iDigitalGainQ16);
        printf("#####GetShootParameters: stKeloGains.iIspGainQ16 = %d\n", now.stKeloGains.iIspGainQ16);
        printf("#####GetShootParameters: iFocusPos= %d\n", now.iFocusPos);
        fflush(stdout);
        for (int32_t i = 0; i < pictures; ++i) {
            snprintf(gCaptureName, kPathMax + 1, "IMG_md%d_fp%d_%d", direction, fp, i);
            CAM_Sleep(kSecond, 0);
            TakePicture(hHandle);
            wait_for_preview(hHandle, __LINE__);
        }
        position += direction == 1 ? step : -step;
        CAM_Sleep(kSecond, 0);
    }
    return 1;
}

int FocusStepTestEntry(CAM_DeviceHandle hHandle) { return _test_focus_by_step(hHandle); }
