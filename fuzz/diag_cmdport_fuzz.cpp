// Command-port text: NUL-separated commands executed and answered on a
// socket pair. "dump" writes a file wherever its argument says, so inputs
// holding it are left out.
#include "diag_fuzz_common.h"

#include <strings.h>

#include <string>

namespace {
int g_pair[2] = {-1, -1};
void noExit(int) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    diagfuzz::setUp();
    diagSetExitHook(noExit);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 512) return -1;  // one read of the port
    std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= text.size();) {
        const size_t end = text.find('\0', at);
        const std::string command = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (strncasecmp(command.c_str(), "dump", 4) == 0) return -1;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    diagCmdPortExecute(g_pair[0], text.data(), text.size());
    char b[4096];
    while (recv(g_pair[1], b, sizeof b, MSG_DONTWAIT) > 0) {
    }
    // Media back as they were.
    for (int i = 1; i < DIAG_MEDIA_COUNT; ++i) diagMediaTable[i].started = i == 3 || i == 4;
    return 0;
}
