// Datagrams into a one-stream RTP session's receive path: RTP (header,
// extensions, CVO, a source bound to the stream's peer, its
// depacketiser and jitter buffer) and RTCP (the stream's RTCP session).
// Byte 0: bit 0 RTP or RTCP, bit 1 the bound SSRC forced in, bit 2
// video (H.264 with CVO id 3) or audio (AMR), bit 3 a foreign sender.
#include "rtp_fuzz_common.h"

#include <arpa/inet.h>

using namespace velotra;

namespace {

struct Rig : RigBase {
    explicit Rig(bool video) : RigBase(video, video, 6)
    {
        peer = desc->getSockAddress(false);
        uint8_t first[sizeof kBindPacket];
        bind_packet(first);
        feed(true, peer, first, sizeof first);
    }
    void feed(bool isRtp, const SOCKADDR_UNION_T &from, const uint8_t *d, size_t n)
    {
        if (adapter == nullptr)
            return;
        MediaBufferWrapper *b = buffer(d, n);
        if (b != nullptr)
            session->deliver(isRtp, from, b);
    }
    SOCKADDR_UNION_T peer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65507)
        return 0;
    const uint8_t mode = data[0];
    Rig *rig = rig_for<Rig>(mode & 4);
    const bool isRtp = !(mode & 1);
    SOCKADDR_UNION_T from = rig->peer;
    if (!isRtp)
        from.addr.in4.sin_port = htons(40001);
    if (mode & 8)
        from.addr.in4.sin_port = htons(40002);
    uint8_t buf[65507];
    const size_t n = size - 1;
    memcpy(buf, data + 1, n);
    if ((mode & 2) && isRtp)
        rig->force_bound(buf, n);
    rig->feed(isRtp, from, buf, n);
    return 0;
}
