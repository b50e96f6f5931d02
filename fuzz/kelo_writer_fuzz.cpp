// The ISP file writers over any shooting information, size, orientation
// and raw data: the input is a ShootingInfo, width, height, orientation
// and exposure words, then the raw bytes.
#include "KeloFmtConvert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string g_root;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/kelo_writer_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_root = tmpl;
    setenv("PLATFORM_ROOT", tmpl, 1);
    if (chdir(tmpl) != 0) abort();
    std::string data = g_root + "/data";
    mkdir(data.c_str(), 0755);
    freopen("/dev/null", "w", stdout);
    atexit([] {
        for (const char *f : {"/data/IMG.py", "/data/IMG.cfa", "/data/IMG.dxr"}) unlink((g_root + f).c_str());
        rmdir((g_root + "/data").c_str());
        rmdir(g_root.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t head = sizeof(ShootingInfo) + 4 * sizeof(int32_t);
    if (size < head) return 0;
    CAM_ImageBuffer image{};
    memcpy(&image.stShotInfo, data, sizeof(ShootingInfo));
    int32_t words[4];
    memcpy(words, data + sizeof(ShootingInfo), sizeof(words));
    // keep most sizes small enough to run many inputs; any sign passes
    int32_t w = words[0], h = words[1];
    if (static_cast<int64_t>(w) * h > (1 << 20) || static_cast<int64_t>(w) * h < -(1 << 20)) {
        w %= 1024;
        h %= 1024;
    }
    image.iWidth = w;
    image.iHeight = h;
    image.iExpTimeQ16 = words[3];
    std::vector<uint8_t> raw(data + head, data + size);
    image.pBuffer[0] = raw.empty() ? nullptr : raw.data();
    image.iAllocLen[0] = image.iFilledLen[0] = static_cast<int32_t>(raw.size());
    GenerateKeloFiles(&image, 4, 0, 0, 1, words[2], "/data/IMG.");
    GeneratePYFileOnly(&image, 4, 0, 0, 1, words[2], "/data/IMG.");
    return 0;
}
