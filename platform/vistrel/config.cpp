/*
 * Builds a Config from built-in defaults and then from key=value lines in a file, with later lines
 * applied over earlier ones. Both sources go through one dispatcher, which picks a target by key
 * and hands the text to small parsers. Most capability and parameter keys are looked up in tables
 * that map a name to an offset in a plain record, where the numbers are written as 32-bit words.
 * Unknown keys and most unparsable values are skipped without an error. Two further helpers read a
 * whole file and open a log.
 */
#include "config.h"

#include <platform/sandbox.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vistrel {
namespace {

// Empty parts are dropped, so "a,,b" gives two parts and later ones move up a place. Callers that
// expect a fixed number of parts must check the count.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        if (!cur.empty()) out.push_back(cur);
    return out;
}

// Succeeds only if the whole text is a number. On "12x" it returns false but has already stored 12
// in *v; on empty text *v stays untouched.
bool to_int(const std::string &s, long *v, int base = 10) {
    if (s.empty()) return false;
    char *end = nullptr;
    *v = strtol(s.c_str(), &end, base);
    return end && *end == '\0';
}

bool to_size(const std::string &s, CAM_Size *sz) {
    long w, h;
    const size_t x = s.find('x');
    // Both halves must parse before sz is written, so a failed call leaves it as it was.
    if (x == std::string::npos || !to_int(s.substr(0, x), &w) || !to_int(s.substr(x + 1), &h)) return false;
    sz->iWidth = static_cast<int32_t>(w);
    sz->iHeight = static_cast<int32_t>(h);
    return true;
}

// Base 0 accepts hex and octal: "0x10,010" gives 16 and 8. Entries that are not numbers are
// dropped and not read as 0, so "1,x,3" gives {1, 3} and the 3 lands in the second place.
std::vector<int32_t> int_list(const std::string &s) {
    std::vector<int32_t> out;
    for (const auto &t : split(s, ',')) {
        long v;
        if (to_int(t, &v, 0)) out.push_back(static_cast<int32_t>(v));
    }
    return out;
}

// Copies at most n values, cast to the target's type; with fewer values the remaining elements
// keep what they had.
template <typename T> void put(T *dst, const std::vector<int32_t> &v, size_t n) {
    for (size_t i = 0; i < n && i < v.size(); ++i) dst[i] = static_cast<T>(v[i]);
}

// One row of the still's shooting information.
void shot_row(ShootingInfo *si, const std::string &row, const std::string &val) {
    // Parsed for every row, though module_id uses the raw text instead.
    const auto v = int_list(val);
    if (row == "analog_gains") put(si->iAnalogGain, v, 4);
    else if (row == "digital_gains") put(si->iDigitalGain, v, 4);
    else if (row == "isp_gain") put(&si->iIspGain, v, 1);
    else if (row == "awb_preset") put(&si->iAwbPreset, v, 1);
    else if (row == "wb_scales") {
        put(&si->iWbRedScale, v, 1);
        // The second value is optional; without it the blue scale is unchanged.
        if (v.size() > 1) si->iWbBlueScale = static_cast<uint16_t>(v[1]);
    } else if (row == "af_position") put(&si->iAfPosition, v, 1);
    else if (row == "aperture_value") put(&si->iApertureValue, v, 1);
    else if (row == "flash_power") put(&si->iFlashPower, v, 1);
    else if (row == "x_skip") {
        // One row fills eight separate byte fields, in this order; a shorter row sets only the
        // first ones.
        uint8_t *f[8] = {&si->iXSkip, &si->iYSkip, &si->iXBin, &si->iYBin,
                         &si->iXIspBin, &si->iYIspBin, &si->iXIspSkip, &si->iYIspSkip};
        for (size_t i = 0; i < 8 && i < v.size(); ++i) *f[i] = static_cast<uint8_t>(v[i]);
    } else if (row == "window") {
        int32_t *f[4] = {&si->iXStart, &si->iYStart, &si->iXEnd, &si->iYEnd};
        for (size_t i = 0; i < 4 && i < v.size(); ++i) *f[i] = v[i];
    } else if (row == "bayer_phase") put(&si->iBayerPhase, v, 1);
    else if (row == "module_id") snprintf(si->sModuleId, sizeof(si->sModuleId), "%s", val.c_str());
    else if (row == "natural_orientation") put(&si->iNaturalOrientation, v, 1);
    else if (row == "max_size") {
        put(&si->iXMaxSize, v, 1);
        if (v.size() > 1) si->iYMaxSize = static_cast<uint32_t>(v[1]);
    }
}

