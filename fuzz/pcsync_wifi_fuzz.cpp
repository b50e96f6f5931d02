// The Wi-Fi receive path over any bytes: AT text, the plain Disconnect and
// encrypted packets of any length, received in input-chosen pieces.
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)once;
    static kvxBuffer *out = [] {
        kvxBuffer *b = nullptr;
        kvxBufferCreate(&b, 1024);
        return b;
    }();
    wifi_kvxDataServiceEnd();
    while (size >= 1) {
        size_t n = data[0] * 64u + 1;
        ++data;
        --size;
        if (n > size)
            n = size;
        wifi_kvxReceiveAppend(data, static_cast<uint32_t>(n));
        while (wifi_kvxReceiveStep()) {
        }
        kvxBufferReset(out);
        uint32_t got = wifi_kvxDataServiceReceive(out);
        if (got > kvxBufferGetDataSize(out))
            __builtin_trap();
        data += n;
        size -= n;
    }
    // Posted events and a MOBEXSTART's run request are taken, not served.
    while (kvxMessageQueued())
        kvxMemFree(kvxMessageGet());
    kvxSetLinkMode(KVX_LINK_IDLE);
    return 0;
}
