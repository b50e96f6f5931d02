// The command language of the interactive test: ParseCommand turns one
// line of standard input into a command code and its argument words (or
// carries out the lines that only change a harness setting); PrintHelp
// lists every command with its current value and the supported values.
#include "cam_names.h"
#include "harness.h"

#include <platform/sandbox.h>

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char kModule[] = "test_harness";

// ---------------------------------------------------------------- parsing

// Fixed-point conversions of typed reals; values outside the word saturate.
int32_t to_word(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(v);
}
int32_t to_word_single(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Whole numbers of a scanf-like pattern (literal characters, blanks that
// match any run of white space, %d), converted as scanf's %d would but
// saturating at the ends of the word where scanf's result would wrap;
// each is stored as soon as it is converted. The count converted.
int scan_ints(const char *line, const char *pattern, int32_t *const out[], int max) {
    int n = 0;
    for (const char *f = pattern; *f; ++f) {
        if (isspace(static_cast<unsigned char>(*f))) {
            while (isspace(static_cast<unsigned char>(*line))) ++line;
        } else if (f[0] == '%' && f[1] == 'd') {
            ++f;
            while (isspace(static_cast<unsigned char>(*line))) ++line;
            const char *at = line;
            const bool negative = *at == '-';
            if (*at == '-' || *at == '+') ++at;
            if (!isdigit(static_cast<unsigned char>(*at)) || n >= max) return n;
            int64_t v = 0;
            for (; isdigit(static_cast<unsigned char>(*at)); ++at)
                if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*at - '0');
            if (negative) v = -v;
            *out[n++] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
            line = at;
        } else {
            if (*line != *f) return n;
            ++line;
        }
    }
    return n;
}

enum class Kind { Word, Ints, Real, Dump, Setting, Path, Name };

struct Pattern {
    const char *text;     // the word, or the scanf pattern
    uint32_t code;        // 0 for the lines the parser carries out
    Kind kind;
    int count;            // numbers the pattern converts
};

// In the order they are tried; the first that matches wins.
const Pattern kPatterns[] = {
    {"q", 1, Kind::Word, 0},
    {"?", 2, Kind::Word, 0},
    {"sensor: %d", 3, Kind::Ints, 1},
    {"ss: %d x %d", 4, Kind::Ints, 2},
    {"vs: %d x %d", 5, Kind::Ints, 2},
    {"ps: %d x %d", 6, Kind::Ints, 2},
    {"pf: %d", 7, Kind::Ints, 1},
    {"dump: %d, %d", 0, Kind::Dump, 2},
    {"vf: %d", 9, Kind::Ints, 1},
    {"ssf: %d", 8, Kind::Ints, 1},
    {"ssr: %d", 10, Kind::Ints, 1},
    {"hp", 11, Kind::Word, 0},
    {"p", 12, Kind::Word, 0},
    {"ut", 48, Kind::Word, 0},
    {"dt", 49, Kind::Word, 0},
    {"rp", 13, Kind::Word, 0},
    {"r", 14, Kind::Word, 0},
    {"far: %d", 15, Kind::Ints, 1},
    {"rh: %d", 16, Kind::Ints, 1},
    {"sf: %d", 44, Kind::Ints, 1},
    {"cf", 45, Kind::Word, 0},
    {"ael: %d", 22, Kind::Ints, 1},
    {"awbl: %d", 31, Kind::Ints, 1},
    {"pm: %d", 20, Kind::Ints, 1},
    {"em: %d", 21, Kind::Ints, 1},
    {"emm: %d", 23, Kind::Ints, 1},
    {"ev: %d", 24, Kind::Ints, 1},
    {"iso: %d", 25, Kind::Ints, 1},
    {"st: %f", 26, Kind::Real, 1},
    {"el: %f", 27, Kind::Real, 1},
    {"fn: %d", 28, Kind::Ints, 1},
    {"bf: %d", 42, Kind::Ints, 1},
    {"sm: %d", 29, Kind::Ints, 1},
    {"wb: %d", 30, Kind::Ints, 1},
    {"fm: %d", 32, Kind::Ints, 1},
    {"fzm: %d", 33, Kind::Ints, 1},
    {"fp: %d", 34, Kind::Ints, 1},
    {"z: %f", 35, Kind::Real, 1},
    {"fr: %f", 36, Kind::Real, 1},
    {"mt: %d", 0, Kind::Setting, 1},
    {"br: %d", 0, Kind::Setting, 1},
    {"ce: %d", 37, Kind::Ints, 1},
    {"fe: %d", 38, Kind::Ints, 1},
    {"b: %d", 39, Kind::Ints, 1},
    {"c: %d", 41, Kind::Ints, 1},
    {"s: %d", 40, Kind::Ints, 1},
    {"so: %d", 43, Kind::Ints, 1},
    {"vidmode: %d", 17, Kind::Ints, 1},
    {"sqf: %d", 19, Kind::Ints, 1},
    {"stillmode: %d, %d, %d", 18, Kind::Ints, 3},
    {"gn: %f", 47, Kind::Real, 1},
    {"wbs: %f, %f, %f, %f", 46, Kind::Real, 4},
    {"cp:", 0, Kind::Path, 0},
    {"cn:", 0, Kind::Name, 0},
    {"vp:", 0, Kind::Path, 0},
    {"vn:", 0, Kind::Name, 0},
    {"pp:", 0, Kind::Path, 0},
    {"pn:", 0, Kind::Name, 0},
};

// A fixed-point word from the typed real, by command.
int32_t real_word(uint32_t code, float v) {
    switch (code) {
    case 27: return to_word(static_cast<double>(v) * 16.0);
    case 35: return to_word_single(v * 65536.0f + 0.5f);
    case 36: return to_word_single(v * 65536.0f);
    case 46: return to_word(static_cast<double>(v) * 128.0);
    default: return to_word(static_cast<double>(v) * 65536.0); // st, gn
    }
}

bool match_reals(const Pattern &p, const char *line, int32_t words[4]) {
    float v[4] = {0, 0, 0, 0};
    const int n = p.count == 4 ? sscanf(line, p.text, &v[0], &v[1], &v[2], &v[3]) : sscanf(line, p.text, &v[0]);
    for (int i = 0; i < n && i < p.count; ++i) words[i] = real_word(p.code, v[i]);
    return n == p.count;
}

// The path and name lines: the text after the colon up to the first blank.
bool match_text(const Pattern &p, const char *line) {
    const size_t prefix = strlen(p.text);
    if (strncmp(line, p.text, prefix) != 0) return false;
    const char *text = line + prefix;
    while (*text == ' ' || *text == '\t') ++text; // the blank every other command allows
    size_t len = 0;
    while (text[len] && !isspace(static_cast<unsigned char>(text[len]))) ++len;
    if (len == 0) return false;

    const char kind = p.text[0]; // c capture, v video, p preview
    const char *what = kind == 'c' ? "capture" : kind == 'v' ? "video" : "preview";
    const bool path = p.kind == Kind::Path;
    if (len > static_cast<size_t>(kPathMax)) {
        printf(" refused an command to set %s %s of %zu characters, at most %d\n", what, path ? "path" : "name", len,
               kPathMax);
        return true;
    }
    char value[kPathMax + 1];
    memcpy(value, text, len);
    value[len] = '\0';
    char *dest = kind == 'c' ? (path ? gCapturePath : gCaptureName)
                 : kind == 'v' ? (path ? gVideoPath : gVideoName)
                               : (path ? gPreviewPath : gPreviewName);
    if (path) {
        if (sandbox_access(value, W_OK) != 0) {
            printf(" ignored an command to set %s path[%s]: not a writable directory\n", what, value);
            return true;
        }
        if (kind == 'c') gCaptureIndex.store(0);
        if (kind == 'v') gVideoIndex = 0;
    }
    memcpy(dest, value, len + 1);
    printf(" detected an command to set %s %s[%s], with length:%d\n", what, path ? "path" : "name", dest,
           static_cast<int>(len));
    return true;
}

// True when the line is taken by this pattern (code and words set then).
bool try_pattern(const Pattern &p, const char *line, uint32_t *code, int32_t words[4]) {
    switch (p.kind) {
    case Kind::Word:
        if (strcmp(line, p.text) != 0) return false;
        *code = p.code;
        return true;
    case Kind::Ints: {
        int32_t *const out[] = {&words[0], &words[1], &words[2]};
        if (scan_ints(line, p.text, out, 3) != p.count) return false;
        *code = p.code;
        return true;
    }
    case Kind::Real:
        if (!match_reals(p, line, words)) return false;
        *code = p.code;
        return true;
    case Kind::Dump: {
        // the numbers go straight into the settings as they are converted
        int32_t *const out[] = {&gDumpInterval, &gDumpFrames};
        if (scan_ints(line, p.text, out, 2) != 2) return false;
        *code = 0;
        return true;
    }
    case Kind::Setting: {
        int32_t v;
        int32_t *const out[] = {&v};
        if (scan_ints(line, p.text, out, 1) != 1) return false;
        if (p.text[0] == 'm') {
            gEncoderType = v;
            printf("Encoder Media Type set to %d (1: mpeg4; 2:h.263; 3:h.264) \n", v);
        } else {
            gBitRate = v;
            printf("Encoder Bit Rate set to %d \n", v);
        }
        *code = 0;
        return true;
    }
    case Kind::Path:
    case Kind::Name:
        if (!match_text(p, line)) return false;
        *code = 0;
        return true;
    }
    return false;
}

} // namespace

