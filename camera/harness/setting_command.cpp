// The setting commands of the DV/DSC test: each reads the engine's
// shooting parameters (or a port's configuration), changes one setting,
// hands the whole record back and says so. Every engine result goes
// through CheckCamResult.
#include "harness.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

const char kModule[] = "test_harness";
// entries of the engine's bracket EV table
constexpr int32_t kBracketEvCount = static_cast<int32_t>(sizeof(CAM_ShootingParameters::iBracketEvQ16) / sizeof(int32_t));

#define CHECK(call) CheckCamResult((call), kModule, __LINE__)

void say(const char *line) {
    printf("%s\n", line);
    fflush(stdout);
}

void manual_zone(int32_t *pCount, CAM_MultiROI *pZone) {
    *pCount = 1;
    pZone->iLeft = -100;
    pZone->iTop = -100;
    pZone->iWidth = 200;
    pZone->iHeight = 200;
    pZone->iWeight = 1;
}

// Setting commands that store their argument as it came.
struct PlainSetting {
    uint32_t iCode;
    size_t iOffset;
    const char *sLine;
};
const PlainSetting kPlainSettings[] = {
    {17, offsetof(CAM_ShootingParameters, eVideoSubMode), "Video sub-mode is changed"},
    {21, offsetof(CAM_ShootingParameters, eExpMode), "Exposure mode is changed"},
    {25, offsetof(CAM_ShootingParameters, eIsoMode), "ISO is changed"},
    {28, offsetof(CAM_ShootingParameters, iFNumQ16), "F-Number is changed"},
    {29, offsetof(CAM_ShootingParameters, eFlashMode), "Flash mode is changed"},
    {30, offsetof(CAM_ShootingParameters, eWhiteBalanceMode), "White balance mode is changed"},
    {32, offsetof(CAM_ShootingParameters, eFocusMode), "Focus mode is changed"},
    {37, offsetof(CAM_ShootingParameters, eColorEffect), "Color effect is changed"},
    {38, offsetof(CAM_ShootingParameters, eFaceEffect), "Face effect is changed"},
    {39, offsetof(CAM_ShootingParameters, iBrightness), "Brightness is changed"},
    {40, offsetof(CAM_ShootingParameters, iSaturation), "Saturation is changed"},
    {41, offsetof(CAM_ShootingParameters, iContrast), "Contrast is changed"},
    {42, offsetof(CAM_ShootingParameters, eBandFilter), "Band filter is changed"},
    {43, offsetof(CAM_ShootingParameters, iSensorOrientation), "Sensor rotation is changed"},
};

enum class Restart { None, Preview, Recording };

