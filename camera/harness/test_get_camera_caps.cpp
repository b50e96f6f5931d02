// The capability dump test: everything the engine offers, with the
// recording hint off and on, written to "/data/cap.scp" and shown on the
// console as the same text. Its event handler reports the engine's events.
#include "cam_names.h"
#include "harness.h"

#include <platform/sandbox.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kModule[] = "test_get_camera_caps";
FILE *g_dump = nullptr;
int32_t g_shutter_count = 0;

#define CHECK(call) CheckCamResult((call), kModule, __LINE__)

// One text to the console and the dump file, each flushed.
void out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    fputs(text, stdout);
    fflush(stdout);
    if (g_dump) {
        fputs(text, g_dump);
        fflush(g_dump);
    }
}

// A section banner: puts on the console, the same line in the file.
void banner(const char *text) {
    puts(text);
    fflush(stdout);
    fprintf(g_dump, "%s\n", text);
    fflush(g_dump);
}

using namespace cam_names; // Name and the shared tables

#define NAMES(id, ...) const Name id[] = {__VA_ARGS__}
NAMES(kShotModeNames, {0, "Auto"}, {1, "Manual"}, {2, "Portrait"}, {3, "Landscape"}, {4, "Night portrait"},
      {5, "Night"}, {6, "Child"}, {7, "Indoor"}, {8, "Plant"}, {9, "Snow"}, {10, "Beach"}, {11, "Fire work"},
      {12, "Submarine"}, {13, "Whiteboard"}, {14, "Sports"}, {15, "Text"}, {21, "Party"}, {30, "auto scene detect"},
      {31, "HDR"}, {33, "Test"});
NAMES(kFormatNames, {1005, "BGGR10"}, {2000, "RGB888"}, {2003, "RGB565"}, {2005, "BGR888"}, {2008, "BGR565"},
      {3000, "YUV444P"}, {3001, "YUV444I"}, {3002, "YUV422P"}, {3003, "YUYV"}, {3004, "UYVY"}, {3005, "YVYU"},
      {3006, "VYUY"}, {3007, "YVU420P"}, {3008, "YUV420P"}, {3009, "YUV420SP"}, {3010, "YVU420SP"}, {4000, "JPEG"});
#undef NAMES

struct Table {
    const Name *names;
    size_t count;
    const char *unnamed; // written to both streams before the assertion, or null
    bool bayer;          // formats: 1005 has its name
};
template <size_t N> constexpr Table table(const Name (&t)[N], const char *unnamed = nullptr, bool bayer = true) {
    return {t, N, unnamed, bayer};
}

const Table kShotModes = table(kShotModeNames, "unknow shot mode[%d]");
const Table kFocusModes = table(kFocusModeNames, "invalid focus mode[%d]\n");
const Table kFocusZones = table(kFocusZoneNames, "invalid focus zone mode[%d]\n");
const Table kPreviewFormats = table(kFormatNames, nullptr, false);
const Table kStillFormats = table(kFormatNames);

// The name of a code; a code without one ends the program.
const char *name_of(const Table &t, int32_t code, int line) {
    if (!(code == 1005 && !t.bayer)) {
        for (size_t i = 0; i < t.count; ++i)
            if (t.names[i].code == code) return t.names[i].name;
    }
    if (t.unnamed) out(t.unnamed, code);
    HarnessFail("0", kModule, line);
}

int32_t bounded(int32_t count) { return count < 0 ? 0 : count > CAM_MAX_LIST ? CAM_MAX_LIST : count; }

// Entries "\t%d - name", the current one "\t[%d - name]", then the line end.
void list(const int32_t *values, int32_t count, int32_t current, const Table &t, bool flash = false) {
    for (int32_t i = 0; i < bounded(count); ++i) {
        const bool cur = values[i] == current;
        if (flash) out(cur ? "\t[ %d - " : "\t  %d - ", values[i]);
        else out(cur ? "\t[%d - " : "\t%d - ", values[i]);
        const char *name = name_of(t, values[i], __LINE__);
        out(cur ? "%s]" : "%s", name);
    }
    out("\n");
}