int ParseCommandLine(const char *pLine, uint32_t *pCode, int32_t pWords[4]) {
    uint32_t code = 0;
    bool taken = false;
    for (const Pattern &p : kPatterns)
        if ((taken = try_pattern(p, pLine, &code, pWords))) break;
    if (!taken && pLine[0] != '\0') printf(" ignored [%s]: no such command or its arguments are wrong (? lists them)\n", pLine);
    fflush(stdout);
    *pCode = code;
    return 0;
}

int ParseCommandChunk(const char *pData, size_t iSize, uint32_t *pCode, int32_t pWords[4]) {
    char line[256];
    memset(line, 0, sizeof(line));
    if (iSize > 255) iSize = 255;
    if (iSize > 0) {
        memcpy(line, pData, iSize);
        line[iSize - 1] = '\0'; // the line end
    }
    return ParseCommandLine(line, pCode, pWords);
}

int ParseCommand(CAM_DeviceHandle, uint32_t *pCode, int32_t pWords[4]) {
    char chunk[255];
    const ssize_t n = read(0, chunk, sizeof(chunk));
    return ParseCommandChunk(chunk, n > 0 ? static_cast<size_t>(n) : 0, pCode, pWords);
}

// ---------------------------------------------------------------- help

namespace {

using namespace cam_names; // Name and the shared tables

#define NAMES(id, ...) const Name id[] = {__VA_ARGS__}
NAMES(kFormatNames, {1005, "BGGR10"}, {1008, "RGGB16"}, {1009, "BGGR16"}, {1010, "GRBG16"}, {1011, "GBRG16"},
      {2000, "RGB888"}, {2003, "RGB565"}, {2005, "BGR888"}, {2008, "BGR565"}, {3000, "YUV444P"}, {3001, "YUV444I"},
      {3002, "YUV422P"}, {3003, "YUYV"}, {3004, "UYVY"}, {3005, "YVYU"}, {3006, "VYUY"}, {3007, "YVU420P"},
      {3008, "YUV420P"}, {3009, "YUV420SP"}, {3010, "YVU420SP"}, {4000, "JPEG"});
NAMES(kRotationNames, {0, "NORMAL"}, {1, "90L"}, {2, "90R"}, {3, "180"}, {4, "HFLIP"}, {5, "VFLIP"}, {6, "DFLIP"},
      {7, "ADFLIP"});
NAMES(kShotModeNames, {0, "Auto"}, {1, "Manual"}, {2, "Portrait"}, {3, "Landscape"}, {4, "Night portrait"},
      {5, "Night"}, {6, "Child"}, {7, "Indoor"}, {8, "Plant"}, {9, "Snow"}, {10, "Beach"}, {11, "Fire work"},
      {12, "Submarine"}, {13, "Whiteboard"}, {14, "Sports"}, {15, "Text"}, {21, "Party"}, {30, "auto scene detect"},
      {31, "HDR"}, {32, "bestshot"}, {33, "Test"});
NAMES(kFaceEffectNames, {0, "Off"}, {1, "face_beautify"});
#undef NAMES

struct NameTable {
    const Name *names;
    size_t count;
    const char *unnamed; // printed before the assertion, or null
    bool bayer_named;    // formats only: the Bayer codes have names here
};
template <size_t N> NameTable table(const Name (&t)[N], const char *unnamed = nullptr) { return {t, N, unnamed, true}; }

void unnamed(const NameTable &t, int32_t code) {
    if (t.unnamed) {
        printf(t.unnamed, code);
        if (t.unnamed[strlen(t.unnamed) - 1] != '\n') printf("\n");
    }
    fflush(stdout);
    HarnessAssert(0, kModule, __LINE__);
}

const char *name_of(const NameTable &t, int32_t code) {
    if (!t.bayer_named && code >= 1000 && code < 2000) return nullptr;
    for (size_t i = 0; i < t.count; ++i)
        if (t.names[i].code == code) return t.names[i].name;
    return nullptr;
}

void line(const char *text) { printf("%s\n", text); }

// "\t%d - name" entries, the current one bracketed, then the line end.
void print_list(const int32_t *values, int32_t count, int32_t current, const NameTable &t, bool flash = false) {
    const int32_t n = count < 0 ? 0 : count > CAM_MAX_LIST ? CAM_MAX_LIST : count;
    for (int32_t i = 0; i < n; ++i) {
        const bool is_current = values[i] == current;
        if (flash) printf(is_current ? "\t[ %d - " : "\t  %d - ", values[i]);
        else printf(is_current ? "\t[%d - " : "\t%d - ", values[i]);
        const char *name = name_of(t, values[i]);
        if (!name) unnamed(t, values[i]);
        printf(is_current ? "%s]" : "%s", name);
    }
    printf("\n");
}

void print_sizes(const CAM_PortCapability &pc, const CAM_PortConfig &cfg) {
    if (pc.bArbitrarySize) {
        printf("\t%d x %d - %d x %d\n", pc.stMin.iWidth, pc.stMin.iHeight, pc.stMax.iWidth, pc.stMax.iHeight);
        return;
    }
    const int32_t n = pc.iSupportedSizeCnt < 0 ? 0 : pc.iSupportedSizeCnt > CAM_MAX_LIST ? CAM_MAX_LIST
                                                                                          : pc.iSupportedSizeCnt;
    for (int32_t i = 0; i < n; ++i) {
        const CAM_Size &s = pc.stSupportedSize[i];
        printf(s.iWidth == cfg.iWidth && s.iHeight == cfg.iHeight ? "\t[%d x %d]" : "\t%d x %d", s.iWidth, s.iHeight);
    }
    printf("\n");
}

// Still sub-mode entries carry the capability's bounds in their names.
void print_still_submodes(const CAM_ShotModeCapability &cap, int32_t current) {
    const int32_t n = cap.iSupportedStillSubModeCnt > CAM_MAX_LIST ? CAM_MAX_LIST : cap.iSupportedStillSubModeCnt;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t mode = cap.eSupportedStillSubMode[i];
        const bool is_current = mode == current;
        printf(is_current ? "\t[%d - " : "\t%d - ", mode);
        switch (mode) {
        case 0: printf("Simple (param:1,0)"); break;
        case 1: printf("Zero Shutter Lag (param:1,1~%d)", cap.iMaxZslDepth); break;
        case 2: printf("High Dynamic Range(param:1,0)"); break;
        case 4: printf("Burst Capture (param:2~%d,0)", cap.iMaxBurstCnt); break;
        case 5: printf("Burst + ZSL (param:2~%d,1~%d)", cap.iMaxBurstCnt, cap.iMaxZslDepth); break;
        case 16: printf("Infinite Burst Capture (param:2~Infinite,0)"); break;
        case 17: printf("Infinite Burst + ZSL (param:2~Infinite,1~%d)", cap.iMaxZslDepth); break;
        case 32: printf("Bracket Burst Capture (param:2~%d,0)", cap.iMaxBurstCnt); break;
        default: fflush(stdout); HarnessAssert(0, kModule, __LINE__);
        }
        if (is_current) printf("]");
    }
    printf("\n");
}