// A list (count word, then up to CAM_MAX_LIST values) or a run of words,
// by name, inside one record.
struct Field {
    const char *name;
    // In bytes from the start of the record; set_field writes int32_t words from there, so the
    // members must be 32 bits wide and lie next to each other.
    size_t offset;
    int words; // 0: a counted list
};

// The offset is that of the count word; the values must follow it directly in the record.
#define LIST(rec, name, count) {name, offsetof(rec, count), 0}
// first names the first member of the run, and n counts it and the members after it.
#define WORDS(rec, name, first, n) {name, offsetof(rec, first), n}

// These names are complete config keys. The port index is 0 for preview, 1 for video and 2 for
// still, as in the sizes and range keys.
const Field kCamCapFields[] = {
    LIST(CAM_CameraCapability, "preview.formats", stPortCapability[0].iSupportedFormatCnt),
    LIST(CAM_CameraCapability, "video.formats", stPortCapability[1].iSupportedFormatCnt),
    LIST(CAM_CameraCapability, "still.formats", stPortCapability[2].iSupportedFormatCnt),
    LIST(CAM_CameraCapability, "still.shotmodes", iSupportedStillShotModeCnt),
    LIST(CAM_CameraCapability, "video.shotmodes", iSupportedVideoShotModeCnt),
    LIST(CAM_CameraCapability, "orientations", iSupportedSensorRotateCnt),
    LIST(CAM_CameraCapability, "still.rotations", iSupportedStillRotateCnt),
    WORDS(CAM_CameraCapability, "jpeg.quality", iMinJpegQuality, 2),
};

// Reached with the "modecap." prefix removed; meters, still.submodes and video.submodes also work
// as bare keys. The n of each run must match the record's layout: "ev" covers iMinEVComp and the
// two words after it.
const Field kModeCapFields[] = {
    LIST(CAM_ShotModeCapability, "expmodes", iSupportedExpModeCnt),
    LIST(CAM_ShotModeCapability, "meters", iSupportedExpMeterCnt),
    WORDS(CAM_ShotModeCapability, "ev", iMinEVComp, 3),
    LIST(CAM_ShotModeCapability, "iso", iSupportedIsoCnt),
    WORDS(CAM_ShotModeCapability, "shutter", iMinShutSpdQ16, 2),
    WORDS(CAM_ShotModeCapability, "fnum", iMinFNumQ16, 2),
    LIST(CAM_ShotModeCapability, "bandfilters", iSupportedBdFltCnt),
    LIST(CAM_ShotModeCapability, "flash", iSupportedFlashModeCnt),
    LIST(CAM_ShotModeCapability, "wb", iSupportedWBCnt),
    LIST(CAM_ShotModeCapability, "focusmodes", iSupportedFocusModeCnt),
    WORDS(CAM_ShotModeCapability, "focuspos", iMinFocusPos, 2),
    LIST(CAM_ShotModeCapability, "focuszones", iSupportedFocusZoneCnt),
    LIST(CAM_ShotModeCapability, "effects", iSupportedColorEffectCnt),
    LIST(CAM_ShotModeCapability, "video.submodes", iSupportedVideoSubModeCnt),
    LIST(CAM_ShotModeCapability, "still.submodes", iSupportedStillSubModeCnt),
    WORDS(CAM_ShotModeCapability, "zoom", iMinDigZoomQ16, 2),
    WORDS(CAM_ShotModeCapability, "fps", iMinFpsQ16, 2),
    WORDS(CAM_ShotModeCapability, "brightness", iMinBrightness, 2),
    WORDS(CAM_ShotModeCapability, "contrast", iMinContrast, 2),
    WORDS(CAM_ShotModeCapability, "saturation", iMinSaturation, 2),
    WORDS(CAM_ShotModeCapability, "burst", iMaxBurstCnt, 2),
    WORDS(CAM_ShotModeCapability, "aelock", bSupportAELock, 1),
    WORDS(CAM_ShotModeCapability, "faces", iMaxFaceNum, 4),
    LIST(CAM_ShotModeCapability, "faceeffects", iSupportedFaceEffectCnt),
};

