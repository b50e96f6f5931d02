// The program's hooks, the SDL header and the file helpers of the media.
#include <diagmedia/hooks.h>

#include "media_internal.h"

#include <diagmedia/media.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int (*)(void)> g_raiseSwitch{nullptr};
std::atomic<uint32_t (*)(void)> g_cpVersion{nullptr};
std::atomic<void (*)(DiagChunkState *, uint16_t)> g_rxFromPc{nullptr};

}  // namespace

namespace diagmedia {

int raiseSwitch() {
    auto hook = g_raiseSwitch.load();
    return hook ? hook() : 0;
}

uint32_t cpVersion() {
    auto hook = g_cpVersion.load();
    return hook ? hook() : 0;
}

void rxFromPc(DiagChunkState *state, uint16_t n) {
    if (auto hook = g_rxFromPc.load()) hook(state, n);
}

int onLoop(utlTimerCallback_P callback, void *arg) {
    const utlRelativeTime_T soon = {0, 1000};
    return utlStartTimer(&soon, 1, callback, arg) < 0 ? -1 : 0;
}

int openSdlFile(const char *path, uint32_t fileNumber) {
    const int fd = sandbox_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", path, strerror(errno));
        return -1;
    }
    const SdlFileHeader header = {1, 1, diagTraceDatabaseId(), cpVersion(), fileNumber,
                                  static_cast<uint32_t>(time(nullptr)), 0};
    uint8_t bytes[28];
    sdlHeaderBytes(&header, bytes);
    if (diagWriteAll(fd, bytes, sizeof bytes, 10, 30) != static_cast<ssize_t>(sizeof bytes)) {
        // A file without its header cannot be read back: no file at all.
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", path, "header not written");
        close(fd);
        return -1;
    }
    return fd;
}

int makeFolder(const char *path) {
    if (sandbox_mkdir(path, 0770) == 0 || errno == EEXIST) return 0;
    kavren_log(VOSS_LOG_ERROR, "failed to create folder %s: %s", path, strerror(errno));
    return -1;
}

}  // namespace diagmedia

extern "C" {

void diagSetMediaHooks(const DiagMediaHooks *hooks) {
    g_raiseSwitch = hooks ? hooks->raiseSwitch : nullptr;
    g_cpVersion = hooks ? hooks->cpVersion : nullptr;
    g_rxFromPc = hooks ? hooks->rxFromPc : nullptr;
}

void sdlHeaderBytes(const SdlFileHeader *h, uint8_t out[28]) {
    const uint32_t words[7] = {h->one, h->kind, h->traceDatabaseId, h->cpVersion, h->fileNumber, h->created, h->zero};
    for (int w = 0; w < 7; ++w)
        for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

}  // extern "C"
