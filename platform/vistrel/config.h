// Settings of the engine stand-in, read from $PLATFORM_ROOT/etc/vistrel.conf.
#ifndef VISTREL_CONFIG_H
#define VISTREL_CONFIG_H

#include <vistrel/cam_engine.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

struct Refusal {
    int32_t port, format, width, height;
};

struct ForcedResult {
    int32_t code;
    int nth; // 0: every call; n: only the n-th call
};

struct Config {
    std::vector<std::pair<std::string, int32_t>> sensors{{"VTS5M", 1}, {"VTS2M", 0}};
    std::vector<Refusal> refused;
    int32_t bufcount[3] = {4, 4, 1};
    int32_t bufflags[3] = {0, 0, 0};
    int32_t steps[3][3] = {};
    // capability of every sensor: ports (a range when set), lists and
    // the shot-mode capability; settings the shooting parameters start with
    CAM_CameraCapability camcap{};
    CAM_ShotModeCapability modecap{};
    CAM_ShootingParameters params{};
    std::vector<int32_t> focus_results{1}; // event 3's parameter after each focus start, the last repeated
    CAM_FaceDetectionResult faces{};    // parameter of event 6
    int32_t face_count = -1;            // count word of event 6 (-1: the listed faces)
    Config();
    int fps = 30;
    bool state3011 = false;
    bool logcat = false; // call lines also to the platform log (tag "vistrel")
    std::string frames_path, still_path, log_path;
    int32_t pics = 1;
    ShootingInfo shot{};
    int32_t shot_exptime = 0; // exposure time of stills, Q16
    std::map<std::string, std::vector<ForcedResult>> results;
    int32_t report_state = -1;                    // a state CAM_GetState always reports (-1: the engine's)
    int32_t start_hint = 0;                      // recording hint at start
    int64_t sleep_max = -1;                      // longest CAM_Sleep in microseconds (-1: as asked)
    int32_t port_seed = -1;                      // fill of the port records' other bytes (-1: zero)
    std::map<int64_t, std::pair<int32_t, int32_t>> events; // frame -> event, parameter
};

Config load_config();
std::vector<uint8_t> read_whole(const std::string &path);
FILE *platform_log_open(const std::string &path);
// The set result of a call that has no engine handle.
bool forced_memory_result(const char *call, int32_t *code);
// The set bound of CAM_Sleep (-1: none).
int64_t sleep_limit();

} // namespace vistrel

#endif