// The port commands; a refusal returns the last query's result.
CAM_Error port_command(CAM_DeviceHandle hHandle, uint32_t iCode, int32_t x1, int32_t x2, CAM_PortConfig *pConfig) {
    int32_t state = 0;
    CAM_Error ret = CHECK(CAM_GetState(hHandle, &state));
    const char *refusal = nullptr;
    int32_t port = CAM_PORT_STILL;
    Restart restart = Restart::None;
    bool restarting_order = false;
    switch (iCode) {
    case 4:
        if (state == CAM_CAPTURESTATE_STILL) refusal = "Pls switch to preview state for still port size setting";
        break;
    case 5:
        port = CAM_PORT_VIDEO;
        if (state == CAM_CAPTURESTATE_VIDEO) refusal = "Pls switch to preview state for video port size setting";
        break;
    case 6:
    case 7:
        port = CAM_PORT_PREVIEW;
        restarting_order = true;
        if (state == CAM_CAPTURESTATE_PREVIEW) restart = Restart::Preview;
        else if (state == CAM_CAPTURESTATE_VIDEO)
            refusal = iCode == 6 ? "Pls switch to preview state for preview port size setting"
                                 : "Pls switch to preview state for preview port format setting";
        break;
    case 8:
    case 10:
        if (state != CAM_CAPTURESTATE_PREVIEW) refusal = "Pls switch to preview state for still port format setting";
        break;
    case 9:
        port = CAM_PORT_VIDEO;
        restarting_order = true;
        if (gIspSensor) {
            if (state == CAM_CAPTURESTATE_VIDEO) restart = Restart::Recording;
        } else if (state == CAM_CAPTURESTATE_PREVIEW) {
            restart = Restart::Preview;
        } else if (state == CAM_CAPTURESTATE_VIDEO) {
            refusal = "Pls switch to preview state for preview port format setting";
        }
        break;
    case 19:
        if (state == CAM_CAPTURESTATE_STILL) refusal = "Pls switch to preview state for JPEG quality setting";
        break;
    default: break;
    }
    if (!restarting_order && refusal) {
        say(refusal);
        return ret;
    }
    ret = CHECK(CAM_PortGetConfig(hHandle, port, pConfig));
    switch (iCode) {
    case 4:
    case 5:
    case 6:
        pConfig->iWidth = x1;
        pConfig->iHeight = x2;
        break;
    case 7:
    case 8:
    case 9: pConfig->eFormat = x1; break;
    case 10: pConfig->eRotation = x1; break;
    case 19: pConfig->iJpegWords[1] = x1; break;
    default: break;
    }
    if (refusal) {
        say(refusal);
        return ret;
    }
    if (restart == Restart::Preview) StopPreview(hHandle);
    else if (restart == Restart::Recording) StopRecording(hHandle);
    ret = CHECK(CAM_PortSetConfig(hHandle, port, pConfig));
    if (restart == Restart::Preview) StartPreview(hHandle);
    else if (restart == Restart::Recording) StartRecording(hHandle);
    return ret;
}

CAM_Error recording_hint(CAM_DeviceHandle hHandle, int32_t x1) {
    int32_t state = 0, hint = 0;
    CHECK(CAM_GetState(hHandle, &state));
    const CAM_Error ret = CHECK(CAM_GetRecordingHint(hHandle, &hint));
    if (x1 == hint) return ret;
    if (state == CAM_CAPTURESTATE_VIDEO || state == CAM_CAPTURESTATE_STILL) {
        say("Pls switch to preview state for recording hint setting");
        return ret;
    }
    hint = x1 ? 1 : 0;
    const CAM_Error set = CHECK(CAM_SetRecordingHint(hHandle, hint));
    if (set == CAM_ERROR_NONE) {
        printf("Intend to %s\n", hint ? "record videos" : "take pictures");
        fflush(stdout);
    }
    return set;
}

CAM_Error photo_mode(CAM_DeviceHandle hHandle, CAM_ShootingParameters *pParams, int32_t x1) {
    int32_t hint = 0;
    CHECK(CAM_GetRecordingHint(hHandle, &hint));
    pParams->ePhotoMode = x1; // this record is not handed back
    const CAM_Error ret = hint ? CHECK(CAM_SetVideoShotMode(hHandle, x1)) : CHECK(CAM_SetCaptureShotMode(hHandle, x1));
    if (ret == CAM_ERROR_NONE) say("Photo mode is changed");
    return ret;
}

} // namespace