// Reached with the "param." prefix removed. Each entry is a run of words, so a value with too few
// numbers changes only the leading ones.
const Field kParamFields[] = {
    WORDS(CAM_ShootingParameters, "photomode", ePhotoMode, 1),
    WORDS(CAM_ShootingParameters, "aspect", bFavorAspectRatio, 1),
    WORDS(CAM_ShootingParameters, "orientation", iSensorOrientation, 1),
    WORDS(CAM_ShootingParameters, "fps", iFpsQ16, 1),
    WORDS(CAM_ShootingParameters, "expmode", eExpMode, 1),
    WORDS(CAM_ShootingParameters, "ev", iEvCompQ16, 1),
    WORDS(CAM_ShootingParameters, "shutter", iShutterSpeedQ16, 1),
    WORDS(CAM_ShootingParameters, "fnum", iFNumQ16, 1),
    WORDS(CAM_ShootingParameters, "iso", eIsoMode, 1),
    WORDS(CAM_ShootingParameters, "meter", eExpMeterMode, 1),
    WORDS(CAM_ShootingParameters, "bandfilter", eBandFilter, 1),
    WORDS(CAM_ShootingParameters, "wb", eWhiteBalanceMode, 1),
    WORDS(CAM_ShootingParameters, "effect", eColorEffect, 1),
    WORDS(CAM_ShootingParameters, "faceeffect", eFaceEffect, 1),
    WORDS(CAM_ShootingParameters, "flash", eFlashMode, 1),
    WORDS(CAM_ShootingParameters, "focusmode", eFocusMode, 1),
    WORDS(CAM_ShootingParameters, "focuszone", eFocusZoneMode, 1),
    WORDS(CAM_ShootingParameters, "focuspos", iFocusPos, 1),
    WORDS(CAM_ShootingParameters, "stillmode", eStillSubMode, 3),
    WORDS(CAM_ShootingParameters, "videomode", eVideoSubMode, 1),
    WORDS(CAM_ShootingParameters, "zoom", iDigZoomQ16, 1),
    WORDS(CAM_ShootingParameters, "saturation", iSaturation, 1),
    WORDS(CAM_ShootingParameters, "brightness", iBrightness, 1),
    WORDS(CAM_ShootingParameters, "contrast", iContrast, 1),
    WORDS(CAM_ShootingParameters, "aelock", bAELock, 1),
    WORDS(CAM_ShootingParameters, "gain", iSensorGainQ16, 1),
    WORDS(CAM_ShootingParameters, "wbgains", iWbGain, 4),
    WORDS(CAM_ShootingParameters, "expline", iExposureLineQ4, 1),
    WORDS(CAM_ShootingParameters, "wbscales", iWbRedScaleQ16, 2),
    WORDS(CAM_ShootingParameters, "kelogains", stKeloGains, 3),
};

// Writes val into the record at the table entry called name. The result says whether the name is
// known, not whether any number was parsed. The record must be of the type the table's offsets
// were taken from, as the void pointer hides a mismatch.
template <size_t N> bool set_field(const Field (&table)[N], void *record, const std::string &name, const std::string &val) {
    for (const Field &f : table) {
        if (name != f.name) continue;
        auto *words = reinterpret_cast<int32_t *>(static_cast<uint8_t *>(record) + f.offset);
        const auto v = int_list(val);
        if (f.words == 0) {
            // Values beyond CAM_MAX_LIST are cut off, which keeps the writes inside the list.
            // "0,33" becomes the words 2, 0, 33; a value without numbers sets the count to 0 and
            // so empties the list.
            const size_t n = std::min<size_t>(v.size(), CAM_MAX_LIST);
            words[0] = static_cast<int32_t>(n);
            for (size_t i = 0; i < n; ++i) words[1 + i] = v[i];
        } else {
            // No count is stored: "1,100" for jpeg.quality writes 1 and 100 into two neighbouring
            // words.
            for (size_t i = 0; i < static_cast<size_t>(f.words) && i < v.size(); ++i) words[i] = v[i];
        }
        return true;
    }
    return false;
}

