// Audio commands: requests to the audio calibration service, gains and
// mutes through the audio stub driver, the audio engine and its
// echo-canceller report listener.
#include "commands.h"

#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

const char kAcm[] = "/data/misc/audio/audio_calibration_ACM";
const char kSwAcm[] = "/data/misc/audio/audio_swcalibration_ACM";
const char kAcoustic[] = "/data/misc/audio/acoustic_calibration";
const char kEngine[] = "/data/misc/audio/audio_calibration_AEC";
const char kAecReport[] = "/data/misc/audio/audio_calibration_AEC_report";
const char kStub[] = "/dev/audiostub_ctl";
const unsigned long kStubSetGain = 0x40106510;  // _IOW('e', 16, 16 bytes)
const unsigned long kStubMute = 0x40086511;     // _IOW('e', 17, 8 bytes)
const size_t kEngineBlock = 2048;
const char kEngineExit[] = "Exit read function and close client socket!";

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The command payload's byte n, or bytes n..n+1 as u16; 0 past its end.
struct Payload {
    const uint8_t *p;
    uint32_t n;
    uint8_t byte(uint32_t at) const { return at < n ? p[at] : 0; }
    uint16_t word(uint32_t at) const { return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8); }
    uint32_t dword(uint32_t at) const {
        return static_cast<uint32_t>(word(at)) | static_cast<uint32_t>(word(at + 2)) << 16;
    }
};

struct Request {
    uint8_t bytes[32] = {};
    explicit Request(uint32_t type, uint16_t d1 = 0, uint16_t d2 = 0, uint16_t d3 = 0, uint16_t d4 = 0) {
        put32(bytes, type);
        put16(bytes + 4, d1);
        put16(bytes + 6, d2);
        put16(bytes + 8, d3);
        put16(bytes + 10, d4);
    }
};

const char *socketOf(uint32_t type) {
    if (type >= 1 && type <= 10) return kAcm;
    if (type >= 145 && type <= 150) return kSwAcm;
    if (type == 256) return kAcoustic;
    return nullptr;
}

// Reply size and the result of a failed read, by type.
void replyOf(uint32_t type, size_t *size, int *readFailure) {
    *size = 0;
    *readFailure = 0;
    switch (type) {
    case 1: *size = 52; *readFailure = 9; break;
    case 2: *size = 16384; *readFailure = 10; break;
    case 3: *size = 16384; *readFailure = 11; break;
    case 4: case 5: *size = 16384; *readFailure = 12; break;
    case 6: case 7: case 10: *size = 12; *readFailure = 13; break;
    case 145: case 146: *size = 8192; *readFailure = 15; break;
    case 147: case 148: case 149: case 256: *size = 4; *readFailure = 14; break;
    case 150: *size = 36; *readFailure = 14; break;
    default: break;
    }
}

// A peer that neither answers nor closes must not hold the event loop.
void boundReceive(int s) {
    const timeval limit = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int connectTo(const char *path) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_un a{};
    socklen_t length = sizeof a;
    if (sandbox_unix_address(path, &a, &length) != 0 || connect(s, reinterpret_cast<sockaddr *>(&a), length) != 0) {
        close(s);
        return -2;
    }
    boundReceive(s);
    return s;
}

