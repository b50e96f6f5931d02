// cplogd's command-port text: NUL-separated commands run and answered on
// a socket pair, over media whose machines are not open.
#include "cplogd.h"

#include <diagmedia/cmdport.h>

#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>

namespace {
int g_pair[2] = {-1, -1};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 512) return -1;  // one read of the port
    diagCmdPortRun(g_pair[0], reinterpret_cast<const char *>(data), size, imlExecuteCommand);
    char b[4096];
    while (recv(g_pair[1], b, sizeof b, MSG_DONTWAIT) > 0) {
    }
    for (auto &m : imlMediaTable) m.medium.started = 0;
    return 0;
}
