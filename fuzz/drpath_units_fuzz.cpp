// Router units through the lookup of both path clients and factorycmd's
// local dispatch, in process. The first byte picks the client; the rest is
// the unit. Commands that restart the phone or start the companion are
// looked up but not run.
#include "factorycmd.h"
#include "handlers.h"
#include "smdbridge.h"

#include <android/log.h>
#include <platform/log_capture.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

char g_buffer[factorycmd::kBufferSize];
char g_root[] = "/tmp/drpath_fuzz.XXXXXX";

void remove_root()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

void quiet(const char *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!mkdtemp(g_root))
        std::abort();
    std::atexit(remove_root);  // files the handlers write land here
    setenv("PLATFORM_ROOT", g_root, 1);
    smdbridge::set_open_attempts(1, 0);
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // smdbridge logs every unit
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t which = data[0];
    const size_t n = std::min(size - 1, drpath::kUnitMax);
    memset(g_buffer, 0, sizeof(g_buffer));
    memcpy(g_buffer, data + 1, n);
    if (which & 1) {
        smdbridge::handle_unit(g_buffer, n);
        return 0;
    }
    const drpath::Match match = drpath::find_path(factorycmd::kFactoryAtTable, factorycmd::kFactoryAtTableSize,
                                                  g_buffer, n, quiet, "skip\n");
    if (match.path == drpath::DATA_PATH_DR_DEVICE_MANAGER) {
        char message[factorycmd::kDrsForwardMessageSize];
        factorycmd::build_forward_message(g_buffer, n, match, message);
        if (message[sizeof(message) - 1] != 0)
            std::abort();
        return 0;
    }
    if (match.path != drpath::DATA_PATH_DR_FACTORY)
        return 0;
    const factorycmd::Handler handler = factorycmd::kFactoryAtTable[match.index].handler;
    if (handler == factorycmd::dr_process_download_restart || handler == factorycmd::dr_process_SUD_downmode)
        return 0;
    factorycmd::dispatch_local(g_buffer, int(n), match.index);
    return 0;
}
