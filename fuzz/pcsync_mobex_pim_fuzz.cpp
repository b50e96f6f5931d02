// The PIM request handlers' parameter and body parsing on any bytes, in
// process: each input picks a request path, a status for the canned
// companion replies, the parameters and the body; a continue and a stop
// request follow so the load state is walked too.
#include "javazolt_internal.h"
#include "pcsync_mobex_fuzz_common.h"

#include <pcsync/mobex.h>
#include <pcsync/mobex_pim.h>
#include <pcsync/pim_adapter.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Path {
    uint8_t method;
    const char *path;
};

std::vector<Path> pim_paths()
{
    static const char *kAreas[] = {"Contacts", "Group", "Account", "Calendar", "TaskGroup", "Tavnote"};
    uint32_t n = 0;
    const MObexPathEntry *table = smldsMObexPathTable(&n);
    std::vector<Path> out;
    for (uint32_t i = 0; i < n; ++i) {
        const char *h = table[i].handlerName;
        if (!h || (std::strstr(h, "Sync") && std::strstr(h, "Calendar")))
            continue;
        for (const char *a : kAreas)
            if (std::strstr(h, a) && !std::strstr(h, "Restore")) {
                out.push_back({table[i].method, table[i].path});
                break;
            }
    }
    return out;
}

void request(const Path &p, const uint8_t *params, size_t np, const uint8_t *body, size_t nb)
{
    // Every PIM path answers exactly one status.
    if (mobex_request(p.method, p.path, std::string(), params, np, body, nb) != 2)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<Path> paths = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        // pcsyncd's own log lines go to stdout.
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        android_javazolt_set_read_timeout_ms(2000);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            std::abort();
        javazolt_adopt_socket(sv[0]);
        std::thread(companion, sv[1]).detach();
        smldsMObexPimRegister();
        smldsMObexHandlerDBStart();
        return pim_paths();
    }();
    if (size < 3 || size > 64 * 1024)
        return 0;
    static const char kStatuses[] = {'0', '0', '1', '2', '3', '5', '6', '7', '9'};
    const Path &p = paths[data[0] % paths.size()];
    g_status = kStatuses[data[1] % sizeof kStatuses];
    size_t np = data[2] % 16;
    if (np > size - 3)
        np = size - 3;
    const uint8_t *params = data + 3, *body = data + 3 + np;
    size_t nb = size - 3 - np;
    request(p, params, np, body, nb);
    if (std::strstr(p.path, "load")) {
        // Continue and stop with the same leading parameters.
        std::vector<uint8_t> again(params, params + np);
        size_t at = std::strstr(p.path, "contacts/load") || std::strstr(p.path, "calendar/load") ? 1
                    : std::strstr(p.path, "sync/load")                                          ? 3
                                                                                                : 0;
        if (again.size() < at + 2)
            again.resize(at + 2);
        again[at] = 0;
        again[at + 1] = 1;
        request(p, again.data(), again.size(), body, nb);
        again[at] = again[at + 1] = 0xFF;
        request(p, again.data(), again.size(), body, nb);
    }
    return 0;
}
