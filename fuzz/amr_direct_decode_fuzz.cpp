// Depacketised AMR and AMR-WB frames into the direct decoders: the input
// is split into frames by a length byte each; byte 0 picks the band.
#include "media_source_fuzz_common.h"

#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/VLAMRCodec.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace velotra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    if (size < 1)
        return 0;
    bool wb = data[0] & 1;
    android::sp<QueuedSource> src = new QueuedSource();
    for (size_t pos = 1; pos < size && src->q.size() < 64;) {
        size_t n = data[pos++] % 72;
        n = std::min(n, size - pos);
        src->q.emplace_back(data + pos, data + pos + n);
        pos += n;
    }
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    android::sp<VLAMRDecode> dec = new VLAMRDecode(97, wb ? kMediaFormatAMRWB : kMediaFormatAMR, desc, src, nullptr);
    if (dec->start() != 0)
        return 0;
    while (!src->q.empty()) {
        android::MediaBuffer *b = nullptr;
        dec->readBlock(&b, -1);
        if (b)
            b->release();
    }
    dec->stop();
    return 0;
}
