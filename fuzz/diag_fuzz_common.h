// Shared set-up of diag's fuzz targets: a quiet log, a CP port on a
// socket pair that is drained, and media that take everything.
#ifndef FUZZ_DIAG_FUZZ_COMMON_H
#define FUZZ_DIAG_FUZZ_COMMON_H

#include "diag_core.h"

#include <android/log.h>
#include <diag/diag_al.h>
#include <diagmedia/media.h>
#include <platform/log_capture.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace diagfuzz {

inline int g_cpPeer = -1;

inline int take(const void *data, uint32_t length) {
    volatile uint8_t sink = 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < length; ++i) sink = static_cast<uint8_t>(sink + p[i]);
    return static_cast<int>(length);
}
inline int connected() { return 1; }

inline void setUp() {
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
    set_log_level(7);  // every line is still formatted
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) abort();
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    g_cpPeer = sv[1];
    diagInstallProgram();
    diagSetReportSender(take);
    diagCpAttach(sv[0]);
    InitDiagMachine();
    for (int i : {3, 4}) {
        diagMediaTable[i].send = take;
        diagMediaTable[i].status = connected;
        diagMediaTable[i].started = 1;
    }
}

inline void drainCp() {
    uint8_t b[8192];
    while (recv(g_cpPeer, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace diagfuzz

#endif
