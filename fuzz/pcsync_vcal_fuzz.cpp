// The vCalendar decoder on any text, under both PRIORITY forms.
#include <pcsync/kvx_buffer.h>
#include <pcsync/vitem.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    auto *d = static_cast<VCalData *>(kvxMemAlloc(sizeof(VCalData)));
    d->raw = kvxStrDup(text.c_str());
    smldsVitemApiDecodevCal(data[0] & 1 ? 2 : 0, d);
    smldsVitemApiFreeVCalData(d);
    return 0;
}