void still_submodes(const CAM_ShotModeCapability &cap, int32_t current) {
    for (int32_t i = 0; i < bounded(cap.iSupportedStillSubModeCnt); ++i) {
        const int32_t m = cap.eSupportedStillSubMode[i];
        const bool cur = m == current;
        out(cur ? "\t[%d - " : "\t%d - ", m);
        char name[96];
        switch (m) {
        case 0: snprintf(name, sizeof(name), "Simple (param:1,0)"); break;
        case 1: snprintf(name, sizeof(name), "Zero Shutter Lag (param:1,1~%d)", cap.iMaxZslDepth); break;
        case 2: snprintf(name, sizeof(name), "High Dynamic Range(param:1,0)"); break;
        case 4: snprintf(name, sizeof(name), "Burst Capture (param:2~%d,0)", cap.iMaxBurstCnt); break;
        case 5:
            snprintf(name, sizeof(name), "Burst + ZSL (param:2~%d,1~%d)", cap.iMaxBurstCnt, cap.iMaxZslDepth);
            break;
        case 16: snprintf(name, sizeof(name), "Infinite Burst Capture (param:2~Infinite,0)"); break;
        case 17: snprintf(name, sizeof(name), "Infinite Burst + ZSL (param:2~Infinite,1~%d)", cap.iMaxZslDepth); break;
        case 32: snprintf(name, sizeof(name), "Bracket Burst Capture (param:2~%d,0)", cap.iMaxBurstCnt); break;
        default: HarnessFail("0", kModule, __LINE__);
        }
        out(cur ? "%s]" : "%s", name);
    }
    out("\n");
}

double q16(int32_t v) { return v / 65536.0; }

