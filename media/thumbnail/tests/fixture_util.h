// Fixture paths and peer decodes for the thumbnail tests.
#ifndef MEDIATHUMB_TESTS_FIXTURE_UTIL_H
#define MEDIATHUMB_TESTS_FIXTURE_UTIL_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <mediathumb/sthmb.h>

inline std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbnail/" + name;
}

// Output of a shell command (empty when it fails).
inline std::vector<uint8_t> command_output(const std::string &cmd)
{
    std::vector<uint8_t> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    if (pclose(p) != 0) out.clear();
    return out;
}

// ffmpeg's yuv420p decode of the frame shown at `seconds`.
inline std::vector<uint8_t> ffmpeg_frame(const std::string &path, double seconds)
{
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -v error -i '%s' -vf \"select='gte(t,%.6f)'\" -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
                  path.c_str(), seconds - 0.0005);
    return command_output(cmd);
}

// ffmpeg's decode of the key frame whose time lies nearest to `seconds`
// (MP4 parsers may report decode times, ffmpeg presentation times).
inline std::vector<uint8_t> ffmpeg_key_frame(const std::string &path, double seconds, size_t frame_bytes)
{
    const std::vector<uint8_t> list = command_output(
        "ffprobe -v error -select_streams v -skip_frame nokey -show_entries frame=pts_time -of csv=p=0 '" + path +
        "'");
    std::vector<double> keys;
    std::string line;
    for (uint8_t c : list) {
        if (c == '\n') {
            if (!line.empty()) keys.push_back(std::atof(line.c_str()));
            line.clear();
        } else {
            line += char(c);
        }
    }
    size_t best = 0;
    for (size_t k = 1; k < keys.size(); ++k)
        if (std::abs(keys[k] - seconds) < std::abs(keys[best] - seconds)) best = k;
    const std::vector<uint8_t> all = command_output("ffmpeg -v error -skip_frame nokey -i '" + path +
                                                    "' -vsync 0 -f rawvideo -pix_fmt yuv420p -");
    if (all.size() < (best + 1) * frame_bytes) return {};
    return std::vector<uint8_t>(all.begin() + long(best * frame_bytes), all.begin() + long((best + 1) * frame_bytes));
}

// A yuv420p picture of w x h in one block.
struct YuvPic {
    std::vector<uint8_t> data;
    simgp_img img{};
    YuvPic(int w, int h)
    {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        data.assign(size_t(w) * h + 2 * size_t(cw) * ch, 0);
        img.fmt = SIMGP_FMT_YUV420;
        img.width[0] = w;
        img.height[0] = h;
        img.stride[0] = w;
        img.plane[0] = data.data();
        for (int p = 1; p < 3; ++p) {
            img.width[p] = cw;
            img.height[p] = ch;
            img.stride[p] = cw;
        }
        img.plane[1] = data.data() + size_t(w) * h;
        img.plane[2] = img.plane[1] + size_t(cw) * ch;
    }
};

#endif