bool writeAll(int s, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        const ssize_t w = send(s, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads up to n bytes, as many reads as it takes; the count read, or -1.
ssize_t readFull(int s, void *data, size_t n) {
    uint8_t *p = static_cast<uint8_t *>(data);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(s, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return got ? static_cast<ssize_t>(got) : -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// One request to the calibration service; reply gets at most its type's
// size (the buffer holds that much, cleared by the caller).
int audioCalibrationRequest(const Request &request, uint8_t *reply, size_t *got) {
    *got = 0;
    const uint32_t type = le32(request.bytes);
    const char *path = socketOf(type);
    if (!path) {
        kavren_log(VOSS_LOG_NOTICE, "[Audio Calibration Client][%d][IPC type error]\n", __LINE__);
        return 3;
    }
    const int s = connectTo(path);
    if (s == -1) {
        kavren_log(VOSS_LOG_NOTICE, "[Audio Calibration Client][%d][create socket fail]\n", __LINE__);
        return 1;
    }
    if (s < 0) {
        kavren_log(VOSS_LOG_NOTICE, "[Audio Calibration Client][%d][connect fail]\n", __LINE__);
        return 4;
    }
    kavren_log(VOSS_LOG_NOTICE,
               "[Audio Calibration Client][%d]-[send type:0x%2x]-[d1:0x%2x][d2:0x%2x][d3:0x%2x][d4:0x%2x]\n",
               __LINE__, type, le16(request.bytes + 4), le16(request.bytes + 6), le16(request.bytes + 8),
               le16(request.bytes + 10));
    if (!writeAll(s, request.bytes, sizeof request.bytes)) {
        kavren_log(VOSS_LOG_NOTICE, "[Audio Calibration Client][%d][write fail]\n", __LINE__);
        close(s);
        return 5;
    }
    size_t size;
    int readFailure;
    replyOf(type, &size, &readFailure);
    int result = 0;
    if (size > 0) {
        const ssize_t n = readFull(s, reply, size);
        if (n <= 0) {
            kavren_log(VOSS_LOG_NOTICE, "[Audio Calibration Client][%d][read fail]\n", __LINE__);
            result = readFailure;
        } else {
            *got = static_cast<size_t>(n);
        }
    }
    close(s);
    return result;
}

// The valid length of a 16384- or 8192-byte reply: its last two bytes,
// when the whole block came; never more than the block.
size_t validLength(const std::vector<uint8_t> &reply, size_t got) {
    if (got != reply.size()) return 0;
    const size_t n = le16(reply.data() + reply.size() - 2);
    return n < reply.size() ? n : reply.size();
}

void logBytes(const char *function, const uint8_t *p, size_t n) {
    kavren_log(VOSS_LOG_DEBUG, "[%s][%d][size:%d]\n", function, __LINE__, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
        kavren_log(VOSS_LOG_DEBUG, "[%s][%d][buffer[%d]:%x]\n", function, __LINE__, static_cast<int>(i), p[i]);
}

// A query whose valid bytes go back as one binary report.
void queryBlock(uint32_t type, size_t size, uint16_t secondId, const char *function) {
    std::vector<uint8_t> reply(size, 0);
    size_t got;
    audioCalibrationRequest(Request(type), reply.data(), &got);
    const size_t n = validLength(reply, got);
    if (function) logBytes(function, reply.data(), n);
    diagTraceBinary(5, secondId, reply.data(), static_cast<uint32_t>(n));
}

int openStub() {
    const int fd = devsim_open(kStub, O_RDWR);
    if (fd < 0) kavren_log(VOSS_LOG_ERROR, "failed to open audiostub_ctl: %s", strerror(errno));
    return fd;
}

bool setGain(int fd, uint8_t direction, uint32_t gain) {
    uint8_t request[16] = {};
    request[0] = direction;
    put32(request + 4, gain);
    if (devsim_ioctl(fd, kStubSetGain, request) < 0) {
        kavren_log(VOSS_LOG_ERROR, "audio_stub ioctl error: %s", strerror(errno));
        return false;
    }
    return true;
}

// Set-volume, enable and switch: the request, then the gain its reply
// names, then the trace.
void pathGain(const Request &request, uint16_t secondId) {
    uint8_t reply[12] = {};
    size_t got;
    const int success = audioCalibrationRequest(request, reply, &got) == 0 ? 1 : 0;
    const int fd = openStub();
    if (fd < 0) return;
    const bool ok = setGain(fd, reply[0], le32(reply + 4));
    devsim_close(fd);
    if (!ok) return;
    diagTrace(5, secondId, {success, static_cast<int>(le32(reply + 4) & 0xFFFF), reply[0] == 1 ? "OUTPU" : "IN"});
}

// Software calibration: the reply word, preset to all ones, as a result.
void softwareResult(const Request &request, uint16_t secondId, const char *function) {
    uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    size_t got;
    audioCalibrationRequest(request, word, &got);
    const uint16_t result = le32(word) == 0 ? 0x4F4B : 0xFFFF;
    kavren_log(VOSS_LOG_DEBUG, "[%s][%d][result:%d]\n", function, __LINE__, result);
    uint8_t out[2];
    put16(out, result);
    diagTraceBinary(5, secondId, out, sizeof out);
}

Request softwareRequest(uint32_t type, const Payload &p) {
    Request r(type);
    for (int i = 0; i < 4; ++i) put32(r.bytes + 12 + 4 * i, p.dword(4 * i));
    return r;
}

// ---- Audio engine -------------------------------------------------------

// Connects and sends a 2048-byte block: the code, then data. -1 on failure.
int engineSend(uint32_t code, const uint8_t *data, size_t n) {
    const int s = connectTo(kEngine);
    if (s < 0) return -1;
    std::vector<uint8_t> block(kEngineBlock, 0);
    put32(block.data(), code);
    if (n > kEngineBlock - 4) n = kEngineBlock - 4;
    if (n) memcpy(block.data() + 4, data, n);
    if (!writeAll(s, block.data(), block.size())) {
        close(s);
        return -1;
    }
    return s;
}

std::mutex g_aecLock;
bool g_aecRunning = false;

void aecReport(const uint8_t *block, size_t n) {
    if (n < 4) return;
    const uint16_t type = le16(block);
    size_t length = le16(block + 2);
    if (type == 1 || type == 2) {
        if (length > n - 4) length = n - 4;
        diagTraceBinary(5, type == 1 ? 38 : 39, block + 4, static_cast<uint32_t>(length));
        return;
    }
    length += 4;
    if (length > n) length = n;
    diagTraceBinary(5, 67, block, static_cast<uint32_t>(length));
}

void aecStopped() {
    std::lock_guard<std::mutex> hold(g_aecLock);
    g_aecRunning = false;
}

void *aecReportListener(void *) {
    pthread_setname_np(pthread_self(), "aecReport");
    sandbox_unlink(kAecReport);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        kavren_log(VOSS_LOG_ERROR, "Fail to create listen socket!");
        aecStopped();
        return nullptr;
    }
    sockaddr_un a{};
    socklen_t length = sizeof a;
    if (sandbox_unix_address(kAecReport, &a, &length) != 0 || bind(s, reinterpret_cast<sockaddr *>(&a), length) != 0) {
        kavren_log(VOSS_LOG_ERROR, "Fail to bind listen socket!");
        close(s);
        aecStopped();
        return nullptr;
    }
    if (listen(s, 4) != 0) {
        kavren_log(VOSS_LOG_ERROR, "Fail to listen on listen socket!");
        close(s);
        aecStopped();
        return nullptr;
    }
    std::vector<uint8_t> buffer(8192);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(g_aecLock);
            g_aecRunning = true;
        }
        kavren_log(VOSS_LOG_DEBUG, "accept %d", s);
        const int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            kavren_log(VOSS_LOG_ERROR, "accept error: %d", errno);
            if (errno != EINTR && errno != ECONNABORTED) usleep(100 * 1000);
            continue;
        }
        boundReceive(c);
        const ssize_t n = read(c, buffer.data(), buffer.size());
        if (n < 0) kavren_log(VOSS_LOG_ERROR, "read error on fd %d", c);
        close(c);
        if (n <= 0) continue;
        kavren_log(VOSS_LOG_DEBUG, " buf %.*s", static_cast<int>(n), reinterpret_cast<const char *>(buffer.data()));
        aecReport(buffer.data(), static_cast<size_t>(n));
    }
}

void startAecListener() {
    {
        std::lock_guard<std::mutex> hold(g_aecLock);
        if (g_aecRunning) return;
        g_aecRunning = true;
    }
    kavren_log(VOSS_LOG_DEBUG, "[%s][%d] init server\n", "AE_SendCmd", __LINE__);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, aecReportListener, nullptr) != 0) aecStopped();
    pthread_attr_destroy(&attr);
}

}  // namespace