// The shot-mode items; the camera section puts the orientation item
// after the band filter and lists every focus mode as it stands.
void shot_mode_items(const CAM_ShotModeCapability &cap, const CAM_ShootingParameters &p,
                     const CAM_CameraCapability *pCamera) {
    if (cap.iMaxFaceNum > 0) {
        out("<sf: %d>\tstart face detection\t", 2);
        if (cap.bSupportSmileDetect) out("\t[%d - smile detection]", 6);
        if (cap.bSupportBlinkDetect) out("\t[%d - real blink detection]", 10);
        if (cap.bSupportPostBlinkDetect) out("\t[%d - post blink detection]\n", 18);
        out("\n<cf>:cancel face detecton\n");
    }
    if (bounded(cap.iSupportedExpModeCnt) > 0) {
        out("<em: %d>:\tset exposure mode\t", p.eExpMode);
        list(cap.eSupportedExpMode, cap.iSupportedExpModeCnt, p.eExpMode, table(kExpModeNames));
    }
    if (cap.bSupportAELock == 1) out("<ael: %d>:\tset auto exposure lock(0, 1)\n", p.bAELock);
    out("<emm: %d>:\tset exposure metering mode\t", p.eExpMeterMode);
    list(cap.eSupportedExpMeter, cap.iSupportedExpMeterCnt, p.eExpMeterMode, table(kMeterNames));
    out("<ev: %d>:\tset EV (%d ev ~ %d ev, step: %d)\n", p.iEvCompQ16, cap.iMinEVComp, cap.iMaxEVComp,
        cap.iEVCompStep);
    out("<iso: %d>:\tset ISO mode\t", p.eIsoMode);
    list(cap.eSupportedIso, cap.iSupportedIsoCnt, p.eIsoMode, table(kIsoNames));
    out("<st: %.3f>:\tset shutter time (%.3f sec - %.3f sec)\n", q16(p.iShutterSpeedQ16), q16(cap.iMinShutSpdQ16),
        q16(cap.iMaxShutSpdQ16));
    out("<fn: %.1f>:\tset f-number (%.1f - %.1f)\n", q16(p.iFNumQ16), q16(cap.iMinFNumQ16), q16(cap.iMaxFNumQ16));
    out("<bf: %d>:\tset band filter\t", p.eBandFilter);
    list(cap.eSupportedBdFlt, cap.iSupportedBdFltCnt, p.eBandFilter, table(kBandFilterNames));
    if (pCamera) {
        out("<so: %d>:\tset orientation\t", p.iSensorOrientation);
        list(pCamera->eSupportedSensorRotate, pCamera->iSupportedSensorRotateCnt, p.iSensorOrientation,
             table(kOrientationNames));
    }
    out("<sm: %d>:\tset flash mode\t", p.eFlashMode);
    list(cap.eSupportedFlashMode, cap.iSupportedFlashModeCnt, p.eFlashMode, table(kFlashNames), true);
    out("<wb: %d>:\tset white balance mode\t", p.eWhiteBalanceMode);
    list(cap.eSupportedWB, cap.iSupportedWBCnt, p.eWhiteBalanceMode, table(kWbNames));
    out("<fm: %d>:\tset focus mode\t", p.eFocusMode);
    if (pCamera) {
        list(cap.eSupportedFocusMode, cap.iSupportedFocusModeCnt, p.eFocusMode, kFocusModes);
    } else {
        // each mode once, at its first place, never bracketed
        const int32_t n = bounded(cap.iSupportedFocusModeCnt);
        for (int32_t i = 0; i < n; ++i) {
            bool seen = false;
            for (int32_t j = 0; j < i && !seen; ++j) seen = cap.eSupportedFocusMode[j] == cap.eSupportedFocusMode[i];
            if (seen) continue;
            const char *name = name_of(kFocusModes, cap.eSupportedFocusMode[i], __LINE__);
            out("\t%d - %s", cap.eSupportedFocusMode[i], name);
        }
        out("\n");
    }
    out("<fzm: %d>:\tset focus zone mode\t", p.eFocusZoneMode);
    list(cap.eSupportedFocusZone, cap.iSupportedFocusZoneCnt, p.eFocusZoneMode, kFocusZones);
    out("<z: %.2f>:\tset digital zoom (%.2f - %.2f)\n", q16(p.iDigZoomQ16), q16(cap.iMinDigZoomQ16),
        q16(cap.iMaxDigZoomQ16));
    out("<fr: %.2f>:\tset frame rate (%.2f - %.2f)\n", q16(p.iFpsQ16), q16(cap.iMinFpsQ16), q16(cap.iMaxFpsQ16));
    out("<ce: %d>:\tset color effect\t", p.eColorEffect);
    list(cap.eSupportedColorEffect, cap.iSupportedColorEffectCnt, p.eColorEffect, table(kEffectNames));
    if (bounded(cap.iSupportedVideoSubModeCnt) > 0) {
        out("<vidmode: %d>:\tset video sub-mode\t", p.eVideoSubMode);
        list(cap.eSupportedVideoSubMode, cap.iSupportedVideoSubModeCnt, p.eVideoSubMode, table(kVideoSubModeNames));
    }
    if (bounded(cap.iSupportedStillSubModeCnt) > 0) {
        out("<stillmode: %d, %d, %d>:\tset still sub-mode\t", p.eStillSubMode, p.stStillSubModeParam.iBurstCnt,
            p.stStillSubModeParam.iZslDepth);
        still_submodes(cap, p.eStillSubMode);
    }
    out("\n");
    out("<far: %d>: \t preivew favor aspect ratio or FOV (0, 1)\n", p.bFavorAspectRatio ? 1 : 0);
    out("<b: %d>:\tset brightness (%d ~ %d)\n", p.iBrightness, cap.iMinBrightness, cap.iMaxBrightness);
    out("<c: %d>:\tset contrast (%d ~ %d)\n", p.iContrast, cap.iMinContrast, cap.iMaxContrast);
    out("<s: %d>:\tset saturation (%d ~ %d)\n", p.iSaturation, cap.iMinSaturation, cap.iMaxSaturation);
    out("<fp: %d>:\tset focus position (%d ~ %d)\n", p.iFocusPos, cap.iMinFocusPos, cap.iMaxFocusPos);
    out("<wbs: %.3f, %.3f>:\t\t <red scale, blue scale>\n", q16(p.iWbRedScaleQ16), q16(p.iWbBlueScaleQ16));
    out("<gn: %.3f, %.3f, %.3f>:\t <analog gain, digital gain, isp gain>\n", q16(p.stKeloGains.iAnalogGainQ16),
        q16(p.stKeloGains.iDigitalGainQ16), q16(p.stKeloGains.iIspGainQ16));
}

