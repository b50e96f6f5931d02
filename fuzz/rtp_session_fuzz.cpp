// Datagrams into a one-stream RTP session's receive path: RTP (header,
// extensions, CVO, a source bound to the stream's peer, its
// depacketiser and jitter buffer) and RTCP (the stream's RTCP session).
// Byte 0: bit 0 RTP or RTCP, bit 1 the bound SSRC forced in, bit 2
// video (H.264 with CVO id 3) or audio (AMR), bit 3 a foreign sender.
#include <platform/log_capture.h>
#include <velotra/RtpSession.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

using namespace velotra;

namespace {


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
        desc->mRxCvoEnable = video;
        desc->mRxCvoId = 3;
        desc->mRxCvoGranularity = 6;
        pt = video ? 96 : 97;
        desc->get_format_parameter(true, pt, video ? kMediaFormatH264 : kMediaFormatAMR);
        adapter = session->getStreamAdapter(desc.get(), desc, nullptr);
        if (adapter != nullptr)
            adapter->getRtpSource(pt, 0, video ? kMediaFormatH264 : kMediaFormatAMR);
        peer = desc->getSockAddress(false);
        // Bind the stream's pending source to kBound.
        const uint8_t first[14] = {0x80, uint8_t(pt), 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xF0, 0x3C};
        feed(true, peer, first, sizeof first);
    }
    void feed(bool isRtp, const SOCKADDR_UNION_T &from, const uint8_t *d, size_t n)
    {
        if (adapter == nullptr)
            return;
        MediaBufferWrapper *b = sd->mPool->acquire_buffer(n ? n : 1);
        if (b == nullptr)
            return;
        if (n)
            memcpy(b->data(), d, n);
        b->set_range(0, n);
        b->clearInfo();
        session->deliver(isRtp, from, b);
    }
    SessionDescriptionRef sd;
    MediaDescriptionRef desc;
    RtpSessionRef session;
    StreamAdapterRef adapter;
    SOCKADDR_UNION_T peer;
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
    const bool isRtp = !(mode & 1);
    SOCKADDR_UNION_T from = rig->peer;
    if (!isRtp)
        from.addr.in4.sin_port = htons(40001);
    if (mode & 8)
        from.addr.in4.sin_port = htons(40002);
    uint8_t buf[65507];
    const size_t n = size - 1;
    memcpy(buf, data + 1, n);
    if ((mode & 2) && isRtp && n >= 12) {
        buf[8] = 0x11, buf[9] = 0x22, buf[10] = 0x33, buf[11] = 0x44;
        buf[1] = uint8_t((buf[1] & 0x80) | rig->pt);
    }
    rig->feed(isRtp, from, buf, n);
    return 0;
}
