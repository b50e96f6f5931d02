// ferrid's line assembly, routing and dispatcher over arbitrary bytes from
// the UART, the tool app, the router, the app and the RIL, in process.
// Byte 0 of each chunk picks the slot; chunks end at 0xFF.
#include "ferrid.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <platform/log_capture.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool init()
{
    static char root[] = "/tmp/ferrid_fuzz_XXXXXX";
    if (!mkdtemp(root))
        std::abort();
    setenv("PLATFORM_ROOT", root, 1);
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    property_set("ro.ferrid.ril_connect_tries", "0");
    property_set("ro.product_ship", "false");
    // Reopening a missing UART and waiting for the CP are bounded short.
    property_set("ro.ferrid.uart_open_tries", "1");
    property_set("ro.ferrid.parallel_cp_wait_ms", "10");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = init();
    (void)ready;
    static const int kIds[] = {ferrid::kUart, ferrid::kToolApp, ferrid::kOkrad, ferrid::kFactorySend, ferrid::kRilId,
                               ferrid::kDiagApp, ferrid::kFactoryRecv, 42};
    ferrid::ResetRouting();
    ferrid::ClearSlots();
    size_t at = 0;
    while (at < size) {
        const int id = kIds[data[at] % (sizeof(kIds) / sizeof(kIds[0]))];
        ++at;
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data + at, 0xFF, size - at));
        const size_t length = end ? size_t(end - (data + at)) : size - at;
        std::vector<char> chunk(data + at, data + at + length);
        chunk.push_back('\0');
        at += length + 1;
        if (length == 0)
            continue;
        const std::string text = chunk.data();
        if (text.find("BOOTING COMPLETED") != std::string::npos || text.rfind("RIL_RESET", 0) == 0)
            continue;  // these only sleep
        ferrid::HandleMessageFromClients(id, chunk.data(), int(length));
        if (id == ferrid::kUart || id == ferrid::kToolApp || id == ferrid::kOkrad)
            ferrid::CheckLine();
        if (char *reply = ferrid::DispatchLocalCommand(chunk.data()))
            std::free(reply);
    }
    // Workers of a parallel run end with the input that started them.
    ferrid::ResetParallel();
    return 0;
}
