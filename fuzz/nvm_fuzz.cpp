// nvm: random NvmRequest records (as cplink messages) and diag command
// payloads against a scratch NVM root.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <voss/voss.h>

#include "NVMDiag.h"
#include "NVMProxy.h"

namespace {

NVMProxy *proxy() {
    static NVMProxy *p = [] {
        static char root[] = "/tmp/nvmfz.XXXXXX";
        if (!mkdtemp(root)) abort();
        // The scratch root goes when the fuzzer ends.
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        setenv("PLATFORM_ROOT", root, 1);
        setenv("NVM_ROOT_DIR", "/nvm", 1);
        mkdir((std::string(root) + "/nvm").c_str(), 0777);
        set_log_level(0);
        auto *made = new NVMProxy("/nvm", true, true);
        nvmDiagInit(made);
        return made;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    NVMProxy *p = proxy();
    // Records separated by a selector byte and a length byte pair.
    while (size >= 3) {
        const uint8_t selector = data[0];
        size_t n = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
        data += 3;
        size -= 3;
        if (n > size) n = size;
        if (selector < 128) {
            p->handleMessage(data, n);
        } else if (selector < 192) {
            uint8_t response[1024];
            p->HandleReqBufferAndResponse(NVM_OWNER_CP, data, static_cast<uint32_t>(n), response);
        } else {
            const uint32_t id = NVM_DIAG_FIRST_COMMAND + (selector - 192) % 30;
            // Not the ones that end the process or wait 10000 s.
            if (id != 2021 && id != 2022 && id != 2042) nvmDiagCommand(id, data, static_cast<uint32_t>(n));
        }
        data += n;
        size -= n;
    }
    p->FileCloseAll(NVM_OWNER_CP);
    p->FileCloseAll(NVM_OWNER_DIAG);
    return 0;
}
