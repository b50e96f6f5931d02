// Host stand-in of the camera engine: ports that queue client buffers, a
// delivery thread that fills them at the set frame rate and hands them to
// the frame handler, and results, events and sensors set by vistrel.conf.
#include <vistrel/cam_engine.h>

#include <android/log.h>
#include <platform/sandbox.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"

namespace vistrel {
namespace {

// One open camera, created by CAM_GetHandle and freed by CAM_FreeHandle. Client calls and the
// delivery thread share it: lock guards the state, the queues, the handlers and the counters both
// sides touch. cfg and the two file buffers are filled before the thread starts and only read
// afterwards, so they are read without the lock.
struct Engine {
    Config cfg;
    std::mutex lock;
    // Serves two waits: the delivery thread's tick, which quit cuts short, and wait_idle, which
    // watches filling and in_handler.
    std::condition_variable cv;
    std::thread worker;
    // Lets wait_idle recognise a call made from inside a handler, since handlers run on the
    // delivery thread.
    std::thread::id worker_id;
    bool quit = false;
    // True while fill_frame writes into a buffer with the lock released.
    bool filling = false;
    // Port whose buffer is out of its queue, from before the fill until the frame handler has
    // returned; -1 when there is none.
    int in_handler = -1;
    int32_t sensor = 0;
    int32_t state = CAM_CAPTURESTATE_IDLE;
    int32_t recording_hint = 0;
    int32_t capture_shot_mode = 0, video_shot_mode = 0;
    // Indexed by port, like the other arrays of three: 0 preview, 1 video, 2 still.
    bool streaming[3] = {false, false, false};
    // Loaded by start_port when the still port goes from stopped to streaming. At 0 the port still
    // counts as streaming but delivers nothing more.
    int32_t stills_left = 0; // -1: no limit
    // Buffers belong to the client; the engine holds pointers only. A buffer leaves its queue when
    // it is taken for filling and comes back only through CAM_PortEnqueueBuffer.
    std::deque<CAM_ImageBuffer *> queue[3];
    CAM_PortConfig port[3]{};
    CAM_ShootingParameters shooting{};
    CAM_FrameHandler frame_fn = nullptr;
    void *frame_user = nullptr;
    CAM_EventHandler event_fn = nullptr;
    void *event_user = nullptr;
    // Counts buffers over all ports and is the key into cfg.events, while port_frames counts per
    // port and feeds the fill pattern.
    int64_t delivered = 0;
    int64_t port_frames[3] = {0, 0, 0};
    std::vector<uint8_t> frames_file;
    // Read position in frames_file, carried on across planes, frames and ports.
    size_t frames_at = 0;
    std::vector<uint8_t> still_file;
    std::deque<std::pair<int32_t, int32_t>> pending_events; // raised on the next tick
    CAM_FaceDetectionResult faces{};
    // Number of focus starts so far, which picks the next entry of cfg.focus_results.
    size_t focus_starts = 0;
};

// The record is copied whole and logged byte by byte, so the build stops if a header edit changes
// its layout.
static_assert(sizeof(CAM_ShootingParameters) == 508, "the engine's parameter record");
// Offsets spread over the record also catch a moved field where the total size happens to stay the
// same.
static_assert(offsetof(CAM_ShootingParameters, eBandFilter) == 164 &&
                  offsetof(CAM_ShootingParameters, eFaceEffect) == 220 &&
                  offsetof(CAM_ShootingParameters, iFocusPos) == 360 &&
                  offsetof(CAM_ShootingParameters, eVideoSubMode) == 416 &&
                  offsetof(CAM_ShootingParameters, bAELock) == 444 &&
                  offsetof(CAM_ShootingParameters, iSensorGainQ16) == 472 &&
                  offsetof(CAM_ShootingParameters, iExposureLineQ4) == 492,
              "field offsets of the parameter record");
static_assert(sizeof(CAM_FaceInfo) == 96, "a face entry");

// Guards the log path and the logcat flag and keeps lines whole. log_call is often entered with an
// engine's lock held, so code holding this mutex must not take an engine lock.
std::mutex g_log_lock;
// never destroyed: the program may exit while the delivery thread still runs
std::string &g_log_path = *new std::string;
bool g_logcat = false;
// Calls per name since the last CAM_GetHandle, which clears the map; guarded by g_count_lock.
std::map<std::string, int> &g_call_counts = *new std::map<std::string, int>;
std::mutex g_count_lock;

// The attribute has the compiler check the arguments against the format string.
void log_call(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_call(const char *fmt, ...) {
    std::lock_guard<std::mutex> g(g_log_lock);
    if (g_log_path.empty() && !g_logcat) return;
    // Longer lines are cut by vsnprintf. The 508-byte parameter record takes 1016 hex digits, so
    // it fits along with its text.
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (g_logcat) __android_log_write(ANDROID_LOG_VERBOSE, "vistrel", line);
    if (g_log_path.empty()) return;
    // Opened and closed for each line, so a written line does not wait in a stdio buffer that a
    // sudden end of the process would lose.
    FILE *f = platform_log_open(g_log_path);
    if (!f) return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

// A configured result for this call, when one is set for it (and for
// this call's number when the setting names one).
bool forced_result(const Config &cfg, const char *call, int32_t *code) {
    auto it = cfg.results.find(call);
    int n;
    {
        // Calls may come from several threads at once, so the number is drawn under the lock and
        // kept in a local.
        std::lock_guard<std::mutex> g(g_count_lock);
        // Counted even when nothing is set for the call, so a setting's number means the n-th call
        // since CAM_GetHandle, beginning at 1.
        n = ++g_call_counts[call];
    }
    if (it == cfg.results.end()) return false;
    // a result for this very call wins over one for every call
    const ForcedResult *hit = nullptr;
    // With code A for every call and code B for call 2, calls 1, 2 and 3 give A, B and A, whatever
    // the order of the entries. Of several entries for the same number the last one wins; of
    // several for every call, the first.
    for (const auto &r : it->second) {
        if (r.nth == n) hit = &r;
        else if (r.nth == 0 && !hit) hit = &r;
    }
    if (!hit) return false;
    *code = hit->code;
    return true;
}

// A record as hex, byte by byte in memory order.
std::string hex_of(const void *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        // High half first, so the byte 0x2f becomes "2f".
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Settings of the latest CAM_GetHandle, for calls without a handle. Each Engine keeps its own
// copy, so opening another handle does not change the settings of one already open.
Config &current_config() {
    static Config &cfg = *new Config;
    return cfg;
}

// The handle is the Engine pointer itself and is not checked here; callers test it for null first.
Engine *engine_of(CAM_DeviceHandle h) { return static_cast<Engine *>(h); }

// Smallest step and length of each plane for a size and format. The record is zeroed first, so a
// plane the format does not use keeps length 0, which the callers read as "not needed". Buffer
// count and flags stay 0 for CAM_PortGetBufReq to set.
void requirement_for(const CAM_PortConfig &pc, CAM_ImageBufferReq *r) {
    memset(r, 0, sizeof(*r));
    const int32_t w = pc.iWidth, h = pc.iHeight;
    r->eFormat = pc.eFormat;
    r->iWidth = w;
    r->iHeight = h;
    switch (pc.eFormat) {
    case CAM_IMGFMT_YCbCr420P:
    case CAM_IMGFMT_YCrCb420P:
        // Chroma is halved both ways: 640x480 gives 307200 bytes of luma and two planes of 320 *
        // 240 = 76800.
        r->iMinStep[0] = w;
        r->iMinStep[1] = r->iMinStep[2] = w / 2;
        r->iMinBufLen[0] = w * h;
        r->iMinBufLen[1] = r->iMinBufLen[2] = (w / 2) * (h / 2);
        break;
    case CAM_IMGFMT_YCbCr420SP:
    case CAM_IMGFMT_YCrCb420SP:
        // Both chroma components share plane 1, at full step and half height: 640 * 240 = 153600
        // bytes for 640x480.
        r->iMinStep[0] = r->iMinStep[1] = w;
        r->iMinBufLen[0] = w * h;
        r->iMinBufLen[1] = w * (h / 2);
        break;
    case CAM_IMGFMT_YCbCr422P:
        // Chroma is halved in width only: 320 * 480 = 153600 bytes for each of the two planes at
        // 640x480.
        r->iMinStep[0] = w;
        r->iMinStep[1] = r->iMinStep[2] = w / 2;
        r->iMinBufLen[0] = w * h;
        r->iMinBufLen[1] = r->iMinBufLen[2] = (w / 2) * h;
        break;
    case CAM_IMGFMT_BGRA8888:
        r->iMinStep[0] = 4 * w;
        r->iMinBufLen[0] = 4 * w * h;
        break;
    case CAM_IMGFMT_JPEG:
        // Compressed data has no fixed size, so two bytes per pixel are reserved: 614400 for
        // 640x480.
        r->iMinStep[0] = w;
        r->iMinBufLen[0] = w * h * 2;
        break;
    default:
        // Four 10-bit pixels take five bytes, so a width of 640 needs a step of 800; the other
        // formats that end up here take two bytes per pixel, a step of 1280.
        if (pc.eFormat >= 1000 && pc.eFormat <= 1007) {
            r->iMinStep[0] = w * 5 / 4; // packed 10-bit
        } else {
            r->iMinStep[0] = 2 * w;
        }
        r->iMinBufLen[0] = r->iMinStep[0] * h;
        break;
    }
    r->iAlignment[0] = r->iAlignment[1] = r->iAlignment[2] = 64;
}

// Runs on the delivery thread without the lock. That works because the buffer is already out of
// its queue and filling is set, which holds back callers of wait_idle; port_frames and frames_at
// are used by this thread alone.
void fill_frame(Engine *e, CAM_ImageBuffer *b, int port) {
    const int64_t n = e->port_frames[port]++;
    b->iTick = CAM_TimeGetTickCount();
    if (port == CAM_PORT_STILL && !e->still_file.empty()) {
        // A still file larger than the buffer is cut to the allocated length. It goes into plane 0
        // whatever the buffer's format, and the other planes report 0 bytes.
        const size_t len = std::min<size_t>(e->still_file.size(), static_cast<size_t>(b->iAllocLen[0]));
        memcpy(b->pBuffer[0], e->still_file.data(), len);
        b->iFilledLen[0] = static_cast<int32_t>(len);
        b->iFilledLen[1] = b->iFilledLen[2] = 0;
    } else {
        CAM_ImageBufferReq r;
        CAM_PortConfig pc{};
        // Size and format come from the buffer, not from the port, so a port configured anew after
        // the buffer was queued does not change how it is filled.
        pc.iWidth = b->iWidth;
        pc.iHeight = b->iHeight;
        pc.eFormat = b->eFormat;
        requirement_for(pc, &r);
        for (int k = 0; k < 3; ++k) {
            // Never more than the client allocated; a plane the format does not use gets a filled
            // length of 0.
            const int32_t len = std::min(r.iMinBufLen[k], b->iAllocLen[k]);
            b->iFilledLen[k] = len > 0 ? len : 0;
            if (len <= 0 || !b->pBuffer[k]) continue;
            if (!e->frames_file.empty()) {
                // raw frames back to back, cycled
                const size_t fsize = e->frames_file.size();
                // Copied byte by byte because the file may end anywhere inside a plane: with 1000
                // bytes and a position of 900, the 101st byte copied is the file's first.
                for (int32_t i = 0; i < len; ++i) {
                    b->pBuffer[k][i] = e->frames_file[e->frames_at];
                    if (++e->frames_at == fsize) e->frames_at = 0;
                }
            } else {
                // Without a frames file each plane gets one value that moves on with every frame
                // of the port: frame 255 fills planes 0, 1 and 2 with 255, 0 and 1.
                memset(b->pBuffer[k], static_cast<int>((n + k) & 0xff), static_cast<size_t>(len));
            }
        }
    }
    // Without the client's flag these fields of the buffer are left untouched.
    if (port == CAM_PORT_STILL && b->bEnableShotInfo) {
        b->stShotInfo = e->cfg.shot;
        b->iExpTimeQ16 = e->cfg.shot_exptime;
    }
}

// Event 6 carries the face record, every other event its number.
void *event_param(Engine *e, int32_t event, int32_t param) {
    if (event == 6) return &e->faces;
    return reinterpret_cast<void *>(static_cast<intptr_t>(param));
}

// Body of the delivery thread. Each tick raises the pending events and then delivers at most one
// buffer per port. The lock is released around the fill and each handler, so handlers can call
// back into the engine; anything read before such a gap may have changed after it.
void deliver_loop(Engine *e) {
    std::unique_lock<std::mutex> lk(e->lock);
    // The lower bound of 1 keeps a rate of 0 or less from dividing by zero or giving a negative
    // period. 30 frames a second give 33333 microseconds.
    const auto period = std::chrono::microseconds(1000000 / std::max(1, e->cfg.fps));
    auto next = std::chrono::steady_clock::now();
    while (!e->quit) {
        next += period;
        // Only quit ends the wait early. A notify from an enqueue or a stream start wakes the
        // thread, but it sleeps on until the tick is due.
        e->cv.wait_until(lk, next, [e] { return e->quit; });
        if (e->quit) break;
        auto now = std::chrono::steady_clock::now();
        // Ticks advance by a fixed period, so a short delay is caught up. After a handler has held
        // the thread for more than four periods, about 133 ms at 30 frames a second, the schedule
        // restarts from now instead of running the missed ticks in a burst.
        if (next < now - period * 4) next = now;
        // The queue is tested anew each round, so an event that a handler causes, for example by
        // starting focus again, is raised in this same tick.
        while (!e->pending_events.empty() && !e->quit) {
            const auto ev = e->pending_events.front();
            e->pending_events.pop_front();
            // Function and user data are copied together under the lock, so a handler set
            // meanwhile cannot mix with the old one's data.
            CAM_EventHandler evfn = e->event_fn;
            void *evuser = e->event_user;
            lk.unlock();
            if (evfn) evfn(ev.first, event_param(e, ev.first, ev.second), evuser);
            lk.lock();
        }
        static const int32_t kType[3] = {CAM_FRAME_PREVIEW, CAM_FRAME_VIDEO, CAM_FRAME_STILL};
        // quit is tested for each port because the lock was released while the previous one was
        // served.
        for (int p = 0; p < 3 && !e->quit; ++p) {
            // Skipped ports keep their buffers queued, and pending events are still raised.
            if (!e->streaming[p] || e->queue[p].empty() || e->cfg.report_state >= 0) continue; // a parked camera delivers nothing
            if (p == CAM_PORT_STILL && e->stills_left == 0) continue;
            // Oldest buffer first. It is removed before the handler sees it, so the handler can
            // queue the same buffer again without it counting as a duplicate.
            CAM_ImageBuffer *b = e->queue[p].front();
            e->queue[p].pop_front();
            if (p == CAM_PORT_STILL && e->stills_left > 0) --e->stills_left;
            // Both marks are set before the lock is released; otherwise a stop or flush could find
            // the engine idle while this buffer is being written.
            e->filling = true;
            e->in_handler = p;
            CAM_FrameHandler fn = e->frame_fn;
            void *user = e->frame_user;
            CAM_EventHandler evfn = e->event_fn;
            void *evuser = e->event_user;
            // The number before the increment is used, so the first buffer is frame 0. With
            // preview and video both supplied, preview takes 0, video 1 and preview 2.
            const int64_t count = e->delivered++;
            lk.unlock();
            fill_frame(e, b, p);
            lk.lock();
            e->filling = false;
            // Wakes waiters before the handler runs: for a video buffer, wait_idle is already
            // satisfied once the fill is done.
            e->cv.notify_all();
            lk.unlock();
            // An event set for this frame reaches the client before the frame itself.
            auto ev = e->cfg.events.find(count);
            if (ev != e->cfg.events.end() && evfn)
                evfn(ev->second.first, event_param(e, ev->second.first, ev->second.second), evuser);
            // Runs without the lock, so the handler may enqueue the buffer again or stop a stream
            // from this thread.
            if (fn) fn(b, kType[p], user);
            lk.lock();
            e->in_handler = -1;
            e->cv.notify_all();
        }
    }
}

// Waits until the delivery thread has done with the buffer it fills and,
// for preview and still frames, until the frame handler has returned, so
// that buffers stopped or flushed here are in nobody's hands. A video
// frame's handler is not waited for: a client stops recording under the
// lock its video branch takes.
void wait_idle(Engine *e, std::unique_lock<std::mutex> &lk) {
    // A handler that stops or flushes runs on this very thread, and waiting for its own return
    // would never end.
    if (std::this_thread::get_id() == e->worker_id) return;
    // The wait releases lk so that the delivery thread can take it and clear its marks. Callers
    // must therefore expect queues and state to have changed when this returns.
    e->cv.wait(lk, [e] { return !e->filling && (e->in_handler == -1 || e->in_handler == CAM_PORT_VIDEO); });
}

// Guards the arrays of three. CAM_PORT_ANY has to be handled before this test, as
// CAM_PortFlushBuffer does.
bool port_ok(int32_t p) { return p >= 0 && p <= 2; }

} // namespace
} // namespace vistrel

using namespace vistrel;

// For the memory calls, which have no handle to carry the settings.
bool vistrel::forced_memory_result(const char *call, int32_t *code) {
    // Uses the settings of the latest CAM_GetHandle and counts the call by name like the others.
    return forced_result(current_config(), call, code);
}

int64_t vistrel::sleep_limit() { return current_config().sleep_max; }

// The same for a call that hands the engine a record: the line shows it.
#define FORCED_REC(cfg, name, rec)                                                      \
    do {                                                                                \
        int32_t forced_;                                                                \
        if (forced_result((cfg), name, &forced_)) {                                     \
            log_call("%s -> %d (set) rec=%s", name, forced_, hex_of(rec, sizeof(*rec)).c_str()); \
            return forced_;                                                             \
        }                                                                               \
    } while (0)

// Returns from the calling function, so a call with a set result does none of its work, even when
// the set code means success. It has to stand after the null checks because the settings are
// reached through the handle; calls refused there are not counted.
#define FORCED(cfg, name)                                   \
    do {                                                    \
        int32_t forced_;                                    \
        if (forced_result((cfg), name, &forced_)) {         \
            log_call("%s -> %d (set)", name, forced_);       \
            return forced_;                                 \
        }                                                   \
    } while (0)

extern "C" {

// The order matters: log target, call counts and shared settings are in place before the set
// result is looked up, so this call is number 1 of its name and its line goes to the newly
// configured log.
CAM_Error CAM_GetHandle(CAM_DeviceHandle *phHandle) {
    if (!phHandle) return CAM_ERROR_BADPOINTER;
    Config cfg = load_config();
    {
        std::lock_guard<std::mutex> g(g_log_lock);
        g_log_path = cfg.log_path;
        g_logcat = cfg.logcat;
    }
    {
        std::lock_guard<std::mutex> g(g_count_lock);
        g_call_counts.clear();
    }
    current_config() = cfg;
    // Leaves before an Engine exists, so there is nothing to free and the client's handle variable
    // is untouched, though the new settings already apply to calls without a handle.
    FORCED(cfg, "CAM_GetHandle");
    auto *e = new Engine;
    e->cfg = cfg;
    if (!cfg.frames_path.empty()) e->frames_file = read_whole(cfg.frames_path);
    if (!cfg.still_path.empty()) e->still_file = read_whole(cfg.still_path);
    e->faces = cfg.faces;
    // Replaces only the count word; the listed faces stay, so the count can differ from the
    // entries filled in.
    if (cfg.face_count >= 0) e->faces.iFaceNum = cfg.face_count;
    for (auto &pc : e->port) {
        // Gives the bytes the engine does not set itself a known pattern: seed 0 yields 0, 53,
        // 106, 159, 212, 9, and so on modulo 256. Width, height and format are written over it
        // below.
        if (cfg.port_seed >= 0) {
            auto *b = reinterpret_cast<uint8_t *>(&pc);
            for (size_t i = 0; i < sizeof(pc); ++i) b[i] = static_cast<uint8_t>(i * 53 + cfg.port_seed);
        }
        pc.iWidth = 640;
        pc.iHeight = 480;
        pc.eFormat = CAM_IMGFMT_CbYCrY;
    }
    e->shooting = cfg.params;
    // The pics setting takes the place of the picture count in the configured parameters.
    e->shooting.iExpectedPicNum = cfg.pics;
    e->recording_hint = cfg.start_hint;
    // Started last, because the thread reads the settings and file buffers without the lock.
    e->worker = std::thread(deliver_loop, e);
    // Set in time for wait_idle: no handler can run before the client has the handle and registers
    // one.
    e->worker_id = e->worker.get_id();
    *phHandle = e;
    log_call("CAM_GetHandle");
    return CAM_ERROR_NONE;
}

CAM_Error CAM_FreeHandle(CAM_DeviceHandle *phHandle) {
    if (!phHandle || !*phHandle) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(*phHandle);
    // With a set result the engine keeps running and the handle stays valid.
    FORCED(e->cfg, "CAM_FreeHandle");
    {
        std::lock_guard<std::mutex> g(e->lock);
        // Changed under the lock, so the delivery thread cannot miss the notify between testing
        // quit and going to sleep.
        e->quit = true;
        e->cv.notify_all();
    }
    // The thread uses the Engine until it ends, so the join must come before the delete. It also
    // waits for a running handler to return: call this neither from a handler nor while holding a
    // lock that a handler needs.
    e->worker.join();
    delete e;
    *phHandle = nullptr;
    log_call("CAM_FreeHandle");
    return CAM_ERROR_NONE;
}

CAM_Error CAM_EnumSensors(CAM_DeviceHandle h, int32_t *piCount, CAM_DeviceProp stProp[CAM_MAX_SENSORS]) {
    if (!h || !piCount || !stProp) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_EnumSensors");
    const auto &s = e->cfg.sensors;
    *piCount = static_cast<int32_t>(std::min<size_t>(s.size(), CAM_MAX_SENSORS));
    // The count is capped at CAM_MAX_SENSORS, the size of the client's array.
    for (int32_t i = 0; i < *piCount; ++i) {
        memset(&stProp[i], 0, sizeof(stProp[i]));
        // Names too long for the field are cut and still end in a zero byte.
        snprintf(stProp[i].sName, sizeof(stProp[i].sName), "%s", s[i].first.c_str());
        stProp[i].bIspSensor = s[i].second;
    }
    log_call("CAM_EnumSensors count=%d", *piCount);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetSensorID(CAM_DeviceHandle h, int32_t iSensor) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetSensorID");
    // Valid indexes run from 0 to one less than the number of configured sensors.
    if (iSensor < 0 || static_cast<size_t>(iSensor) >= e->cfg.sensors.size()) return CAM_ERROR_BADSENSORID;
    std::lock_guard<std::mutex> g(e->lock);
    // Kept only for CAM_GetSensorID; capabilities and frames are the same whichever sensor is
    // chosen.
    e->sensor = iSensor;
    log_call("CAM_SetSensorID %d", iSensor);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_GetSensorID(CAM_DeviceHandle h, int32_t *piSensor) {
    if (!h || !piSensor) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_GetSensorID");
    std::lock_guard<std::mutex> g(e->lock);
    *piSensor = e->sensor;
    log_call("CAM_GetSensorID");
    return CAM_ERROR_NONE;
}

CAM_Error CAM_QueryCameraCap(CAM_DeviceHandle h, int32_t iSensor, CAM_CameraCapability *pCap) {
    if (!h || !pCap) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_QueryCameraCap");
    // The index is only checked; every configured sensor reports the same capability record.
    if (iSensor < 0 || static_cast<size_t>(iSensor) >= e->cfg.sensors.size()) return CAM_ERROR_BADSENSORID;
    *pCap = e->cfg.camcap;
    log_call("CAM_QueryCameraCap %d", iSensor);
    return CAM_ERROR_NONE;
}

// The mode is logged but does not select anything: all capture and video modes share one
// configured record.
CAM_Error CAM_QueryCaptureShotModeCap(CAM_DeviceHandle h, int32_t eMode, CAM_ShotModeCapability *pCap) {
    if (!h || !pCap) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_QueryCaptureShotModeCap");
    *pCap = e->cfg.modecap;
    log_call("CAM_QueryCaptureShotModeCap %d", eMode);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_QueryVideoShotModeCap(CAM_DeviceHandle h, int32_t eMode, CAM_ShotModeCapability *pCap) {
    if (!h || !pCap) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_QueryVideoShotModeCap");
    *pCap = e->cfg.modecap;
    log_call("CAM_QueryVideoShotModeCap %d", eMode);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetEventHandler(CAM_DeviceHandle h, CAM_EventHandler fn, void *pUserData) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetEventHandler");
    std::lock_guard<std::mutex> g(e->lock);
    // Applies from the next time the delivery thread copies the pair. A call already under way
    // still uses the old function and user data, and this does not wait for it, so the old data
    // must outlive that call.
    e->event_fn = fn;
    e->event_user = pUserData;
    log_call("CAM_SetEventHandler");
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetFrameHandler(CAM_DeviceHandle h, CAM_FrameHandler fn, void *pUserData) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetFrameHandler");
    std::lock_guard<std::mutex> g(e->lock);
    // As with the event handler, a frame already being delivered may still go to the previous
    // function.
    e->frame_fn = fn;
    e->frame_user = pUserData;
    log_call("CAM_SetFrameHandler");
    return CAM_ERROR_NONE;
}

// With state3011 the engine refuses state changes; its state then
// follows the streams the client started.
static int32_t derived_state(const Engine *e) {
    // A configured state wins over everything else. In the stream-based case still ranks above
    // video and video above preview, so preview and still running together report STILL. The
    // caller holds the lock.
    if (e->cfg.report_state >= 0) return e->cfg.report_state;
    if (!e->cfg.state3011) return e->state;
    if (e->streaming[2]) return CAM_CAPTURESTATE_STILL;
    if (e->streaming[1]) return CAM_CAPTURESTATE_VIDEO;
    if (e->streaming[0]) return CAM_CAPTURESTATE_PREVIEW;
    return CAM_CAPTURESTATE_IDLE;
}

CAM_Error CAM_GetState(CAM_DeviceHandle h, int32_t *peState) {
    if (!h || !peState) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_GetState");
    std::lock_guard<std::mutex> g(e->lock);
    *peState = derived_state(e);
    log_call("CAM_GetState %d", *peState);
    return CAM_ERROR_NONE;
}

// Loads the still count only when the port was stopped, so a repeated start does not refill it. An
// expected count of 3 gives three stills and then none until the port is stopped and started
// again; 0 or less means no limit. The caller holds the lock.
static void start_port(Engine *e, int p) {
    if (p == CAM_PORT_STILL && !e->streaming[p])
        e->stills_left = e->shooting.iExpectedPicNum > 0 ? e->shooting.iExpectedPicNum : -1;
    e->streaming[p] = true;
}

CAM_Error CAM_SetState(CAM_DeviceHandle h, int32_t eState) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetState");
    // Refused before any stream is touched; in this mode the client runs the ports through
    // CAM_StartStream and CAM_StopStream.
    if (e->cfg.state3011) {
        log_call("CAM_SetState %d -> 3011", eState);
        return CAM_ERROR_NOTSUPPORTEDCMD;
    }
    std::unique_lock<std::mutex> lk(e->lock);
    const int32_t from = e->state;
    bool ok = false;
    // Idle and preview can be entered from any state, video and still only from preview. Going
    // from still to video therefore takes a step through preview, and asking for video while in
    // video is refused.
    switch (eState) {
    case CAM_CAPTURESTATE_IDLE: ok = true; break;
    case CAM_CAPTURESTATE_PREVIEW: ok = true; break;
    case CAM_CAPTURESTATE_VIDEO:
    case CAM_CAPTURESTATE_STILL: ok = from == CAM_CAPTURESTATE_PREVIEW; break;
    default: break;
    }
    if (!ok) {
        log_call("CAM_SetState %d -> 3008", eState);
        return CAM_ERROR_BADSTATETRANSITION;
    }
    // Preview streams in every state but idle, so it runs on beside video and stills.
    const bool want[3] = {eState != CAM_CAPTURESTATE_IDLE, eState == CAM_CAPTURESTATE_VIDEO,
                          eState == CAM_CAPTURESTATE_STILL};
    // The flags change before the wait below, so the delivery thread takes no further buffer from
    // a stopped port while the lock is released there.
    for (int p = 0; p < 3; ++p) {
        if (want[p]) start_port(e, p);
        else e->streaming[p] = false;
    }
    wait_idle(e, lk);
    // Set after the wait, so CAM_GetState reports the old state until the frame in hand is done.
    e->state = eState;
    e->cv.notify_all();
    log_call("CAM_SetState %d", eState);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_GetRecordingHint(CAM_DeviceHandle h, int32_t *pbHint) {
    if (!h || !pbHint) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_GetRecordingHint");
    std::lock_guard<std::mutex> g(e->lock);
    *pbHint = e->recording_hint;
    log_call("CAM_GetRecordingHint %d", *pbHint);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetRecordingHint(CAM_DeviceHandle h, int32_t bHint) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetRecordingHint");
    std::lock_guard<std::mutex> g(e->lock);
    // Kept only for CAM_GetRecordingHint; delivery does not depend on it.
    e->recording_hint = bHint;
    log_call("CAM_SetRecordingHint %d", bHint);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_PortSetConfig(CAM_DeviceHandle h, int32_t iPort, const CAM_PortConfig *pConfig) {
    if (!h || !pConfig) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED_REC(e->cfg, "CAM_PortSetConfig", pConfig);
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    // A refusal must match port, format, width and height exactly. It is tested before the size
    // limits, so a configured refusal decides the result even for a size outside them.
    for (const auto &r : e->cfg.refused) {
        if (r.port == iPort && r.format == pConfig->eFormat && r.width == pConfig->iWidth &&
            r.height == pConfig->iHeight) {
            log_call("CAM_PortSetConfig port=%d format=%d size=%dx%d -> 3012", iPort, pConfig->eFormat,
                     pConfig->iWidth, pConfig->iHeight);
            return CAM_ERROR_NOTSUPPORTEDARG;
        }
    }
    // The upper limit also keeps the plane lengths within 32 bits: 4 * 8192 * 8192 is 268435456.
    if (pConfig->iWidth <= 0 || pConfig->iHeight <= 0 || pConfig->iWidth > 8192 || pConfig->iHeight > 8192)
        return CAM_ERROR_BADARGUMENT;
    std::lock_guard<std::mutex> g(e->lock);
    // The whole record is kept, including fields the engine does not use, and CAM_PortGetConfig
    // returns it unchanged. Buffers already queued are not checked again.
    e->port[iPort] = *pConfig;
    log_call("CAM_PortSetConfig port=%d format=%d size=%dx%d rotation=%d rec=%s", iPort, pConfig->eFormat,
             pConfig->iWidth, pConfig->iHeight, pConfig->eRotation, hex_of(pConfig, sizeof(*pConfig)).c_str());
    return CAM_ERROR_NONE;
}

CAM_Error CAM_PortGetConfig(CAM_DeviceHandle h, int32_t iPort, CAM_PortConfig *pConfig) {
    if (!h || !pConfig) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_PortGetConfig");
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::lock_guard<std::mutex> g(e->lock);
    *pConfig = e->port[iPort];
    log_call("CAM_PortGetConfig port=%d rec=%s", iPort, hex_of(pConfig, sizeof(*pConfig)).c_str());
    return CAM_ERROR_NONE;
}

CAM_Error CAM_PortGetBufReq(CAM_DeviceHandle h, int32_t iPort, CAM_ImageBufferReq *pReq) {
    if (!h || !pReq) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_PortGetBufReq");
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::lock_guard<std::mutex> g(e->lock);
    requirement_for(e->port[iPort], pReq);
    pReq->iMinBufCount = e->cfg.bufcount[iPort];
    pReq->iFlagAcceptable = e->cfg.bufflags[iPort];
    // A set step replaces the computed one; 0 keeps it.
    for (int k = 0; k < 3; ++k)
        if (e->cfg.steps[iPort][k] > 0) pReq->iMinStep[k] = e->cfg.steps[iPort][k];
    if (e->cfg.steps[iPort][0] > 0) {
        // lengths follow from the set steps
        const int32_t hgt = pReq->iHeight;
        // Planar 4:2:0 has half-height chroma: at 640x480, set steps of 704 and 352 give 704 * 480
        // = 337920 and 352 * 240 = 84480 bytes.
        const bool half = pReq->eFormat == CAM_IMGFMT_YCbCr420P || pReq->eFormat == CAM_IMGFMT_YCrCb420P;
        pReq->iMinBufLen[0] = pReq->iMinStep[0] * hgt;
        // A length of 0 marks a plane the format does not use, and it stays 0.
        if (pReq->iMinBufLen[1]) pReq->iMinBufLen[1] = pReq->iMinStep[1] * (half ? hgt / 2 : hgt);
        if (pReq->iMinBufLen[2]) pReq->iMinBufLen[2] = pReq->iMinStep[2] * (half ? hgt / 2 : hgt);
    }
    log_call("CAM_PortGetBufReq port=%d format=%d size=%dx%d count=%d", iPort, pReq->eFormat, pReq->iWidth,
             pReq->iHeight, pReq->iMinBufCount);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_PortEnqueueBuffer(CAM_DeviceHandle h, int32_t iPort, CAM_ImageBuffer *b) {
    if (!h || !b) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_PortEnqueueBuffer");
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::lock_guard<std::mutex> g(e->lock);
    auto &q = e->queue[iPort];
    // Compares addresses among the waiting buffers only; a buffer now in its frame handler has
    // left the queue and is accepted. A duplicate leaves the queue as it was.
    if (std::find(q.begin(), q.end(), b) != q.end()) {
        log_call("CAM_PortEnqueueBuffer port=%d duplicate -> 1001", iPort);
        return CAM_WARN_DUPLICATEBUFFER;
    }
    CAM_ImageBufferReq r;
    // Checked against the port's configuration, not the size written in the buffer, so the port
    // has to be configured before its buffers are queued.
    requirement_for(e->port[iPort], &r);
    for (int k = 0; k < 3; ++k) {
        if (r.iMinBufLen[k] > 0 && (b->iAllocLen[k] < r.iMinBufLen[k] || !b->pBuffer[k])) {
            log_call("CAM_PortEnqueueBuffer port=%d short plane %d -> 3007", iPort, k);
            return CAM_ERROR_BADBUFFER;
        }
    }
    // Only the pointer is stored, so the client must keep the record and its planes alive until
    // the buffer is delivered or flushed.
    q.push_back(b);
    e->cv.notify_all();
    log_call("CAM_PortEnqueueBuffer port=%d format=%d size=%dx%d len=%d,%d,%d flags=0x%x phys=0x%x,0x%x,0x%x "
             "index=%d",
             iPort, b->eFormat, b->iWidth, b->iHeight, b->iAllocLen[0], b->iAllocLen[1], b->iAllocLen[2],
             static_cast<unsigned>(b->iFlag), b->iPhyAddr[0], b->iPhyAddr[1], b->iPhyAddr[2], b->iUserIndex);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_PortFlushBuffer(CAM_DeviceHandle h, int32_t iPort) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_PortFlushBuffer");
    if (iPort != CAM_PORT_ANY && !port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::unique_lock<std::mutex> lk(e->lock);
    // The wait comes before the clearing because it releases the lock: a buffer that a preview or
    // still handler queues again meanwhile is then removed too. Flushed buffers are dropped
    // without a handler call, and the streams keep running.
    wait_idle(e, lk);
    for (int p = 0; p < 3; ++p)
        if (iPort == CAM_PORT_ANY || iPort == p) e->queue[p].clear();
    log_call("CAM_PortFlushBuffer port=%d", iPort);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_StartStream(CAM_DeviceHandle h, int32_t iPort) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_StartStream");
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::lock_guard<std::mutex> g(e->lock);
    // Works without regard to the state set by CAM_SetState; frames flow once the port also has
    // buffers.
    start_port(e, iPort);
    e->cv.notify_all();
    log_call("CAM_StartStream port=%d", iPort);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_StopStream(CAM_DeviceHandle h, int32_t iPort) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_StopStream");
    if (!port_ok(iPort)) return CAM_ERROR_BADPORTID;
    std::unique_lock<std::mutex> lk(e->lock);
    // Cleared before the wait, or the delivery thread could take another buffer while the lock is
    // released. Queued buffers stay for the next start or a flush.
    e->streaming[iPort] = false;
    wait_idle(e, lk);
    log_call("CAM_StopStream port=%d", iPort);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_GetShootingParameters(CAM_DeviceHandle h, CAM_ShootingParameters *p) {
    if (!h || !p) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_GetShootingParameters");
    std::lock_guard<std::mutex> g(e->lock);
    *p = e->shooting;
    log_call("CAM_GetShootingParameters rec=%s", hex_of(p, sizeof(*p)).c_str());
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetShootingParameters(CAM_DeviceHandle h, const CAM_ShootingParameters *p) {
    if (!h || !p) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED_REC(e->cfg, "CAM_SetShootingParameters", p);
    std::lock_guard<std::mutex> g(e->lock);
    // Stored whole. Of its fields only iExpectedPicNum steers the engine, and it is read when the
    // still port next starts, so a still run in progress keeps its count.
    e->shooting = *p;
    log_call("CAM_SetShootingParameters aspect=%d orientation=%d fps=%d meter=%d stillsub=%d(%d,%d) "
             "videosub=%d pics=%d rec=%s",
             p->bFavorAspectRatio, p->iSensorOrientation, p->iFpsQ16, p->eExpMeterMode, p->eStillSubMode,
             p->stStillSubModeParam.iBurstCnt, p->stStillSubModeParam.iZslDepth, p->eVideoSubMode,
             p->iExpectedPicNum, hex_of(p, sizeof(*p)).c_str());
    return CAM_ERROR_NONE;
}

// A focus start raises "focus started" and then "focus done" with the set
// result on the next tick.
CAM_Error CAM_StartFocus(CAM_DeviceHandle h) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_StartFocus");
    std::lock_guard<std::mutex> g(e->lock);
    // Only queued here, so the handler runs on the delivery thread and not inside this call; the
    // queue keeps the order.
    e->pending_events.emplace_back(9, 0);
    const auto &r = e->cfg.focus_results;
    // The index stops at the last entry: with results 1 and 0, the first start reports 1 and every
    // later one 0.
    e->pending_events.emplace_back(3, r[std::min(e->focus_starts++, r.size() - 1)]);
    e->cv.notify_all();
    log_call("CAM_StartFocus");
    return CAM_ERROR_NONE;
}

// The photo mode of stills and of videos.
CAM_Error CAM_SetCaptureShotMode(CAM_DeviceHandle h, int32_t eMode) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetCaptureShotMode");
    std::lock_guard<std::mutex> g(e->lock);
    // Stored and logged only; frames do not depend on it, nor on the video mode below.
    e->capture_shot_mode = eMode;
    log_call("CAM_SetCaptureShotMode %d", eMode);
    return CAM_ERROR_NONE;
}

CAM_Error CAM_SetVideoShotMode(CAM_DeviceHandle h, int32_t eMode) {
    if (!h) return CAM_ERROR_BADPOINTER;
    Engine *e = engine_of(h);
    FORCED(e->cfg, "CAM_SetVideoShotMode");
    std::lock_guard<std::mutex> g(e->lock);
    e->video_shot_mode = eMode;
    log_call("CAM_SetVideoShotMode %d", eMode);
    return CAM_ERROR_NONE;
}

// Defines a call that checks the handle, honours a set result and logs its name. Further
// parameters are given after an extra comma, which ends up behind the handle in the parameter
// list; they stay unnamed because they are not used.
#define SIMPLE_CALL(name, ...)                                  \
    CAM_Error name(CAM_DeviceHandle h __VA_ARGS__) {            \
        if (!h) return CAM_ERROR_BADPOINTER;                    \
        FORCED(engine_of(h)->cfg, #name);                       \
        log_call(#name);                                        \
        return CAM_ERROR_NONE;                                  \
    }

// These calls change nothing in the engine: cancelling focus, for example, leaves focus events
// that are already queued to be raised on the next tick.
SIMPLE_CALL(CAM_CancelFocus)
SIMPLE_CALL(CAM_StartFacialDetection, , int32_t)
SIMPLE_CALL(CAM_CancelFacialDetection)
SIMPLE_CALL(CAM_ResetCamera, , int32_t)
SIMPLE_CALL(CAM_UpdateTuningData)
SIMPLE_CALL(CAM_DumpTuningData)

} // extern "C"
