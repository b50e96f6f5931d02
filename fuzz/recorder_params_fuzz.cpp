// VelotraRecorder::setParameters over arbitrary strings, then the dump.
#include <velotra/VelotraRecorder.h>

#include <log/log.h>
#include <platform/log_capture.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int devnull = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }();
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    velotra::VelotraRecorder r;
    r.setParameters(android::String8(text.c_str()));
    r.dump(devnull, {});
    return 0;
}