void sizes(const CAM_PortCapability &pc, const CAM_PortConfig &cfg) {
    if (pc.bArbitrarySize) {
        out("\t%d x %d - %d x %d\n", pc.stMin.iWidth, pc.stMin.iHeight, pc.stMax.iWidth, pc.stMax.iHeight);
        return;
    }
    for (int32_t i = 0; i < bounded(pc.iSupportedSizeCnt); ++i) {
        const CAM_Size &s = pc.stSupportedSize[i];
        out(s.iWidth == cfg.iWidth && s.iHeight == cfg.iHeight ? "\t[%d x %d]" : "\t%d x %d", s.iWidth, s.iHeight);
    }
    out("\n");
}

} // namespace

CAM_Error DumpShotModeCaps(CAM_DeviceHandle hHandle, CAM_ShotModeCapability stCap) {
    CAM_ShootingParameters params;
    memset(&params, 0, sizeof(params));
    const CAM_Error ret = CHECK(CAM_GetShootingParameters(hHandle, &params));
    shot_mode_items(stCap, params, nullptr);
    return ret;
}

CAM_Error DumpAllShotModeCaps(CAM_DeviceHandle hHandle, const CAM_CameraCapability *pCap) {
    CAM_ShootingParameters params;
    memset(&params, 0, sizeof(params));
    int32_t hint = 0;
    CHECK(CAM_GetShootingParameters(hHandle, &params));
    CHECK(CAM_GetRecordingHint(hHandle, &hint));
    const int32_t *modes = hint ? pCap->eSupportedVideoShotMode : pCap->eSupportedStillShotMode;
    const int32_t count = bounded(hint ? pCap->iSupportedVideoShotModeCnt : pCap->iSupportedStillShotModeCnt);
    CAM_Error ret = CAM_ERROR_NONE;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = modes[i];
        const char *head = m == params.ePhotoMode ? "*************************************pm: %d -"
                                                  : "*************************************pm: %d - ";
        out(head, m);
        const char *name = name_of(kShotModes, m, __LINE__);
        out("%s start*************************************\n", name);
        CAM_ShotModeCapability cap;
        memset(&cap, 0, sizeof(cap));
        ret = hint ? CAM_QueryVideoShotModeCap(hHandle, m, &cap) : CAM_QueryCaptureShotModeCap(hHandle, m, &cap);
        DumpShotModeCaps(hHandle, cap);
        out(head, m);
        out("%s end*************************************\n", name);
    }
    return ret;
}

