// Received RTCP datagrams: the compound parser, then every accessor of
// every packet it accepts, as the session's receive path reads them, and
// a re-assembly of each feedback message it recognised.
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/RtcpPacket.h>
#include <velotra/RtcpSession.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace velotra;

namespace {

struct Env {
    Env() { platform::log_set_stderr_priority(ANDROID_LOG_SILENT); }
};

volatile uint32_t gSink;

void walkReport(RtcpReportPacket *p)
{
    uint32_t s = p->GetSenderSSRC();
    const uint32_t n = p->GetReceptionReportCount();
    for (uint32_t i = 0; i <= n; i++)
        s += p->GetSSRC(i) + p->GetFractionLost(i) + uint32_t(p->GetLostPacketCount(i)) +
             p->GetExtendedHighestSequenceNumber(i) + p->GetJitter(i) + p->GetLSR(i) +
             p->GetDLSR(i);
    gSink = s;
}

void walkSdes(RtcpSDESPacket *p)
{
    uint32_t s = p->GetChunkCount();
    for (bool c = p->GotoFirstChunk(); c; c = p->GotoNextChunk()) {
        s += p->GetChunkSSRC();
        for (bool i = p->GotoFirstItem(); i; i = p->GotoNextItem()) {
            const uint8_t *d = p->GetItemData();
            for (uint32_t k = 0; d && k < p->GetItemLength(); k++)
                s += d[k];
            s += p->GetItemType();
        }
    }
    gSink = s;
}

// Writes the message anew from what was read; it must fit what it came
// from, and the bytes must read back the same.
void reassemble(FeedBackPacket *fb)
{
    static uint8_t out[2048];
    if (!fb->IsValid())
        return;
    const uint32_t n = fb->Size();
    if (n > fb->GetLength() || n > sizeof out)
        __builtin_trap();
    gSink = fb->AssembleFBPacket(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Env env;
    static RtcpCompoundPacket *compound = new RtcpCompoundPacket();
    static RtpSourceRefVec sources;
    static android::Mutex sourcesLock;
    // no looper: only the receive path runs, as the adapter calls it
    static RtcpSession *session = [] {
        RtcpSession *s = new RtcpSession(nullptr, nullptr, nullptr, sources, sourcesLock, false, false);
        s->incStrong(nullptr);
        return s;
    }();
    {
        MediaBufferWrapper *m = new MediaBufferWrapper(size + 1);
        if (size)
            memcpy(m->data(), data, size);
        m->set_range(0, size);
        m->add_ref();
        session->parseRTCP(m);  // releases the buffer
        // and the report it would send next, with what it learnt
        gSink = session->assembleRtcpPackets(RTCP_MSG_REGULAR);
    }
    // the datagram as the receive path hands it over: a buffer of its own
    std::vector<uint8_t> buf(data, data + size);
    if (compound->ParseData(buf.data(), uint32_t(buf.size())) != android::OK)
        return 0;
    compound->GotoFirstPacket();
    for (RtcpPacketRef p = compound->GetNextPacket(); p != nullptr; p = compound->GetNextPacket()) {
        p->Dump();
        switch (p->GetPacketType()) {
        case kRtcpSR: {
            RtcpSRPacket *sr = static_cast<RtcpSRPacket *>(p.get());
            gSink = sr->GetNTPTimestamp().first + sr->GetRTPTimestamp() +
                    sr->GetSenderPacketCount() + sr->GetSenderOctetCount();
            walkReport(sr);
            break;
        }
        case kRtcpRR: walkReport(static_cast<RtcpRRPacket *>(p.get())); break;
        case kRtcpSDES: walkSdes(static_cast<RtcpSDESPacket *>(p.get())); break;
        case kRtcpBYE: {
            RtcpByePacket *b = static_cast<RtcpByePacket *>(p.get());
            for (uint32_t i = 0; i <= b->GetSourceCount(); i++)
                gSink = b->GetSSRC(i);
            break;
        }
        default: {
            FeedBackPacket *fb = static_cast<FeedBackPacket *>(p.get());
            const uint32_t n = fb->GetFCINo();
            if (auto *k = dynamic_cast<GenericNACKFeedBackPacket *>(fb)) {
                for (uint32_t i = 0; i <= n; i++)
                    gSink = k->GetPID(i) + k->GetBLP(i);
                reassemble(k);
            } else if (auto *f = dynamic_cast<FIRFeedBackPacket *>(fb)) {
                for (uint32_t i = 0; i <= n; i++)
                    gSink = f->GetSSRC(i) + f->GetSeq(i);
                reassemble(f);
            } else if (auto *t = dynamic_cast<TMMBFeedBackPacket *>(fb)) {
                for (uint32_t i = 0; i <= n; i++)
                    gSink = t->GetSSRC(i) + t->GetExp(i) + t->GetMantissa(i) + t->GetOverhead(i);
                reassemble(t);
            }
            break;
        }
        }
    }
    return 0;
}
