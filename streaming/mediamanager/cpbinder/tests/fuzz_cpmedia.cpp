/* The AP's two stubs served to the CP (stream listener and log sink) over
 * arbitrary requests.
 *   input: selector byte (bit 0: log sink, bits 1-2: code 0-3), then the
 *   request's data. */
#include <stddef.h>
#include <stdint.h>

#include <android/log.h>
#include <platform/log_capture.h>

#include "cpbinder/CPVLMedia.h"

using namespace velotra;

namespace {

class Listener : public BnCPVLNotify {
public:
    void notify(const android::sp<android::AMessage> &msg) override
    {
        if (msg == nullptr)
            return;
        int32_t i;
        android::AString s;
        msg->findInt32("SSRC", &i);
        msg->findString("IPAddress", &s);
        (void)msg->dup();
    }
};

// The log sink; fatal lines (which always reach stderr) are left out of
// the run's output.
class Logger : public LoggerProxy {
public:
    int32_t printProxy(int32_t priority, const char *tag, const char *text) override
    {
        return priority == ANDROID_LOG_FATAL ? 0 : LoggerProxy::printProxy(priority, tag, text);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static android::sp<Listener> listener = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        return android::sp<Listener>(new Listener());
    }();
    static android::sp<Logger> logger = new Logger();
    if (size < 1)
        return 0;
    const uint32_t code = (data[0] >> 1) & 3;
    Parcel request, reply;
    if (size > 1)
        request.setData(data + 1, size - 1);
    BBinder *target = (data[0] & 1) ? static_cast<BBinder *>(logger.get()) : static_cast<BBinder *>(listener.get());
    target->transact(code, request, &reply, FLAG_ONEWAY);
    return 0;
}