CAM_Error DumpCameraCaps(CAM_DeviceHandle hHandle, const CAM_CameraCapability *pCap) {
    CAM_PortConfig cfg;
    CAM_ShootingParameters params;
    memset(&cfg, 0, sizeof(cfg));
    memset(&params, 0, sizeof(params));

    int32_t id = 0;
    CHECK(CAM_GetSensorID(hHandle, &id));
    out("<sensor: %d>:\tset sensor id\t", id);
    int32_t count = 0;
    CAM_DeviceProp sensors[CAM_MAX_SENSORS];
    memset(sensors, 0, sizeof(sensors));
    CHECK(CAM_EnumSensors(hHandle, &count, sensors));
    for (int32_t i = 0; i < count && i < CAM_MAX_SENSORS; ++i)
        out(i == id ? "\t[%d: %.32s]" : "\t%d: %.32s", i, sensors[i].sName);
    out("\n");

    const CAM_PortCapability *ports = pCap->stPortCapability;
    CHECK(CAM_PortGetConfig(hHandle, CAM_PORT_PREVIEW, &cfg));
    out("<ps: %d x %d>:\tset preview size \t", cfg.iWidth, cfg.iHeight);
    sizes(ports[0], cfg);
    out("<pf: %d>:\tset preview format\t", cfg.eFormat);
    list(ports[0].eSupportedFormat, ports[0].iSupportedFormatCnt, cfg.eFormat, kPreviewFormats);
    CHECK(CAM_PortGetConfig(hHandle, CAM_PORT_VIDEO, &cfg));
    out("<vs: %d x %d>:\tset video size\t", cfg.iWidth, cfg.iHeight);
    sizes(ports[1], cfg);
    CHECK(CAM_PortGetConfig(hHandle, CAM_PORT_STILL, &cfg));
    out("<ss: %d x %d>:\tset still size\t", cfg.iWidth, cfg.iHeight);
    sizes(ports[2], cfg);
    out("<ssf: %d>:\tset still format\t", cfg.eFormat);
    list(ports[2].eSupportedFormat, ports[2].iSupportedFormatCnt, cfg.eFormat, kStillFormats);
    out("<sqf: %d>:\tstill quality factor   (%d ~ %d)\n", cfg.iJpegWords[1], pCap->iMinJpegQuality,
        pCap->iMaxJpegQuality);
    out("<r>:\tswitch on/off video recording\n<hp>:\thalf-press to prepare taking picture\n<rp>:\trelease-press to "
        "cancel capture\n<p>:\tfull-press to take picture\n");

    int32_t hint = 0;
    CHECK(CAM_GetRecordingHint(hHandle, &hint));
    out("<rh: %d>:\tset Recording Hint\t", hint);
    out("\t[%d - intend to recording] \t[%d - intend to capture]\n", 1, 0);
    CHECK(CAM_GetShootingParameters(hHandle, &params));
    out("<pm: %d>:\tset photo mode\t", params.ePhotoMode);
    if (hint) list(pCap->eSupportedVideoShotMode, pCap->iSupportedVideoShotModeCnt, params.ePhotoMode, kShotModes);
    else list(pCap->eSupportedStillShotMode, pCap->iSupportedStillShotModeCnt, params.ePhotoMode, kShotModes);
    CAM_ShotModeCapability cap;
    memset(&cap, 0, sizeof(cap));
    const CAM_Error ret = CHECK(hint ? CAM_QueryVideoShotModeCap(hHandle, params.ePhotoMode, &cap)
                                     : CAM_QueryCaptureShotModeCap(hHandle, params.ePhotoMode, &cap));
    shot_mode_items(cap, params, pCap);
    return ret;
}

int _test_get_camera_caps(CAM_DeviceHandle hHandle) {
    CHECK(CAM_SetEventHandler(hHandle, CapsTestEventHandler, hHandle));
    CAM_CameraCapability cap;
    memset(&cap, 0, sizeof(cap));
    CHECK(CAM_QueryCameraCap(hHandle, gSensorId, &cap));
    g_dump = sandbox_fopen("/data/cap.scp", "wt");
    if (!g_dump) return 0;
    CAM_SetRecordingHint(hHandle, 0);
    banner("-------------------camera caps with recordhit = false start------------------");
    DumpCameraCaps(hHandle, &cap);
    banner("-------------------camera caps with recordhit = false end------------------");
    banner("-------------------still shot mode caps with recordhit = false start------------------");
    DumpAllShotModeCaps(hHandle, &cap);
    banner("-------------------still shot mode caps with recordhit = false end------------------");
    CAM_SetRecordingHint(hHandle, 1);
    banner("-------------------camera caps with recordhit = true start------------------");
    DumpCameraCaps(hHandle, &cap);
    banner("-------------------camera caps with recordhit = true end------------------");
    banner("-------------------video shot mode caps with recordhit = true start------------------");
    DumpAllShotModeCaps(hHandle, &cap);
    banner("-------------------video shot mode caps with recordhit = true end------------------");
    const CAM_Error ret = CAM_SetRecordingHint(hHandle, 0);
    fclose(g_dump);
    g_dump = nullptr;
    CHECK(ret);
    return 0;
}

int test_get_camera_caps(CAM_DeviceHandle hHandle) { return _test_get_camera_caps(hHandle); }

void CapsTestEventHandler(int32_t eEventId, void *pParam, void *pUserData) {
    ReportCamEvent(eEventId, pParam, pUserData, kModule, __LINE__, &g_shutter_count);
}
