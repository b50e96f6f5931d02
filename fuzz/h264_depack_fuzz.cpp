// The H.264 depacketiser and its reassembly callback over packet sequences
// (each packet: u16 length, u8 sequence and time-stamp steps, payload);
// built with DEPACK_H263, the H.263 depacketiser over the same packets.
#include <stdint.h>
#include <string.h>

#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterBuffer.h>

using namespace velotra;

namespace {

constexpr uint32_t kPt = 96;

// Groups queued units by time stamp and hands each group of two or more to
// the registered callback, as the video jitter buffer does.
class GroupingJitter : public JitterBuffer {
public:
    GroupingJitter(const MediaDescriptionRef &d, MediaFormatType t) : JitterBuffer(kPt, t, d, nullptr) {}
    android::status_t start(android::MetaData *) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    android::sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(android::MediaBuffer **, const ReadOptions *) override { return android::UNKNOWN_ERROR; }
    android::status_t queueFrame(MediaBufferVec &frames) override
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!group.empty() && group[0]->info().timestamp != frames[i]->info().timestamp)
                flush();
            group.push_back(frames[i]);
        }
        frames.clear();
        return android::OK;
    }
    uint64_t getRemain() override { return 0; }
    void flush()
    {
        if (group.size() >= 2 && mCallBackfunc != nullptr) {
            MediaBufferVec out;
            mCallBackfunc(group, out, mCallBackCookie);
            releaseBufferVec(group);
            releaseBufferVec(out);
        }
        releaseBufferVec(group);
    }
    MediaBufferVec group;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        return true;
    }();
    (void)quiet;
    SessionDescriptionRef session = new SessionDescription(false);
    MediaDescriptionRef desc = session->createMediaDesc();
    desc->get_format_parameter(true, kPt, kMediaFormatH264);
    desc->get_format_parameter(true, kPt, kMediaFormatH263_1998);
    android::sp<GroupingJitter> j264 = new GroupingJitter(desc, kMediaFormatH264);
    android::sp<GroupingJitter> j263 = new GroupingJitter(desc, kMediaFormatH263_1998);
#ifdef DEPACK_H263
    RTPDisAssemblerRef d = new H263RTPDisAssembler(kPt, kMediaFormatH263_1998, desc, j263, nullptr);
#else
    RTPDisAssemblerRef d = new H264RTPDisAssembler(kPt, kMediaFormatH264, desc, j264, nullptr);
#endif
    if (d->start() != android::OK)
        return 0;
    uint32_t seq = 0;
    int64_t ts = 0;
    for (size_t at = 0; at + 3 <= size;) {
        const size_t len = size_t(data[at]) << 8 | data[at + 1];
        ts += data[at + 2] & 3;
        seq += (data[at + 2] >> 2) & 3;  // repeats and gaps
        at += 3;
        const size_t n = len < size - at ? len : size - at;
        MediaBufferWrapper *m = desc->mPool->acquire_buffer(12 + n);
        if (m != nullptr) {
            memcpy(static_cast<uint8_t *>(m->data()) + 12, data + at, n);
            m->set_range(12, n);
            m->info().seq = seq;
            m->info().timestamp = ts;
            d->assembleFrame(&m);
        }
        at += n;
    }
    j264->flush();
    j263->flush();
    d->stop();
    return 0;
}