// WxH-WxH: the port takes any size in the range.
bool set_range(CAM_PortCapability *pc, const std::string &val) {
    // In "320x240-1920x1080" the dash at 7 separates the smallest from the largest size. Both are
    // parsed before pc is touched, so a bad value changes nothing.
    const size_t dash = val.find('-');
    CAM_Size lo, hi;
    if (dash == std::string::npos || !to_size(val.substr(0, dash), &lo) || !to_size(val.substr(dash + 1), &hi))
        return false;
    pc->bArbitrarySize = 1;
    pc->stMin = lo;
    pc->stMax = hi;
    return true;
}

void set_sizes(CAM_PortCapability *pc, const std::string &val) {
    // Cancels an earlier range for this port; between a sizes key and a range key the later one
    // decides the flag.
    pc->bArbitrarySize = 0;
    pc->iSupportedSizeCnt = 0;
    for (const auto &t : split(val, ',')) {
        CAM_Size sz;
        // Bad sizes, and those past CAM_MAX_LIST, are left out without ending the loop.
        if (pc->iSupportedSizeCnt < CAM_MAX_LIST && to_size(t, &sz)) pc->stSupportedSize[pc->iSupportedSizeCnt++] = sz;
    }
}

// id,confidence,left,top,width,height,smile,left eye,right eye;...
void set_faces(Config &c, const std::string &val) {
    // The new list replaces the old one whole, as apply may run again for the same key.
    c.faces = {};
    for (const auto &t : split(val, ';')) {
        const auto v = int_list(t);
        // int_list drops bad numbers, so an entry with one comes out short and is skipped here
        // rather than filled with shifted values. Numbers after the ninth are ignored.
        if (v.size() < 9 || c.faces.iFaceNum >= CAM_MAX_FACES) continue;
        CAM_FaceInfo &f = c.faces.stFaces[c.faces.iFaceNum++];
        f.id = v[0];
        f.iConfidence = v[1];
        f.stFacePosition = {v[2], v[3], v[4], v[5]};
        f.iSmileDegree = v[6];
        f.iLeftEyeCloseRatio = v[7];
        f.iRightEyeCloseRatio = v[8];
    }
}

