// "Kelo_config.txt" with any content, read and then used for a small
// Bayer still.
#include "KeloFmtConvert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string g_root;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/kelo_config_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_root = tmpl;
    setenv("PLATFORM_ROOT", tmpl, 1);
    if (chdir(tmpl) != 0) abort();
    mkdir((g_root + "/data").c_str(), 0755);
    freopen("/dev/null", "w", stdout);
    atexit([] {
        for (const char *f : {"/Kelo_config.txt", "/data/IMG.py", "/data/IMG.cfa", "/data/IMG.dxr"})
            unlink((g_root + f).c_str());
        rmdir((g_root + "/data").c_str());
        rmdir(g_root.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *fp = fopen("Kelo_config.txt", "wb");
    if (!fp) return 0;
    fwrite(data, 1, size, fp);
    fclose(fp);
    KeloConfig config;
    ReadKeloConfig(&config);
    if (strnlen(config.sModuleId, sizeof(config.sModuleId)) == sizeof(config.sModuleId)) abort();

    uint8_t raw[20];
    memset(raw, 0xa5, sizeof(raw));
    CAM_ImageBuffer image{};
    image.iWidth = 4;
    image.iHeight = 4;
    image.pBuffer[0] = raw;
    image.iAllocLen[0] = image.iFilledLen[0] = sizeof(raw);
    image.stShotInfo.iBayerPhase = size & 1 ? 9 : 1; // the default phase code is used for 9
    GenerateKeloFiles(&image, 4, 0, 0, 1, 0, "/data/IMG.");
    return 0;
}