double q16(int32_t v) { return v / 65536.0; }

} // namespace

CAM_Error PrintHelp(CAM_DeviceHandle hHandle, CAM_CameraCapability *pCap) {
    const CAM_CameraCapability &cap = *pCap;
    NameTable formats = table(kFormatNames);
    NameTable video_formats = formats;
    video_formats.bayer_named = false;

    line("<q>:\texit this application");
    line("<?>:\tprint this menu");

    int32_t sensor = 0, count = 0;
    CAM_DeviceProp sensors[CAM_MAX_SENSORS];
    CheckCamResult(CAM_GetSensorID(hHandle, &sensor), kModule, __LINE__);
    CheckCamResult(CAM_EnumSensors(hHandle, &count, sensors), kModule, __LINE__);
    printf("<sensor: %d>:\tset sensor id\n", sensor);
    for (int32_t i = 0; i < count && i < CAM_MAX_SENSORS; ++i)
        printf(i == sensor ? "\t[%d: %.32s]" : "\t%d: %.32s", i, sensors[i].sName);
    printf("\n");

    CAM_PortConfig port[3];
    for (int p = 0; p < 3; ++p) CheckCamResult(CAM_PortGetConfig(hHandle, p, &port[p]), kModule, __LINE__);
    const CAM_PortCapability &pc0 = cap.stPortCapability[CAM_PORT_PREVIEW];
    printf("<ps: %d x %d>:\tset preview size\n", port[0].iWidth, port[0].iHeight);
    print_sizes(pc0, port[0]);
    printf("<pf: %d>:\tset preview format\n", port[0].eFormat);
    print_list(pc0.eSupportedFormat, pc0.iSupportedFormatCnt, port[0].eFormat, video_formats);

    const CAM_PortCapability &pc1 = cap.stPortCapability[CAM_PORT_VIDEO];
    if (gIspSensor) {
        printf("<vf: %d>:\tset Video format\n", port[1].eFormat);
        print_list(pc1.eSupportedFormat, pc1.iSupportedFormatCnt, port[1].eFormat, video_formats);
    }
    printf("<vs: %d x %d>:\tset video size\n", port[1].iWidth, port[1].iHeight);
    print_sizes(pc1, port[1]);

    const CAM_PortCapability &pc2 = cap.stPortCapability[CAM_PORT_STILL];
    printf("<ss: %d x %d>:\tset still size\n", port[2].iWidth, port[2].iHeight);
    print_sizes(pc2, port[2]);
    printf("<ssr: %d>:\tset still rotate\n", port[2].eRotation);
    print_list(cap.eSupportedStillRotate, cap.iSupportedStillRotateCnt, port[2].eRotation, table(kRotationNames));
    printf("<ssf: %d>:\tset still format\n", port[2].eFormat);
    print_list(pc2.eSupportedFormat, pc2.iSupportedFormatCnt, port[2].eFormat, formats);
    printf("<sqf: %d>:\tstill quality factor\n", port[2].iJpegWords[1]);

    line("<r>:\tswitch on/off video recording");
    line("<hp>:\thalf-press to prepare taking picture");
    line("<rp>:\trelease-press to cancel capture");
    line("<p>:\tfull-press to take picture");
    int32_t hint = 0;
    CheckCamResult(CAM_GetRecordingHint(hHandle, &hint), kModule, __LINE__);
    printf("<rh: %d>:\tset Recording Hint\n", hint);
    printf("\t[%d - intend to recording] \t[%d - intend to capture]\n", 1, 0);

    CAM_ShootingParameters sp;
    memset(&sp, 0, sizeof(sp));
    CheckCamResult(CAM_GetShootingParameters(hHandle, &sp), kModule, __LINE__);
    printf("<pm: %d>:\tset photo mode\n", sp.ePhotoMode);
    if (hint == 0)
        print_list(cap.eSupportedStillShotMode, cap.iSupportedStillShotModeCnt, sp.ePhotoMode,
                   table(kShotModeNames, "unknow shot mode[%d]"));
    else
        print_list(cap.eSupportedVideoShotMode, cap.iSupportedVideoShotModeCnt, sp.ePhotoMode,
                   table(kShotModeNames, "unknow shot mode[%d]"));

    CAM_ShotModeCapability mc;
    memset(&mc, 0, sizeof(mc));
    const CAM_Error ret = CheckCamResult(hint == 0 ? CAM_QueryCaptureShotModeCap(hHandle, sp.ePhotoMode, &mc)
                                                   : CAM_QueryVideoShotModeCap(hHandle, sp.ePhotoMode, &mc),
                                         kModule, __LINE__);
    if (mc.iMaxFaceNum > 0) {
        printf("<sf: %d>\tstart face detection\n", 2);
        printf("\t[%d - face detection]", 2);
        if (mc.bSupportSmileDetect) printf("\t%d - smile detection", 6);
        if (mc.bSupportBlinkDetect) printf("\t%d - real blink detection", 10);
        if (mc.bSupportPostBlinkDetect) printf("\t%d - post blink detection", 18);
        printf("\n");
        line("\n<cf>:cancel face detecton");
    }
    if (mc.iSupportedExpModeCnt > 0) {
        printf("<em: %d>:\tset exposure mode\n", sp.eExpMode);
        print_list(mc.eSupportedExpMode, mc.iSupportedExpModeCnt, sp.eExpMode, table(kExpModeNames));
    }
    if (mc.bSupportAELock) printf("<ael: %d>:\tset auto exposure lock(0, 1)\n", sp.bAELock);
    printf("<emm: %d>:\tset exposure metering mode\n", sp.eExpMeterMode);
    print_list(mc.eSupportedExpMeter, mc.iSupportedExpMeterCnt, sp.eExpMeterMode, table(kMeterNames));
    printf("<ev: %d>:\tset EV (%d ev ~ %d ev, step: %d)\n", sp.iEvCompQ16, mc.iMinEVComp, mc.iMaxEVComp,
           mc.iEVCompStep);
    printf("<iso: %d>:\tset ISO mode\n", sp.eIsoMode);
    print_list(mc.eSupportedIso, mc.iSupportedIsoCnt, sp.eIsoMode, table(kIsoNames));
    printf("<st: %.3f>:\tset shutter time (%.3f sec - %.3f sec)\n", q16(sp.iShutterSpeedQ16), q16(mc.iMinShutSpdQ16),
           q16(mc.iMaxShutSpdQ16));
    printf("<el: %.3f>:\tset exposure line\n", sp.iExposureLineQ4 / 16.0);
    printf("<fn: %.1f>:\tset f-number (%.1f - %.1f)\n", q16(sp.iFNumQ16), q16(mc.iMinFNumQ16), q16(mc.iMaxFNumQ16));
    printf("<bf: %d>:\tset band filter\n", sp.eBandFilter);
    print_list(mc.eSupportedBdFlt, mc.iSupportedBdFltCnt, sp.eBandFilter, table(kBandFilterNames));
    printf("<so: %d>:\tset orientation\n", sp.iSensorOrientation);
    print_list(cap.eSupportedSensorRotate, cap.iSupportedSensorRotateCnt, sp.iSensorOrientation,
               table(kOrientationNames));
    printf("<sm: %d>:\tset flash mode\n", sp.eFlashMode);
    print_list(mc.eSupportedFlashMode, mc.iSupportedFlashModeCnt, sp.eFlashMode, table(kFlashNames), true);
    printf("<wb: %d>:\tset white balance mode\n", sp.eWhiteBalanceMode);
    print_list(mc.eSupportedWB, mc.iSupportedWBCnt, sp.eWhiteBalanceMode, table(kWbNames));
    printf("<fm: %d>:\tset focus mode\n", sp.eFocusMode);
    print_list(mc.eSupportedFocusMode, mc.iSupportedFocusModeCnt, sp.eFocusMode,
               table(kFocusModeNames, "invalid focus mode[%d]\n"));
    printf("<fzm: %d>:\tset focus zone mode\n", sp.eFocusZoneMode);
    print_list(mc.eSupportedFocusZone, mc.iSupportedFocusZoneCnt, sp.eFocusZoneMode,
               table(kFocusZoneNames, "invalid focus zone mode[%d]\n"));
    printf("<z: %.2f>:\tset digital zoom (%.2f - %.2f)\n", q16(sp.iDigZoomQ16), q16(mc.iMinDigZoomQ16),
           q16(mc.iMaxDigZoomQ16));
    printf("<fr: %.2f>:\tset frame rate (%.2f - %.2f)\n", q16(sp.iFpsQ16), q16(mc.iMinFpsQ16), q16(mc.iMaxFpsQ16));
    printf("<ce: %d>:\tset color effect\n", sp.eColorEffect);
    print_list(mc.eSupportedColorEffect, mc.iSupportedColorEffectCnt, sp.eColorEffect, table(kEffectNames));
    if (mc.iSupportedFaceEffectCnt > 0) {
        printf("<fe: %d>:\tset face effect\n", sp.eFaceEffect);
        print_list(mc.eSupportedFaceEffect, mc.iSupportedFaceEffectCnt, sp.eFaceEffect, table(kFaceEffectNames));
    }
    if (mc.iSupportedVideoSubModeCnt > 0) {
        printf("<vidmode: %d>:\tset video sub-mode\n", sp.eVideoSubMode);
        print_list(mc.eSupportedVideoSubMode, mc.iSupportedVideoSubModeCnt, sp.eVideoSubMode,
                   table(kVideoSubModeNames));
    }
    if (mc.iSupportedStillSubModeCnt > 0) {
        printf("<stillmode: %d, %d, %d>:\tset still sub-mode\n", sp.eStillSubMode, sp.stStillSubModeParam.iBurstCnt,
               sp.stStillSubModeParam.iZslDepth);
        print_still_submodes(mc, sp.eStillSubMode);
    }
    printf("\n");

    printf("<far: %d>: \t preivew favor aspect ratio or FOV (0, 1)\n", sp.bFavorAspectRatio ? 1 : 0);
    printf("<b: %d>:\tset brightness (%d ~ %d)\n", sp.iBrightness, mc.iMinBrightness, mc.iMaxBrightness);
    printf("<c: %d>:\tset contrast (%d ~ %d)\n", sp.iContrast, mc.iMinContrast, mc.iMaxContrast);
    printf("<s: %d>:\tset saturation (%d ~ %d)\n", sp.iSaturation, mc.iMinSaturation, mc.iMaxSaturation);
    printf("<fp: %d>:\tset focus position (%d ~ %d)\n", sp.iFocusPos, mc.iMinFocusPos, mc.iMaxFocusPos);
    printf("<wbs: %.3f, %.3f, %.3f, %.3f>:\t <B, Gb, Gr, R>\n", sp.iWbGain[0] / 128.0, sp.iWbGain[1] / 128.0,
           sp.iWbGain[2] / 128.0, sp.iWbGain[3] / 128.0);
    printf("<gn: %.3f>:\t <sensor gain>\n", q16(sp.iSensorGainQ16));
    printf("<dump: %d, %d>:\tdump preview and video frames (interval, frames)\n", gDumpInterval, gDumpFrames);
    line("<ut>:\t Update tuning data");
    line("<dt>:\t Dump tuning data");
    printf("<mt: %d>:\tset encoder media type (1: mpeg4; 2:h.263; 3:h.264)\n", gEncoderType > 0 ? gEncoderType : 3);
    printf("<cp:%s>:\tset capture path\n", gCapturePath);
    line("<cn:name>:\tset capture name");
    line("<vn:name>:\tset video name");
    printf("<vp:%s>:\tset video path\n", gVideoPath);
    printf("<pp:%s>:\tset preview path\n", gPreviewPath);
    line("<pn:name>:\tset preview name");
    fflush(stdout);
    return ret;
}