// Applies one setting. The order of the tests matters: exact keys such as param.bytes and
// shot.exptime are kept apart from their prefix families, and set_field both tests and stores
// inside its condition. A key whose number does not parse falls through to the later tests.
void apply(Config &c, const std::string &key, const std::string &val) {
    long n;
    if (key == "sensors") {
        c.sensors.clear();
        for (const auto &t : split(val, ',')) {
            const size_t colon = t.find(':');
            // The part after the colon is optional and defaults to 0.
            long isp = 0;
            if (colon != std::string::npos) to_int(t.substr(colon + 1), &isp);
            c.sensors.emplace_back(t.substr(0, colon), static_cast<int32_t>(isp));
        }
    } else if (key == "refuse") {
        // Entries are port:format:WxH, so "2:4000:640x480" adds {2, 4000, 640, 480}. Unlike the
        // other list keys this one adds to what is there, so repeated lines build up.
        for (const auto &t : split(val, ';')) {
            const auto f = split(t, ':');
            CAM_Size sz;
            long port, fmt;
            if (f.size() == 3 && to_int(f[0], &port) && to_int(f[1], &fmt) && to_size(f[2], &sz))
                c.refused.push_back({static_cast<int32_t>(port), static_cast<int32_t>(fmt), sz.iWidth, sz.iHeight});
        }
    } else if (key.rfind("bufcount.", 0) == 0 || key.rfind("bufflags.", 0) == 0 || key.rfind("steps.", 0) == 0) {
        long port;
        // The range check guards the array index used below.
        if (!to_int(key.substr(key.find('.') + 1), &port) || port < 0 || port > 2) return;
        // The fourth letter tells "bufcount" from "bufflags"; in "steps" it is 'p', which leads to
        // the last test. Flags are read as hex even without 0x.
        if (key[3] == 'c' && to_int(val, &n)) c.bufcount[port] = static_cast<int32_t>(n);
        else if (key[3] == 'f' && to_int(val, &n, 16)) c.bufflags[port] = static_cast<int32_t>(n);
        else if (key[0] == 's') put(c.steps[port], int_list(val), 3);
    } else if (key == "preview.sizes" || key == "video.sizes" || key == "still.sizes") {
        // The first letter is enough to pick the port, since the condition above let only these
        // three keys in.
        set_sizes(&c.camcap.stPortCapability[key[0] == 'p' ? 0 : key[0] == 'v' ? 1 : 2], val);
    } else if (key == "preview.range" || key == "video.range" || key == "still.range") {
        set_range(&c.camcap.stPortCapability[key[0] == 'p' ? 0 : key[0] == 'v' ? 1 : 2], val);
    } else if (set_field(kCamCapFields, &c.camcap, key, val)) {
    } else if (key == "meters" || key == "still.submodes" || key == "video.submodes") {
        // Bare spellings of three shot-mode keys; the first table has no such names, so they get
        // this far.
        set_field(kModeCapFields, &c.modecap, key, val);
    } else if (key.rfind("modecap.", 0) == 0) {
        set_field(kModeCapFields, &c.modecap, key.substr(8), val);
    } else if (key.rfind("param.", 0) == 0 && key != "param.bytes") {
        set_field(kParamFields, &c.params, key.substr(6), val);
    } else if (key == "focus") {
        c.focus_results = int_list(val);
        // Once this key has been applied the list holds at least one entry, a single 1 if no
        // number was given.
        if (c.focus_results.empty()) c.focus_results.push_back(1);
    } else if (key == "facelist") set_faces(c, val);
    else if (key == "facecount" && to_int(val, &n)) c.face_count = static_cast<int32_t>(n);
    else if (key == "fps" && to_int(val, &n) && n > 0 && n <= 100000) c.fps = static_cast<int>(n);
    else if (key == "state3011") c.state3011 = val == "1";
    else if (key == "reportstate" && to_int(val, &n)) c.report_state = static_cast<int32_t>(n);
    else if (key == "hint" && to_int(val, &n)) c.start_hint = static_cast<int32_t>(n);
    else if (key == "sleep.max" && to_int(val, &n) && n >= 0) c.sleep_max = n;
    else if (key == "port.bytes" && to_int(val, &n)) c.port_seed = static_cast<int32_t>(n & 255);
    else if (key == "param.bytes" && to_int(val, &n)) {
        // every byte of the record from a seed; the param.* keys after it apply on top
        auto *b = reinterpret_cast<uint8_t *>(&c.params);
        // Overwrites the defaults and any earlier param.* values as well. Each byte is i * 37 + n
        // modulo 256: seed 5 gives 5, 42, 79, and byte 7 is 264 - 256 = 8.
        for (size_t i = 0; i < sizeof(c.params); ++i) b[i] = static_cast<uint8_t>(i * 37 + n);
    }
    else if (key == "logcat") c.logcat = val == "1";
    else if (key == "frames") c.frames_path = val;
    else if (key == "still") c.still_path = val;
    else if (key == "log") c.log_path = val;
    else if (key == "pics" && to_int(val, &n)) c.pics = static_cast<int32_t>(n);
    else if (key == "shot.exptime" && to_int(val, &n)) c.shot_exptime = static_cast<int32_t>(n);
    else if (key.rfind("shot.", 0) == 0) shot_row(&c.shot, key.substr(5), val);
    else if (key.rfind("result.", 0) == 0) {
        // CODE or CODE@N (only the N-th call), several apart with ','
        auto &list = c.results[key.substr(7)];
        // A repeated key replaces its earlier codes.
        list.clear();
        for (const auto &t : split(val, ',')) {
            const size_t at = t.find('@');
            // nth stays 0 for a code without '@': "5,-1@3" gives {5, 0} and {-1, 3}.
            long code, nth = 0;
            if (to_int(t.substr(0, at), &code) && (at == std::string::npos || to_int(t.substr(at + 1), &nth)))
                list.push_back({static_cast<int32_t>(code), static_cast<int>(nth)});
        }
    } else if (key.rfind("event.", 0) == 0) {
        // "event.10=7:2" stores {7, 2} for frame 10, and without the colon the second number is 0.
        // A second line for the same frame replaces the first.
        long frame, ev, param = 0;
        const size_t colon = val.find(':');
        if (to_int(key.substr(6), &frame) && to_int(val.substr(0, colon), &ev) &&
            (colon == std::string::npos || to_int(val.substr(colon + 1), &param)))
            c.events[frame] = {static_cast<int32_t>(ev), static_cast<int32_t>(param)};
    }
}

} // namespace

