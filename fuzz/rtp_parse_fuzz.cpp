// RTP header and extension parsing with a bound source: parseRTP and
// parseExtensionHead of a one-stream session, called directly on bytes
// from the stream's own peer (the receive loop's checks skipped).
// Byte 0: bit 0 the bytes go straight to parseExtensionHead, bit 1 the
// bound SSRC and payload type forced in, bit 2 video (H.264, CVO id 3,
// granularity 6) or audio (AMR, CVO id 3, granularity 2).
#include <platform/log_capture.h>
#include <velotra/RtpSession.h>

#include <unistd.h>

#include <cstring>

using namespace velotra;

namespace {

const uint32_t kBound = 0x11223344;

struct Rig {
    explicit Rig(bool video)
    {
        sd = new SessionDescription(!video);
        sd->mLocalAddr.ip = "127.0.0.1";
        sd->mLocalAddr.rtpPort = uint16_t(30000 + (getpid() % 10000) * 2);
        session = new RtpSession(!video, sd, nullptr);
        desc = sd->createMediaDesc();
        desc->mRemoteAddr.ip = "127.0.0.1";
        desc->mRemoteAddr.rtpPort = 40000;
        desc->mRemoteAddr.rtcpPort = 40001;
        desc->mRxCvoEnable = true;
        desc->mRxCvoId = 3;
        desc->mRxCvoGranularity = video ? 6 : 2;
        pt = video ? 96 : 97;
        const MediaFormatType type = video ? kMediaFormatH264 : kMediaFormatAMR;
        desc->get_format_parameter(true, pt, type);
        adapter = session->getStreamAdapter(desc.get(), desc, nullptr);
        if (adapter == nullptr)
            return;
        adapter->getRtpSource(pt, 0, type);
        // One packet through the receive path binds the pending source to
        // kBound and leaves the peer as the session's sender.
        const uint8_t first[14] = {0x80, uint8_t(pt), 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xF0, 0x3C};
        MediaBufferWrapper *b = buffer(first, sizeof first);
        if (b != nullptr)
            session->deliver(true, desc->getSockAddress(false), b);
        source = adapter->getRtpSource(pt, kBound, type);
    }
    MediaBufferWrapper *buffer(const uint8_t *d, size_t n)
    {
        MediaBufferWrapper *b = sd->mPool->acquire_buffer(n ? n : 1);
        if (b == nullptr)
            return nullptr;
        if (n)
            memcpy(b->data(), d, n);
        b->set_range(0, n);
        b->clearInfo();
        return b;
    }
    SessionDescriptionRef sd;
    MediaDescriptionRef desc;
    RtpSessionRef session;
    StreamAdapterRef adapter;
    RtpSourceRef source;
    uint32_t pt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (platform::log_set_stderr_priority(8), true);
    (void)quiet;
    static Rig *rigs[2] = {nullptr, nullptr};
    static uint32_t uses = 0;
    if (size < 1 || size > 65507)
        return 0;
    const uint8_t mode = data[0];
    const bool video = mode & 4;
    // A fresh rig now and then, so jitter buffers without a reader stay small.
    if (++uses % 512 == 0) {
        for (Rig *&r : rigs) {
            delete r;
            r = nullptr;
        }
    }
    Rig *&rig = rigs[video ? 1 : 0];
    if (rig == nullptr)
        rig = new Rig(video);
    if (rig->source == nullptr)
        return 0;
    static uint8_t buf[65507];
    const size_t n = size - 1;
    memcpy(buf, data + 1, n);
    if ((mode & 2) && n >= 12) {
        buf[1] = uint8_t((buf[1] & 0x80) | rig->pt);
        buf[8] = 0x11, buf[9] = 0x22, buf[10] = 0x33, buf[11] = 0x44;
    }
    MediaBufferWrapper *b = rig->buffer(buf, n);
    if (b == nullptr)
        return 0;
    if (mode & 1) {
        if (rig->session->parseExtensionHead(b, rig->source)) {
            // What follows the extension must lie inside the datagram.
            if (b->range_offset() + b->range_length() > n)
                __builtin_trap();
            b->release();
        }
        return 0;
    }
    rig->session->parseRTP(b);
    return 0;
}
