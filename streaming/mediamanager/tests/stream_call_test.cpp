// Media streams in a call: two audio streams on two RTP sessions over
// loopback exchange AMR, each sending its own tone and decoding the
// other's; and AMR from GStreamer into a stream, whose receive side takes
// the sender's SSRC from the source event (5).
#include <velotra/InputStream.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaStream.h>
#include <velotra/OutputStream.h>
#include <velotra/RtpSession.h>

#include <gtest/gtest.h>
#include <media/MediaProfiles.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AHandler.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

using namespace velotra;
using android::AMessage;
using android::MetaData;
using android::sp;
using android::status_t;

namespace {

constexpr double kPi = 3.14159265358979323846;

// 8 kHz 16-bit mono sine in 20 ms frames, paced in real time.
class ToneSource : public android::MediaSource {
public:
    explicit ToneSource(double hz) : mHz(hz) {}
    status_t start(MetaData * = nullptr) override
    {
        // The pace counts from here, so the first read() returns without waiting.
        mNext = std::chrono::steady_clock::now();
        return 0;
    }
    status_t stop() override { return 0; }
    sp<MetaData> getFormat() override
    {
        sp<MetaData> m = new MetaData();
        m->setCString(android::kKeyMIMEType, "audio/raw");
        m->setInt32(android::kKeySampleRate, 8000);
        m->setInt32(android::kKeyChannelCount, 1);
        // One frame: 160 samples of 2 bytes, which is 20 ms at 8000 Hz.
        m->setInt32(android::kKeyMaxInputSize, 320);
        return m;
    }
    status_t read(android::MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        // Sleeps until a fixed point in time, not for a fixed span, so time spent encoding does
        // not add up. A late reader gets the overdue frames without a wait until it has caught up.
        std::this_thread::sleep_until(mNext);
        mNext += std::chrono::milliseconds(20);
        auto *b = new MediaBufferWrapper(size_t(320));
        auto *s = static_cast<int16_t *>(b->data());
        // mSample runs on across frames, which keeps the sine's phase continuous; restarting at 0
        // would put a jump between frames for tones that do not fit a whole number of cycles.
        for (int i = 0; i < 160; i++, mSample++)
            s[i] = int16_t(8000 * std::sin(2 * kPi * mHz * double(mSample) / 8000.0));
        b->set_range(0, 320);
        // In microseconds: the fourth frame carries 60000.
        b->info().timestamp = int64_t(mFrames++) * 20000;
        // The reference handed to the reader, who releases it.
        b->add_ref();
        *out = b;
        return 0;
    }

private:
    double mHz;
    std::chrono::steady_clock::time_point mNext;
    int64_t mSample = 0, mFrames = 0;
};

// The send side's surroundings for a tone instead of the microphone.
class ToneHost : public OutputStreamHost {
public:
    explicit ToneHost(double hz) : mHz(hz) {}
    sp<android::MediaSource> createAudioInput(uint32_t, MediaFormatType, const MediaDescriptionRef &,
                                              const sp<AMessage> &, StreamID) override
    {
        // The arguments do not matter to a synthetic tone, and each call starts a new one from its
        // first sample.
        return new ToneSource(mHz);
    }
    int32_t omxEncoderConfig() override { return 0; }
    android::MediaProfiles *encoderProfiles() override { return mProfiles.get(); }
    uid_t callingUid() override { return 1000; }
    void addBatteryData(uint32_t) override {}

private:
    double mHz;
    std::unique_ptr<android::MediaProfiles> mProfiles{android::MediaProfiles::createFromText("")};
};

// Keeps a copy of every decoded frame.
class Tap : public android::MediaSource {
public:
    // pcm and lock stay the property of the host that creates the tap, so that host must outlive
    // the decoder chain.
    Tap(const sp<android::MediaSource> &in, std::vector<int16_t> *pcm, android::Mutex *lock)
        : mIn(in), mPcm(pcm), mLock(lock)
    {
    }
    status_t start(MetaData *p = nullptr) override { return mIn->start(p); }
    status_t stop() override { return mIn->stop(); }
    status_t pause() override { return mIn->pause(); }
    sp<MetaData> getFormat() override { return mIn->getFormat(); }
    status_t read(android::MediaBuffer **out, const ReadOptions *o = nullptr) override
    {
        // The read may block for the next packet, so the lock is taken only for the copy;
        // otherwise samples() and share() would stall along with it.
        const status_t err = mIn->read(out, o);
        if (err == 0 && *out != nullptr) {
            // Offsets and lengths are in bytes and are halved to get samples: a 320-byte frame
            // adds 160.
            const auto *p = static_cast<const int16_t *>((*out)->data()) + (*out)->range_offset() / 2;
            android::Mutex::Autolock l(*mLock);
            mPcm->insert(mPcm->end(), p, p + (*out)->range_length() / 2);
        }
        return err;
    }

private:
    sp<android::MediaSource> mIn;
    std::vector<int16_t> *mPcm;
    android::Mutex *mLock;
};

// Slips a Tap behind the real decoder and measures what it has collected. The decoding side
// appends while the test's thread polls, so both go through lock.
class TapHost : public InputStreamHost {
public:
    sp<android::ANativeWindow> getRemoteSurface() override { return nullptr; }
    void restoreRemoteSurface() override {}
    sp<android::MediaSource> createFactoryDecoder(uint32_t pt, MediaFormatType type,
                                                  const sp<android::MediaSource> &track,
                                                  const MediaDescriptionRef &desc,
                                                  const sp<AMessage> &notify) override
    {
        // The base class builds the real decoder. A null result is passed on as null, so that a
        // missing decoder is not hidden behind a tap.
        sp<android::MediaSource> dec = InputStreamHost::createFactoryDecoder(pt, type, track, desc, notify);
        return dec != nullptr ? new Tap(dec, &pcm, &lock) : nullptr;
    }
    void addBatteryData(uint32_t) override {}
    int32_t omxDecoderConfig() override { return 0; }
    size_t samples()
    {
        android::Mutex::Autolock l(lock);
        return pcm.size();
    }
    // Share of the energy at hz over the last n samples.
    double share(double hz, size_t n)
    {
        android::Mutex::Autolock l(lock);
        // Too few samples give 0, the same as silence, so wait for samples() to reach n before
        // drawing anything from a low share.
        if (pcm.size() < n)
            return 0;
        // Per 50 ms block, so that a dropped late frame (a phase jump) or a
        // stretch of silence costs only its own block.
        const int16_t *x = pcm.data() + pcm.size() - n;
        // 400 samples at 8000 Hz hold whole cycles of each tone used here: 22 of 440 Hz, 35 of 700
        // Hz and 50 of 1000 Hz. That makes the tones cancel out in each other's sums. A tone that
        // is not a multiple of 20 Hz would leak into the others.
        const size_t block = 400;
        double power = 0, energy = 0;
        // Takes whole blocks only: 8000 samples make 20 blocks, and a remainder below 400 would be
        // left out.
        for (size_t b = 0; b + block <= n; b += block) {
            double re = 0, im = 0;
            for (size_t i = 0; i < block; i++) {
                re += x[b + i] * std::cos(2 * kPi * hz * double(i) / 8000.0);
                im += x[b + i] * std::sin(2 * kPi * hz * double(i) / 8000.0);
                energy += double(x[b + i]) * x[b + i];
            }
            // Scaled so that a pure tone gives its full energy. For amplitude A over N samples, re
            // and im together come to (A * N / 2) squared, and this turns that into A * A * N / 2,
            // the energy of the sine, for a share of 1.
            power += 2 * (re * re + im * im) / double(block);
        }
        // Pure silence has no energy to divide by and counts as a share of 0.
        return energy > 0 ? power / energy : 0;
    }
    std::vector<int16_t> pcm;
    android::Mutex lock;
};

// Builds the real send and receive sides but gives them the test's hosts, so tone feeds the
// encoder and tap hears the decoder. The streams get plain pointers to both members, so this
// object must outlive them.
class CallSides : public MediaStreamSides {
public:
    explicit CallSides(double hz) : tone(hz) {}
    InputStreamRef createInputStream(MediaStream *s, uint32_t pt, uint32_t ssrc, MediaFormatType type) override
    {
        return new InputStream(pt, ssrc, type, s->getAdapter(), s->getMediaDesc(), s->getNotify(), StreamID(s),
                               &tap);
    }
    MediaSendSideRef createOutputStream(MediaStream *s, uint32_t pt, MediaFormatType type) override
    {
        return wrapOutputStream(pt, type,
                                new OutputStream(pt, type, s->getAdapter(), s->getMediaDesc(), s->getNotify(),
                                                 StreamID(s), &tone));
    }
    ToneHost tone;
    TapHost tap;
};

// An even port whose next one is free too.
uint16_t freePair() { return reserveLoopbackPorts(2); }

// Polls cond every 5 ms on the calling thread and looks at it before the clock, so a condition
// that already holds succeeds even with no time left. Whatever cond reads from other threads has
// to be synchronised by cond itself.
bool waitFor(const std::function<bool()> &cond, int seconds)
{
    // A steady clock, so that setting the system time neither cuts the wait short nor stretches
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One end of a call: its session, RTP session and audio stream.
struct End {
    // The addresses are filled in before the RTP session and the stream are made from them. The
    // stream comes before its adapter, because the adapter needs the stream's id and notify
    // message.
    End(const sp<android::ALooper> &looper, double hz, uint16_t localPort, uint16_t remotePort) : sides(hz)
    {
        session = new SessionDescription(true);
        session->mLocalAddr.ip = "127.0.0.1";
        session->mLocalAddr.rtpPort = localPort;
        // RTCP uses the port after RTP, which is why ports are reserved in pairs.
        session->mLocalAddr.rtcpPort = uint16_t(localPort + 1);
        MediaDescriptionRef desc = session->createMediaDesc();
        desc->mRemoteAddr.ip = "127.0.0.1";
        desc->mRemoteAddr.rtpPort = remotePort;
        desc->mRemoteAddr.rtcpPort = uint16_t(remotePort + 1);
        rtp = new RtpSession(true, session, nullptr);
        stream = new MediaAudioStream(looper, desc, &sides);
        id = StreamID(stream.get());
        stream->setAdapter(rtp->getStreamAdapter(id, desc, stream->getNotify()));
    }
    ~End()
    {
        // A message the looper is handling holds the stream: the hosts in
        // sides must outlive it.
        const android::wp<MediaAudioStream> weak = stream;
        stream.clear();
        waitFor([&] { return weak.promote() == nullptr; }, 10);
        // The id is a plain value kept from construction, so the adapter can still be found after
        // the stream itself has gone.
        rtp->removeStreamAdapter(id);
    }
    // Declared first and so destroyed last: the stream and the RTP session below go before the
    // hosts they may still point to.
    CallSides sides;
    SessionDescriptionRef session;
    RtpSessionRef rtp;
    sp<MediaAudioStream> stream;
    StreamID id;
};

// AMR on payload type 97 with 20 ms frames. The memset leaves the fields not named here at zero
// instead of at random values.
Media_PayloadCodecPair_t amr97()
{
    Media_PayloadCodecPair_t p;
    std::memset(&p, 0, sizeof(p));
    std::strcpy(p.codecName, "AMR");
    p.payloadId = 97;
    p.framePeriod = 20;
    return p;
}

class StreamCall : public ::testing::Test {
protected:
    void SetUp() override
    {
#if !VELOTRA_DIRECT_AMR
        // Skipping returns from here, so looper stays null. TearDown() still runs after a skip,
        // hence its null check.
        GTEST_SKIP() << "no AMR codec in this build";
#endif
        looper = new android::ALooper;
        looper->setName("media Loop");
        ASSERT_EQ(looper->start(), android::OK);
    }
    void TearDown() override
    {
        if (looper != nullptr)
            looper->stop();
    }
    // Shared by the streams of a test. The tests let their End objects go before TearDown() stops
    // it, since ~End() waits for messages in hand to finish.
    sp<android::ALooper> looper;
};

TEST_F(StreamCall, TwoStreamsEachPlayTheOthersTone)
{
    const uint16_t pa = freePair(), pb = freePair();
    // A port of 0 would mean that no free pair was found.
    ASSERT_NE(pa, 0);
    ASSERT_NE(pb, 0);
    ASSERT_NE(pa, pb);
    {
        // The ports are crossed: each end sends to the port on which the other listens.
        End a(looper, 440, pa, pb), b(looper, 1000, pb, pa);
        for (End *e : {&a, &b}) {
            Media_PayloadCodecPair_t p = amr97();
            // Both codecs are set before the direction, since SetDirection() is what starts the
            // streams.
            ASSERT_EQ(e->stream->AddReceiveCodec(&p), 0);
            ASSERT_EQ(e->stream->SetSendCodec(&p), 0);
            ASSERT_EQ(e->stream->SetDirection(MEDIA_DIRECTION_SENDRECV), 0);
        }
        // A second of each other's speech (50 frames) after the start.
        ASSERT_TRUE(waitFor([&] { return a.sides.tap.samples() >= 12000 && b.sides.tap.samples() >= 12000; }, 10))
            << a.sides.tap.samples() << " " << b.sides.tap.samples();
        // The wait asks for 12000 samples, or 1.5 s, and only the last 8000 are measured. At least
        // the first half second, with the start-up, stays out.
        const size_t n = 8000;
        const double aHearsB = a.sides.tap.share(1000, n), aHearsA = a.sides.tap.share(440, n);
        const double bHearsA = b.sides.tap.share(440, n), bHearsB = b.sides.tap.share(1000, n);
        std::printf("a: 1000 Hz %.3f, 440 Hz %.3f; b: 440 Hz %.3f, 1000 Hz %.3f\n", aHearsB, aHearsA, bHearsA,
                    bHearsB);
        // AMR is lossy and a block may be lost, so the wanted tone need not reach 1. The low limit
        // on an end's own tone shows that it hears the other side and not itself.
        EXPECT_GT(aHearsB, 0.8);
        EXPECT_LT(aHearsA, 0.05);
        EXPECT_GT(bHearsA, 0.8);
        EXPECT_LT(bHearsB, 0.05);
        // The receive sides took the sender's SSRC from the source event.
        for (End *e : {&a, &b}) {
            End *other = e == &a ? &b : &a;
            const std::vector<InputStreamRef> sides = e->stream->receiveStreams(97);
            ASSERT_EQ(sides.size(), 1u);
            // The sender's adapter knows the SSRC it sends with; the receiver was never told it by
            // the test and must have learned it from the stream.
            EXPECT_EQ(sides[0]->getSsrc(), other->stream->getAdapter()->ssrc());
            e->stream->SetDirection(MEDIA_DIRECTION_INACTIVE);
        }
        // Lets both send sides come to rest before the ends are torn down.
        waitFor([&] { return !a.stream->sending() && !b.stream->sending(); }, 5);
    }
}

// GStreamer's AMR payloader into a receive side: event 5 carries the SSRC
// it was told to use, and the side plays its 700 Hz tone.
TEST_F(StreamCall, GStreamerAmrRaisesSourceEventWithItsSsrc)
{
    // The shell returns non-zero if either element is missing, and the test is then skipped
    // instead of failing on a machine without them.
    if (system("gst-inspect-1.0 amrnbenc >/dev/null 2>&1 && gst-inspect-1.0 rtpamrpay >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GStreamer AMR elements missing";
    // The peer port is the remote port of this end and also the one GStreamer binds to, so the
    // packets come from the expected address.
    const uint16_t port = freePair(), peer = freePair();
    End e(looper, 440, port, peer);
    Media_PayloadCodecPair_t p = amr97();
    ASSERT_EQ(e.stream->AddReceiveCodec(&p), 0);
    // rtpamrpay sends the octet-aligned form.
    ASSERT_EQ(e.stream->SetStreamCodecConfig(MEDIA_AMR_FRAMINGMODE, 97, MEDIA_DIRECTION_RECVONLY, 1, nullptr), 0);
    // Receive only: the 440 Hz tone given to this end is not sent.
    ASSERT_EQ(e.stream->SetDirection(MEDIA_DIRECTION_RECVONLY), 0);
    const unsigned ssrc = 0x5eed1234;
    // 100 buffers of 160 samples at 8000 Hz make 2 s of tone. With sync=true the packets leave in
    // real time and not in one burst.
    const std::string cmd = "gst-launch-1.0 -q audiotestsrc freq=700 num-buffers=100 samplesperbuffer=160 ! "
                            "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! rtpamrpay pt=97 ssrc=" +
                            std::to_string(ssrc) + " ! udpsink host=127.0.0.1 port=" + std::to_string(port) +
                            " bind-port=" + std::to_string(peer) + " sync=true >/dev/null 2>&1";
    // Measured while GStreamer still sends (2 s of tone).
    int gst = -1;
    // system() blocks until the pipeline ends, so it needs its own thread. That thread writes gst
    // by reference and is joined before any ASSERT: an early return with a joinable thread would
    // end the whole program.
    std::thread sender([&] { gst = system(cmd.c_str()); });
    const bool heard = waitFor([&] { return e.sides.tap.samples() >= 10000; }, 8);
    // Half a second, or 10 blocks, taken as soon as enough has arrived, so that silence after the
    // end of the tone does not dilute it.
    const double share = e.sides.tap.share(700, 4000);
    sender.join();
    // Checked first, so that a pipeline that failed to run is reported as such and not as missing
    // sound.
    ASSERT_EQ(gst, 0);
    ASSERT_TRUE(heard) << e.sides.tap.samples();
    const std::vector<InputStreamRef> sides = e.stream->receiveStreams(97);
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_EQ(sides[0]->getSsrc(), ssrc);
    std::printf("700 Hz share %.3f\n", share);
    EXPECT_GT(share, 0.8);
    e.stream->SetDirection(MEDIA_DIRECTION_INACTIVE);
}

}  // namespace
