// RTP header and extension parsing with a bound source: parseRTP and
// parseExtensionHead of a one-stream session, called directly on bytes
// from the stream's own peer (the receive loop's checks skipped).
// Byte 0: bit 0 the bytes go straight to parseExtensionHead, bit 1 the
// bound SSRC and payload type forced in, bit 2 video (H.264, CVO id 3,
// granularity 6) or audio (AMR, CVO id 3, granularity 2).
#include "rtp_fuzz_common.h"

using namespace velotra;

namespace {

struct Rig : RigBase {
    explicit Rig(bool video) : RigBase(video, true, video ? 6 : 2)
    {
        if (adapter == nullptr)
            return;
        // The binding packet through the receive path also leaves the peer
        // as the session's sender.
        uint8_t first[sizeof kBindPacket];
        bind_packet(first);
        MediaBufferWrapper *b = buffer(first, sizeof first);
        if (b != nullptr)
            session->deliver(true, desc->getSockAddress(false), b);
        source = adapter->getRtpSource(pt, kBound, type);
    }
    RtpSourceRef source;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65507)
        return 0;
    const uint8_t mode = data[0];
    Rig *rig = rig_for<Rig>(mode & 4);
    if (rig->source == nullptr)
        return 0;
    static uint8_t buf[65507];
    const size_t n = size - 1;
    memcpy(buf, data + 1, n);
    if (mode & 2)
        rig->force_bound(buf, n);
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
