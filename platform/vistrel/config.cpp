#include "config.h"

#include <platform/sandbox.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vistrel {
namespace {

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        if (!cur.empty()) out.push_back(cur);
    return out;
}

bool to_int(const std::string &s, long *v, int base = 10) {
    if (s.empty()) return false;
    char *end = nullptr;
    *v = strtol(s.c_str(), &end, base);
    return end && *end == '\0';
}

bool to_size(const std::string &s, CAM_Size *sz) {
    long w, h;
    const size_t x = s.find('x');
    if (x == std::string::npos || !to_int(s.substr(0, x), &w) || !to_int(s.substr(x + 1), &h)) return false;
    sz->iWidth = static_cast<int32_t>(w);
    sz->iHeight = static_cast<int32_t>(h);
    return true;
}

std::vector<int32_t> int_list(const std::string &s) {
    std::vector<int32_t> out;
    for (const auto &t : split(s, ',')) {
        long v;
        if (to_int(t, &v, 0)) out.push_back(static_cast<int32_t>(v));
    }
    return out;
}

template <typename T> void put(T *dst, const std::vector<int32_t> &v, size_t n) {
    for (size_t i = 0; i < n && i < v.size(); ++i) dst[i] = static_cast<T>(v[i]);
}

// One row of the still's shooting information.
void shot_row(ShootingInfo *si, const std::string &row, const std::string &val) {
    const auto v = int_list(val);
    if (row == "analog_gains") put(si->iAnalogGain, v, 4);
    else if (row == "digital_gains") put(si->iDigitalGain, v, 4);
    else if (row == "isp_gain") put(&si->iIspGain, v, 1);
    else if (row == "awb_preset") put(&si->iAwbPreset, v, 1);
    else if (row == "wb_scales") {
        put(&si->iWbRedScale, v, 1);
        if (v.size() > 1) si->iWbBlueScale = static_cast<uint16_t>(v[1]);
    } else if (row == "af_position") put(&si->iAfPosition, v, 1);
    else if (row == "aperture_value") put(&si->iApertureValue, v, 1);
    else if (row == "flash_power") put(&si->iFlashPower, v, 1);
    else if (row == "x_skip") {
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

void apply(Config &c, const std::string &key, const std::string &val) {
    long n;
    if (key == "sensors") {
        c.sensors.clear();
        for (const auto &t : split(val, ',')) {
            const size_t colon = t.find(':');
            long isp = 0;
            if (colon != std::string::npos) to_int(t.substr(colon + 1), &isp);
            c.sensors.emplace_back(t.substr(0, colon), static_cast<int32_t>(isp));
        }
    } else if (key == "refuse") {
        for (const auto &t : split(val, ';')) {
            const auto f = split(t, ':');
            CAM_Size sz;
            long port, fmt;
            if (f.size() == 3 && to_int(f[0], &port) && to_int(f[1], &fmt) && to_size(f[2], &sz))
                c.refused.push_back({static_cast<int32_t>(port), static_cast<int32_t>(fmt), sz.iWidth, sz.iHeight});
        }
    } else if (key.rfind("bufcount.", 0) == 0 || key.rfind("bufflags.", 0) == 0 || key.rfind("steps.", 0) == 0) {
        long port;
        if (!to_int(key.substr(key.find('.') + 1), &port) || port < 0 || port > 2) return;
        if (key[3] == 'c' && to_int(val, &n)) c.bufcount[port] = static_cast<int32_t>(n);
        else if (key[3] == 'f' && to_int(val, &n, 16)) c.bufflags[port] = static_cast<int32_t>(n);
        else if (key[0] == 's') put(c.steps[port], int_list(val), 3);
    } else if (key == "still.sizes") {
        c.still_sizes.clear();
        for (const auto &t : split(val, ',')) {
            CAM_Size sz;
            if (to_size(t, &sz)) c.still_sizes.push_back(sz);
        }
    } else if (key == "still.formats") c.still_formats = int_list(val);
    else if (key == "meters") c.meters = int_list(val);
    else if (key == "still.submodes") c.still_submodes = int_list(val);
    else if (key == "video.submodes") c.video_submodes = int_list(val);
    else if (key == "fps" && to_int(val, &n) && n > 0 && n <= 100000) c.fps = static_cast<int>(n);
    else if (key == "state3011") c.state3011 = val == "1";
    else if (key == "logcat") c.logcat = val == "1";
    else if (key == "frames") c.frames_path = val;
    else if (key == "still") c.still_path = val;
    else if (key == "log") c.log_path = val;
    else if (key == "pics" && to_int(val, &n)) c.pics = static_cast<int32_t>(n);
    else if (key.rfind("shot.", 0) == 0) shot_row(&c.shot, key.substr(5), val);
    else if (key.rfind("result.", 0) == 0) {
        // CODE or CODE@N (only the N-th call)
        const size_t at = val.find('@');
        long code, nth = 0;
        if (to_int(val.substr(0, at), &code) && (at == std::string::npos || to_int(val.substr(at + 1), &nth)))
            c.results[key.substr(7)] = {static_cast<int32_t>(code), static_cast<int>(nth)};
    } else if (key.rfind("event.", 0) == 0) {
        long frame, ev, param = 0;
        const size_t colon = val.find(':');
        if (to_int(key.substr(6), &frame) && to_int(val.substr(0, colon), &ev) &&
            (colon == std::string::npos || to_int(val.substr(colon + 1), &param)))
            c.events[frame] = {static_cast<int32_t>(ev), static_cast<int32_t>(param)};
    }
}

} // namespace

Config load_config() {
    Config c;
    FILE *f = sandbox_fopen("/etc/vistrel.conf", "r");
    if (!f) return c;
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.empty() || s[0] == '#') continue;
        const size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        apply(c, s.substr(0, eq), s.substr(eq + 1));
    }
    fclose(f);
    return c;
}

std::vector<uint8_t> read_whole(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = sandbox_fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && out.size() < (256u << 20)) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

FILE *platform_log_open(const std::string &path) { return sandbox_fopen(path.c_str(), "a"); }

} // namespace vistrel