// The defaults use the same text form and the same path as the file, so each can be overridden by
// its key. Values for the Q16 fields are scaled by 65536: 65536 is 1.0, 262144 is 4.0 and 1966080
// is 30.0.
Config::Config() {
    const char *defaults[][2] = {
        {"preview.sizes", "320x240,640x480,1280x720,1920x1080"},
        {"video.sizes", "320x240,640x480,1280x720,1920x1080"},
        {"still.sizes", "640x480,1280x960,2592x1944"},
        {"preview.formats", "3004,3008,3003,2008"},
        {"video.formats", "3004,3008,3003,2008"},
        {"still.formats", "4000,3004"},
        {"still.shotmodes", "0,1,2,3,5"},
        {"video.shotmodes", "0,33"},
        {"orientations", "0,3,4,5"},
        {"still.rotations", "0,1,2,3"},
        {"jpeg.quality", "1,100"},
        {"meters", "0,1,2"},
        {"still.submodes", "0,1"},
        {"video.submodes", "0,2"},
        {"modecap.expmodes", "0,4"},
        {"modecap.ev", "-2,2,1"},
        {"modecap.iso", "0,2,3,4"},
        {"modecap.shutter", "66,131072"},
        {"modecap.fnum", "183501,183501"},
        {"modecap.bandfilters", "0,2,3"},
        {"modecap.flash", "0,1,2,3"},
        {"modecap.wb", "0,1,5,6"},
        {"modecap.focusmodes", "0,3,5"},
        {"modecap.focuspos", "0,1023"},
        {"modecap.focuszones", "0,1"},
        {"modecap.effects", "0,2,3"},
        {"modecap.zoom", "65536,262144"},
        {"modecap.fps", "65536,1966080"},
        {"modecap.brightness", "-3,3"},
        {"modecap.contrast", "-3,3"},
        {"modecap.saturation", "-3,3"},
        {"modecap.burst", "8,4"},
        {"modecap.aelock", "1"},
        {"modecap.faces", "20,1,0,1"},
        {"modecap.faceeffects", "0,1"},
        {"param.fps", "1966080"},
        {"param.shutter", "2184"},
        {"param.fnum", "183501"},
        {"param.flash", "1"},
        {"param.focuszone", "1"},
        {"param.focuspos", "100"},
        {"param.zoom", "65536"},
        {"param.gain", "65536"},
        {"param.wbgains", "128,128,128,128"},
        {"param.expline", "1600"},
    };
    for (const auto &d : defaults) apply(*this, d[0], d[1]);
}

// Starts from the defaults, so without a file they are returned unchanged, and a file needs to
// name only what differs.
Config load_config() {
    Config c;
    FILE *f = sandbox_fopen("/etc/vistrel.conf", "r");
    if (!f) return c;
    // fgets takes at most 1023 characters at a time, so a setting should fit in that length.
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // A comment needs '#' as the very first character; nothing trims leading spaces.
        if (s.empty() || s[0] == '#') continue;
        // Splits at the first '=', so a value may contain more of them. Spaces around it are not
        // removed and would become part of the key or value.
        const size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        apply(c, s.substr(0, eq), s.substr(eq + 1));
    }
    fclose(f);
    return c;
}

// Returns an empty vector both for a file that cannot be opened and for an empty one; callers
// cannot tell them apart.
std::vector<uint8_t> read_whole(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = sandbox_fopen(path.c_str(), "rb");
    if (!f) return out;
    // Reading goes in 64 KiB blocks and stops once 256 MiB, or 4096 full blocks, are held; the
    // rest of a longer file is dropped without notice.
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && out.size() < (256u << 20)) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Append mode keeps what earlier runs wrote. The caller owns the returned handle and has to close
// it.
FILE *platform_log_open(const std::string &path) { return sandbox_fopen(path.c_str(), "a"); }

} // namespace vistrel
