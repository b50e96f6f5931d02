// Shared pieces of the in-process RTP session fuzzers: a one-stream
// session whose peer is 127.0.0.1:40000/40001 with a pending source, the
// packet that binds that source to kBound, and the rig kept per band.
#ifndef FUZZ_RTP_FUZZ_COMMON_H
#define FUZZ_RTP_FUZZ_COMMON_H

#include <platform/log_capture.h>
#include <velotra/RtpSession.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

const uint32_t kBound = 0x11223344;

// One packet from the peer with SSRC kBound: binds the pending source.
const uint8_t kBindPacket[14] = {0x80, 0, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xF0, 0x3C};

struct RigBase {
    // video: H.264 on payload type 96, else AMR on 97; CVO id 3.
    RigBase(bool video, bool cvo, uint8_t granularity)
    {
        sd = new velotra::SessionDescription(!video);
        sd->mLocalAddr.ip = "127.0.0.1";
        sd->mLocalAddr.rtpPort = uint16_t(30000 + (getpid() % 10000) * 2);
        session = new velotra::RtpSession(!video, sd, nullptr);
        desc = sd->createMediaDesc();
        desc->mRemoteAddr.ip = "127.0.0.1";
        desc->mRemoteAddr.rtpPort = 40000;
        desc->mRemoteAddr.rtcpPort = 40001;
        desc->mRxCvoEnable = cvo;
        desc->mRxCvoId = 3;
        desc->mRxCvoGranularity = granularity;
        pt = video ? 96 : 97;
        type = video ? velotra::kMediaFormatH264 : velotra::kMediaFormatAMR;
        desc->get_format_parameter(true, pt, type);
        adapter = session->getStreamAdapter(desc.get(), desc, nullptr);
        if (adapter != nullptr)
            adapter->getRtpSource(pt, 0, type);
    }
    // A pool buffer holding the n bytes at d; nullptr when the pool is dry.
    velotra::MediaBufferWrapper *buffer(const uint8_t *d, size_t n)
    {
        velotra::MediaBufferWrapper *b = sd->mPool->acquire_buffer(n ? n : 1);
        if (b == nullptr)
            return nullptr;
        if (n)
            memcpy(b->data(), d, n);
        b->set_range(0, n);
        b->clearInfo();
        return b;
    }
    // The binding packet with this stream's payload type in.
    void bind_packet(uint8_t (&p)[sizeof kBindPacket]) const
    {
        memcpy(p, kBindPacket, sizeof p);
        p[1] = uint8_t(pt);
    }
    // An RTP datagram of n bytes made to carry kBound and this stream's
    // payload type (marker bit kept).
    void force_bound(uint8_t *d, size_t n) const
    {
        if (n < 12)
            return;
        d[1] = uint8_t((d[1] & 0x80) | pt);
        d[8] = 0x11, d[9] = 0x22, d[10] = 0x33, d[11] = 0x44;
    }
    velotra::SessionDescriptionRef sd;
    velotra::MediaDescriptionRef desc;
    velotra::RtpSessionRef session;
    velotra::StreamAdapterRef adapter;
    velotra::MediaFormatType type{};
    uint32_t pt = 0;
};

// The rig of one band (logging silenced on first use); all rigs made
// afresh every 512th call, so jitter buffers without a reader stay small.
template <class Rig>
Rig *rig_for(bool video)
{
    static bool quiet = (platform::log_set_stderr_priority(8), true);
    (void)quiet;
    static Rig *rigs[2] = {nullptr, nullptr};
    static uint32_t uses = 0;
    if (++uses % 512 == 0) {
        for (Rig *&r : rigs) {
            delete r;
            r = nullptr;
        }
    }
    Rig *&rig = rigs[video ? 1 : 0];
    if (rig == nullptr)
        rig = new Rig(video);
    return rig;
}

}  // namespace

#endif