CAM_Error ExecuteSettingCommand(CAM_DeviceHandle hHandle, uint32_t iCode, int32_t x1, int32_t x2, int32_t x3,
                                int32_t x4) {
    CAM_PortConfig config;
    CAM_ShootingParameters params;
    memset(&config, 0, sizeof(config));
    memset(&params, 0, sizeof(params));
    const CAM_Error got = CHECK(CAM_GetShootingParameters(hHandle, &params));

    for (const PlainSetting &s : kPlainSettings) {
        if (s.iCode != iCode) continue;
        const int32_t v = x1;
        memcpy(reinterpret_cast<unsigned char *>(&params) + s.iOffset, &v, sizeof(v));
        const CAM_Error ret = CHECK(CAM_SetShootingParameters(hHandle, &params));
        if (ret == CAM_ERROR_NONE) say(s.sLine);
        return ret;
    }

    // the settings with their own lines: stored, set, then the line on 0
    char line[160] = "";
    switch (iCode) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 19: return port_command(hHandle, iCode, x1, x2, &config);
    case 16: return recording_hint(hHandle, x1);
    case 20: return photo_mode(hHandle, &params, x1);
    case 15:
        params.bFavorAspectRatio = x1;
        snprintf(line, sizeof(line), "Favor %s", x1 == 1 ? "Aspect ratio" : "FOV");
        break;
    case 18:
        params.eStillSubMode = x1;
        params.stStillSubModeParam.iBurstCnt = x2;
        params.stStillSubModeParam.iZslDepth = x3;
        if (x1 == 32) {
            // one offset per image as far as the table goes; a longer
            // burst is the engine's to take or refuse
            for (int32_t i = 0; i < x2 && i < kBracketEvCount; ++i) params.iBracketEvQ16[i] = (i % 7 - 3) * 65536;
        }
        snprintf(line, sizeof(line), "Still sub-mode is changed");
        break;
    case 22:
        params.bAELock = x1 ? 1 : 0;
        snprintf(line, sizeof(line), "Auto Exposure Lock is %s", params.bAELock ? "ON" : "OFF");
        break;
    case 23:
        params.eExpMeterMode = x1;
        if (x1 == 5) manual_zone(&params.iExpMeterZoneCnt, &params.stExpMeterZone[0]);
        snprintf(line, sizeof(line), "Exposure meter mode is changed");
        break;
    case 24: {
        params.iEvCompQ16 = x1;
        const CAM_Error ret = CAM_SetShootingParameters(hHandle, &params);
        if (ret == CAM_ERROR_SHOTMODELIMIT) {
            say("NOT allowed in current photo mode!");
            return ret;
        }
        if (CHECK(ret) == CAM_ERROR_NONE) say("EV is changed");
        return ret;
    }
    case 26:
        params.iShutterSpeedQ16 = x1;
        snprintf(line, sizeof(line), "Shutter speed is changed to %.3f", x1 / 65536.0);
        break;
    case 27:
        params.iExposureLineQ4 = x1;
        snprintf(line, sizeof(line), "Exposure Line is changed to %.3f", x1 / 16.0);
        break;
    case 31:
        params.bAWBLock = x1 ? 1 : 0;
        snprintf(line, sizeof(line), "Auto White Balance Lock is %s", params.bAWBLock ? "ON" : "OFF");
        break;
    case 33:
        params.eFocusZoneMode = x1;
        if (x1 == 5) manual_zone(&params.iFocusZoneCnt, &params.stFocusZone[0]);
        snprintf(line, sizeof(line), "Focus zone mode is changed");
        break;
    case 34:
        params.iFocusPos = x1;
        snprintf(line, sizeof(line), "set focus position: %d", x1);
        break;
    case 35:
        params.iDigZoomQ16 = x1;
        snprintf(line, sizeof(line), "digital zoom changed to %.2f", x1 / 65536.0);
        break;
    case 36:
        params.iFpsQ16 = x1;
        snprintf(line, sizeof(line), "frame rate changed to %.2f", x1 / 65536.0);
        break;
    case 46: {
        params.iWbGain[0] = x1;
        params.iWbGain[1] = x2;
        params.iWbGain[2] = x3;
        params.iWbGain[3] = x4;
        const CAM_Error ret = CHECK(CAM_SetShootingParameters(hHandle, &params));
        printf("set white balance scale manually: %.3f, %.3f, %.3f, %.3f\n", x1 / 128.0, x2 / 128.0, x3 / 128.0,
               x4 / 128.0);
        fflush(stdout);
        return ret;
    }
    case 47: {
        params.iSensorGainQ16 = x1;
        const CAM_Error ret = CHECK(CAM_SetShootingParameters(hHandle, &params));
        printf("set sensor gains manually: %.3f\n", x1 / 65536.0);
        fflush(stdout);
        return ret;
    }
    default: say("Invalid command"); return got;
    }
    const CAM_Error ret = CHECK(CAM_SetShootingParameters(hHandle, &params));
    if (ret == CAM_ERROR_NONE) say(line);
    return ret;
}
