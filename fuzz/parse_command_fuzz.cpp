// The command language over any chunk of input: each input is split into
// reads of at most 255 bytes, as standard input delivers them.
#include "harness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char root[] = "/tmp/parse_command_fuzz_XXXXXX";
    if (!mkdtemp(root)) abort();
    setenv("PLATFORM_ROOT", root, 1);
    mkdir((std::string(root) + "/data").c_str(), 0755);
    freopen("/dev/null", "w", stdout);
    atexit([] {
        rmdir((std::string(root) + "/data").c_str());
        rmdir(root);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *p = reinterpret_cast<const char *>(data);
    do {
        const size_t n = size < 255 ? size : 255;
        uint32_t code = 0;
        int32_t words[4] = {0, 0, 0, 0};
        ParseCommandChunk(p, n, &code, words);
        if (code > 49) abort();
        if (strnlen(gCapturePath, sizeof(gCapturePath)) > kPathMax || strnlen(gCaptureName, sizeof(gCaptureName)) > kPathMax ||
            strnlen(gVideoPath, sizeof(gVideoPath)) > kPathMax || strnlen(gVideoName, sizeof(gVideoName)) > kPathMax ||
            strnlen(gPreviewPath, sizeof(gPreviewPath)) > kPathMax || strnlen(gPreviewName, sizeof(gPreviewName)) > kPathMax)
            abort();
        p += n;
        size -= n;
    } while (size > 0);
    return 0;
}
