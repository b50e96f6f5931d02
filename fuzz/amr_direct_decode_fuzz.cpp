// Depacketised AMR and AMR-WB frames into the direct decoders: the input
// is split into frames by a length byte each; byte 0 picks the band.
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/VLAMRCodec.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

using namespace velotra;

namespace {

class Frames : public android::MediaSource {
public:
    std::deque<std::vector<uint8_t>> q;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    android::sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *) override
    {
        if (q.empty())
            return -1;
        auto *b = new MediaBufferWrapper(q.front().size() + 1);
        if (!q.front().empty())
            std::memcpy(b->data(), q.front().data(), q.front().size());
        b->set_range(0, q.front().size());
        b->add_ref();
        q.pop_front();
        *out = b;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    if (size < 1)
        return 0;
    bool wb = data[0] & 1;
    android::sp<Frames> src = new Frames();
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
