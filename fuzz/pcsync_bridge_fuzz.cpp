// The companion bridge's reply readers on any bytes, over a socketpair.
#include "javazolt_internal.h"

#include <platform/log_capture.h>
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// One code of every framing: line list, block, binary, 9 and 35 records
// (478 with its early end on status '5').
const int kCodes[] = {12, 70, 450, 131, 471, 478, 519};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        android_javazolt_set_read_timeout_ms(1000);
        return true;
    }();
    (void)once;
    if (size < 1 || size > 48 * 1024)  // the reply must fit the socket's buffer
        return 0;
    int code = kCodes[data[0] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    int sndbuf = 256 * 1024;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    size_t done = 0;
    while (done < size - 1) {
        ssize_t n = write(sv[0], data + 1 + done, size - 1 - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(sv[0], SHUT_WR);
    static JavazoltResult result;
    javazolt_read_reply_from(sv[1], code, &result);
    for (uint32_t i = 0; i < result.count && i < JAVAZOLT_MAX_FIELDS; ++i) {
        // Every stored field is zero-terminated at its length.
        if (result.texts[i] && result.texts[i][result.lengths[i]] != 0)
            __builtin_trap();
    }
    kvxJavaResultFree(&result);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
