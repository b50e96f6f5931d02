// Received AMR payloads: both decapsulators (NB and WB) directly, and the
// depacketiser into an audio jitter buffer that is read when a frame is
// due, on the test clock.
#include <android/log.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/JitterAudio.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

using namespace velotra;

namespace {

struct Env {
    Env()
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::test_clock_enable();
    }
};

MediaBufferWrapper *packet(MediaBufferPool *pool, const uint8_t *p, size_t n, uint64_t ts, uint32_t pt)
{
    MediaBufferWrapper *m = pool->acquire_buffer(12 + n);
    if (m == nullptr)
        return nullptr;
    if (n)
        memcpy(static_cast<uint8_t *>(m->data()) + 12, p, n);
    m->set_range(12, n);
    m->info().timestamp = int64_t(ts);
    m->info().payloadType = pt;
    m->info().length = uint32_t(n);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Env env;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const bool wb = mode & 1, oa = mode & 2;
    const MediaFormatType type = wb ? kMediaFormatAMRWB : kMediaFormatAMR;
    ++data;
    --size;

    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    MediaBufferPoolRef pool = desc->mPool;
    {
        android::sp<AmrPayloadDecap> d[2] = {new AmrBEPayloadDecap(pool, wb), new AmrOAPayloadDecap(pool, wb)};
        for (auto &dec : d) {
            MediaBufferVec frames;
            uint8_t cmr = 0;
            MediaBufferWrapper *p = packet(pool.get(), data, size, 0, 97);
            if (p)
                dec->DecapFrame(p, frames, &cmr);
            releaseBufferVec(frames);
        }
    }

    auto *par = static_cast<AudioAMRFormatParameter *>(desc->get_format_parameter(true, 97, type).get());
    par->octet_align = oa ? 1 : 0;
    JitterAudioRef jb = new JitterAudio(97, type, desc, nullptr);
    AMRRTPDisAssemblerRef dis = new AMRRTPDisAssembler(97, type, desc, jb, nullptr);
    jb->start();
    dis->start();
    // Records: [len][ts step: 2 bytes, frames of 20 ms][clock step ms][pt bit] payload.
    uint64_t ts = 1ull << 32;
    while (size >= 4) {
        const size_t len = std::min<size_t>(data[0], size - 4);
        ts += uint64_t(int16_t(data[1] << 8 | data[2])) * (wb ? 320 : 160);
        const uint8_t clockStep = data[3];
        data += 4;
        size -= 4;
        MediaBufferWrapper *p = packet(pool.get(), data, len, ts, (clockStep & 0x80) ? 96 : 97);
        data += len;
        size -= len;
        if (p)
            dis->assembleFrame(&p);
        platform::test_clock_advance_ms(clockStep & 0x7F);
        // Read only what is handed out without waiting.
        for (int k = 0; k < 4 && jb->readyToRead(); ++k) {
            android::MediaBuffer *b = nullptr;
            jb->read(&b);
            if (b)
                b->release();
        }
    }
    dis->stop();
    jb->stop();
    return 0;
}