extern "C" {

int diagAecListenerRunning(void) {
    std::lock_guard<std::mutex> hold(g_aecLock);
    return g_aecRunning;
}

void audioAcmQuery1(const uint8_t *, uint32_t) {
    uint8_t reply[52] = {};
    size_t got;
    audioCalibrationRequest(Request(1), reply, &got);
    diagTraceBinary(5, 56, reply, sizeof reply);
}

void PHY_GetCurrentConfigure(const uint8_t *, uint32_t) { queryBlock(2, 16384, 55, "PHY_GetCurrentConfigure"); }
void audioAcmQuery3(const uint8_t *, uint32_t) { queryBlock(3, 16384, 65, nullptr); }
void GetSWGainConfigure(const uint8_t *, uint32_t) { queryBlock(145, 8192, 77, "GetSWGainConfigure"); }
void GetSWPathStatus(const uint8_t *, uint32_t) { queryBlock(146, 8192, 21, "GetSWPathStatus"); }

void audioAcmQuery4(const uint8_t *, uint32_t) {
    std::vector<uint8_t> reply(16384, 0);
    size_t got;
    audioCalibrationRequest(Request(4), reply.data(), &got);
    size_t n = 6u * le16(reply.data()) + 2;
    if (n > reply.size()) n = reply.size();
    diagTraceBinary(5, 64, reply.data(), static_cast<uint32_t>(n));
}

void audioSwQuery150(const uint8_t *, uint32_t) {
    uint8_t reply[36] = {};
    size_t got;
    audioCalibrationRequest(Request(150), reply, &got);
    diagTraceBinary(5, 22, reply, sizeof reply);
}

void PHY_ReloadCalibrationData(const uint8_t *, uint32_t) {
    std::vector<uint8_t> reply(16384, 0);
    size_t got;
    audioCalibrationRequest(Request(5), reply.data(), &got);
    const size_t valid = validLength(reply, got);
    const int fd = openStub();
    if (fd < 0) return;
    for (size_t at = 0; at + 7 <= valid; at += 7) {
        if (!setGain(fd, reply[at], le32(reply.data() + at + 2))) {
            devsim_close(fd);
            return;
        }
    }
    devsim_close(fd);
    diagTrace(5, 61);
}

void PHY_SetPathVolume(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    pathGain(Request(6, p.byte(0), p.word(1), p.byte(3)), 12);
}

void PHY_EnablePath(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    pathGain(Request(7, p.byte(0), p.word(1), p.byte(3)), 70);
}

void PHY_SwitchPath(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    pathGain(Request(10, p.byte(0), p.word(1), p.word(3), p.byte(5)), 73);
}

void PHY_DisablePath(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    size_t got;
    const int success = audioCalibrationRequest(Request(8, p.byte(0), p.word(1)), nullptr, &got) == 0 ? 1 : 0;
    diagTrace(5, 71, {success});
}

void PHY_MutePath(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    const int fd = openStub();
    if (fd < 0) return;
    uint8_t mute[8] = {1, p.byte(3), 0, 0, 0, 0, 0, 0};
    const int r = devsim_ioctl(fd, kStubMute, mute);
    if (r < 0) kavren_log(VOSS_LOG_ERROR, "audio_stub ioctl error: %s", strerror(errno));
    devsim_close(fd);
    if (r < 0) return;
    size_t got;
    const int success =
        audioCalibrationRequest(Request(9, p.byte(0), p.word(1), p.byte(3)), nullptr, &got) == 0 ? 1 : 0;
    diagTrace(5, 72, {success});
}

void ReloadSWCalibrationData(const uint8_t *, uint32_t) {
    softwareResult(Request(147), 74, "ReloadSWCalibrationData");
}

void SetSWVolume(const uint8_t *payload, uint32_t length) {
    softwareResult(softwareRequest(148, Payload{payload, length}), 75, "SetSWVolume");
}

void SetSWPathMute(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    kavren_log(VOSS_LOG_DEBUG, "[%s][%d][%d][%d][%d][%d]\n", "SetSWPathMute", __LINE__, p.dword(0), p.dword(4),
               p.dword(8), p.dword(12));
    softwareResult(softwareRequest(149, p), 76, "SetSWPathMute");
}

void AE_ReloadCalibrationData(const uint8_t *, uint32_t) {
    uint8_t word[4] = {};
    size_t got;
    audioCalibrationRequest(Request(256), word, &got);
    diagTrace(5, 23, {le32(word) == 1 ? "success" : "faild"});
}

void Audio_AE_Command(const uint8_t *payload, uint32_t length) {
    const Payload p{payload, length};
    // The PC's length word, as far as the payload holds it.
    uint32_t l = p.word(2);
    if (length < 4) l = 0;
    else if (l > length - 4) l = length - 4;
    diagTraceBinary(5, 24, payload, length < 4 ? length : l + 4);
    const uint16_t code = p.word(0);
    if (code == 70 && l == 2 && p.word(4) == 512) startAecListener();
    if (code == 68 && l == 4 && p.word(4) == 0xB5FF && p.word(6) == 512)
        property_set("dev.audiotap.ct_audio_dump", "1");
    if (l >= 2040 || length < 4) {
        diagTrace(5, 79);
        return;
    }
    const int s = engineSend(512, payload, l + 4);
    if (s < 0) return;
    std::vector<uint8_t> block(kEngineBlock);
    for (;;) {
        const ssize_t n = readFull(s, block.data(), block.size());
        if (n < static_cast<ssize_t>(block.size())) break;
        if (strncmp(reinterpret_cast<const char *>(block.data()), kEngineExit, block.size()) == 0) break;
        kavren_log(VOSS_LOG_DEBUG, "[%s][%d][size:%d]%s\n", "AE_SendCmd", __LINE__, static_cast<int>(n), "");
        size_t report = le16(block.data() + 2) + 4u;
        if (report > block.size()) report = block.size();
        diagTraceBinary(5, 78, block.data(), static_cast<uint32_t>(report));
    }
    close(s);
}

void Audio_AE_DeviceStatus(const uint8_t *, uint32_t) {
    const int s = engineSend(513, nullptr, 0);
    if (s < 0) {
        diagTrace(5, 81);
        return;
    }
    uint8_t status[12];
    if (readFull(s, status, sizeof status) == static_cast<ssize_t>(sizeof status)) {
        diagTraceBinary(5, 80, status, sizeof status);
    } else {
        kavren_log(VOSS_LOG_ERROR, "[%s][%d] Get device failed\n", "AE_GetDeviceStatus", __LINE__);
        diagTrace(5, 82);
    }
    close(s);
}

void AE_GetCurrentProfile(const uint8_t *, uint32_t) {
    const uint8_t failed[4] = {0xFF, 0xFF, 0, 0};
    const int s = engineSend(515, nullptr, 0);
    if (s < 0) {
        diagTraceBinary(5, 85, failed, sizeof failed);
        return;
    }
    uint8_t profile[4];
    if (readFull(s, profile, sizeof profile) == static_cast<ssize_t>(sizeof profile)) {
        diagTraceBinary(5, 83, profile, sizeof profile);
    } else {
        kavren_log(VOSS_LOG_ERROR, "[%s][%d] Get Current Profile failed\n", "AE_GetCurrentProfile", __LINE__);
        diagTraceBinary(5, 84, failed, sizeof failed);
    }
    close(s);
}

void Audio_AE_ReloadVFI(const uint8_t *, uint32_t) {
    const int s = engineSend(514, nullptr, 0);
    diagTrace(5, 86, {s >= 0 ? "success" : "failed"});
    if (s >= 0) close(s);
}

}  // extern "C"
