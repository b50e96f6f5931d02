// The media stream: configuration and payload parameter tables, codec
// operations, events on the looper, the direction machine with a scripted
// send side and the video-phone object's cameras and surfaces, and the
// order of destruction.
#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/InputStream.h>
#include <velotra/MediaStream.h>
#include <velotra/RtpSession.h>
#include <velotra/SingletonT.h>

#include <camera/Camera.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/AHandler.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

using namespace velotra;
using android::AMessage;
using android::AString;
using android::MetaData;
using android::sp;
using android::status_t;

namespace {

// Collects one word per call, separated by spaces, from the test thread and the looper thread
// alike, hence the lock. Tests compare the whole text, so both the calls and their order are
// checked.
struct EventLog {
    void add(const std::string &w)
    {
        android::Mutex::Autolock l(lock);
        if (!text.empty())
            text += ' ';
        text += w;
    }
    std::string take()
    {
        android::Mutex::Autolock l(lock);
        std::string t;
        // The swap empties the log, so each comparison covers only what happened since the last
        // take().
        t.swap(text);
        return t;
    }
    android::Mutex lock;
    std::string text;
};

// A send side that does no work: the control calls the stream makes are written to the log, and
// start() and stop() return scripted results. The log is borrowed and must outlive the side.
class FakeSendSide : public MediaSendSide {
public:
    FakeSendSide(uint32_t pt, MediaFormatType type, EventLog *log, StreamAdapterRef adapter)
        : MediaSendSide(pt, type), mLog(log), mAdapter(adapter)
    {
    }
    status_t init() override { return mLog->add("init"), 0; }
    status_t prepare() override { return mLog->add("prepare"), 0; }
    status_t start() override { return mLog->add("start"), startError; }
    status_t pause() override { return mLog->add("pause"), 0; }
    status_t resume() override { return mLog->add("resume"), 0; }
    status_t stop() override
    {
        // With an adapter the word carries the adapter's direction at this very moment. "stop@0"
        // therefore shows that the adapter was already inactive when the send side was stopped.
        mLog->add(mAdapter != nullptr ? "stop@" + std::to_string(mAdapter->direction()) : "stop");
        return stopError;
    }
    status_t close() override { return mLog->add("close"), 0; }
    status_t setCamera(const sp<android::ICamera> &c, const sp<android::ICameraRecordingProxy> &) override
    {
        return mLog->add(c != nullptr ? "camera" : "camera:none"), 0;
    }
    status_t setPreviewSurfaceTexture(const sp<android::IGraphicBufferProducer> &) override
    {
        return mLog->add("surface"), 0;
    }
    void upDateDeviceOrient(int o) override { mLog->add("orient" + std::to_string(o)); }
    // Both errors are read when the call comes, on the looper's thread, so tests change them only
    // while the looper is idle after a sync().
    status_t startError = 0;
    status_t stopError = 0;

private:
    EventLog *mLog;
    StreamAdapterRef mAdapter;
};

class FakeDecoder : public android::MediaSource {
public:
    explicit FakeDecoder(EventLog *log) : mLog(log) {}
    status_t start(MetaData * = nullptr) override { return 0; }
    // The only decoder call that is logged; it marks the point at which a receive side shuts down.
    status_t stop() override { return mLog->add("dec.stop"), 0; }
    sp<MetaData> getFormat() override { return new MetaData(); }
    status_t read(android::MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        *out = nullptr;
        // Keeps a thread that reads in a loop from spinning, since a read here yields no buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return -11;
    }

private:
    EventLog *mLog;
};

// Stands for the incoming packets of a receive side: it starts and stops without error but
// delivers no data.
class FakeTrack : public android::MediaSource {
public:
    status_t start(MetaData * = nullptr) override { return 0; }
    status_t stop() override { return 0; }
    sp<MetaData> getFormat() override { return new MetaData(); }
    status_t read(android::MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        *out = nullptr;
        return -11;
    }
};

// Supplies what a receive side asks of its surroundings: no remote window, and a FakeDecoder
// whatever the payload or format.
class Host : public InputStreamHost {
public:
    explicit Host(EventLog *log) : mLog(log) {}
    sp<android::ANativeWindow> getRemoteSurface() override { return nullptr; }
    void restoreRemoteSurface() override {}
    sp<android::MediaSource> createFactoryDecoder(uint32_t, MediaFormatType, const sp<android::MediaSource> &,
                                                  const MediaDescriptionRef &, const sp<AMessage> &) override
    {
        return new FakeDecoder(mLog);
    }
    int32_t omxDecoderConfig() override { return 0; }

private:
    EventLog *mLog;
};

// Sides made for a test: scripted send sides, receive sides over a
// scripted decoder, a video-phone object of the test's own.
class TestSides : public MediaStreamSides {
public:
    // The host takes the address of log, so log must stay declared before host: it is then
    // constructed first and destroyed last.
    TestSides() : host(&log), phone(new IMSVideoPhoneClient()) {}
    InputStreamRef createInputStream(MediaStream *s, uint32_t pt, uint32_t ssrc, MediaFormatType type) override
    {
        // The SSRC is written in decimal, so a side for 0x5678 on payload 96 is logged as
        // "in96:22136".
        log.add("in" + std::to_string(pt) + ":" + std::to_string(ssrc));
        return new InputStream(pt, ssrc, type, nullptr, s->getMediaDesc(), s->getNotify(), StreamID(s), &host,
                               new FakeTrack());
    }
    MediaSendSideRef createOutputStream(MediaStream *s, uint32_t pt, MediaFormatType type) override
    {
        // Logged before the refusal below, so the word shows that a side was asked for, not that
        // one was made.
        log.add("out" + std::to_string(pt));
        if (refuseSend)
            return nullptr;
        last = new FakeSendSide(pt, type, &log, s->getAdapter());
        // Copied when the side is made. A later change to this struct's startError does not reach
        // an existing side; tests change that through last.
        last->startError = startError;
        return last;
    }
    IMSVideoPhoneClient *videoPhone() override { return phone.get(); }
    int32_t dtmfPauseDuration() override { return 77; }

    EventLog log;
    Host host;
    sp<IMSVideoPhoneClient> phone;
    sp<FakeSendSide> last;
    status_t startError = 0;
    bool refuseSend = false;
};

// Listener in this process.
class Events : public BnVLNotify {
public:
    void notify(const sp<AMessage> &msg) override
    {
        android::Mutex::Autolock l(mLock);
        if (msg == nullptr) {
            mText += "null;";
            return;
        }
        mText += std::to_string(msg->what());
        int32_t v;
        AString s;
        // The order comes from this list and not from the message, so the text does not depend on
        // the order in which the fields were set.
        for (const char *k : {"SSRC", "PayLoadID", "ADDInput", "MediaDirection", "MediaStatus"})
            if (msg->findInt32(k, &v))
                mText += std::string(" ") + k + "=" + std::to_string(v);
        if (msg->findString("IPAddress", &s))
            mText += std::string(" ip=") + s.c_str();
        mText += ";";
    }
    std::string take()
    {
        android::Mutex::Autolock l(mLock);
        std::string t;
        t.swap(mText);
        return t;
    }

private:
    android::Mutex mLock;
    std::string mText;
};

// Every message posted to the looper before sync() has been handled when
// it returns.
class Barrier : public android::AHandler {
public:
    // Posts an empty message to this handler and waits until it has been handled. It relies on the
    // looper delivering messages that are due at once in the order they were posted. The looper
    // must be running with this handler registered, and the call must not come from the looper's
    // own thread, which would then wait for itself.
    void sync()
    {
        android::Mutex::Autolock l(mLock);
        // Taken under the lock, so each caller waits for its own number: the first sync() waits
        // for one handled message, the second for two.
        const int want = ++mPosted;
        (new AMessage(0, id()))->post();
        // A loop because a condition may wake without the message having been handled. The wait
        // releases the lock, which the handler needs to count.
        while (mDone < want)
            mCond.wait(mLock);
    }

protected:
    void onMessageReceived(const sp<AMessage> &) override
    {
        android::Mutex::Autolock l(mLock);
        ++mDone;
        mCond.broadcast();
    }

private:
    android::Mutex mLock;
    android::Condition mCond;
    int mPosted = 0, mDone = 0;
};

Media_PayloadCodecPair_t pair(const char *name, int32_t pt, int32_t framePeriod = 0, int32_t rate = 0,
                              int32_t channels = 0, int32_t avgBw = 0)
{
    Media_PayloadCodecPair_t p;
    // Zeroes fields not set below, and also the last byte of codecName, which the copy leaves
    // alone, so the name is terminated even if it fills its field.
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.codecName, name, sizeof(p.codecName) - 1);
    p.payloadId = pt;
    p.framePeriod = framePeriod;
    p.sampleRate = rate;
    p.numChannels = channels;
    p.avgBw = avgBw;
    return p;
}

// Runs the streams on a real looper thread. Calls from the test thread post work to it, so results
// are examined only after a sync(). The scripted sides, the listener and the session belong to the
// fixture and are shared by the streams a test makes.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        looper = new android::ALooper;
        looper->setName("media Loop");
        ASSERT_EQ(looper->start(), android::OK);
        barrier = new Barrier();
        looper->registerHandler(barrier);
    }
    void TearDown() override
    {
        // The streams go first, and the sync() lets the looper finish whatever they left queued.
        // Only then can the barrier be unregistered and the looper stopped; the other way round,
        // sync() would wait for a message nobody handles.
        audio.clear();
        video.clear();
        sync();
        looper->unregisterHandler(barrier->id());
        looper->stop();
    }
    void make(bool isVideo)
    {
        session = new SessionDescription(!isVideo);
        session->mLocalAddr.ip = "10.0.0.1";
        MediaDescriptionRef desc = session->createMediaDesc();
        if (isVideo)
            video = new MediaVideoStream(looper, desc, &sides);
        else
            audio = new MediaAudioStream(looper, desc, &sides);
        stream()->SetListener(events);
    }
    // Video wins if both are set, so a test that changes from one kind to the other must clear
    // both first.
    MediaStream *stream() { return video != nullptr ? static_cast<MediaStream *>(video.get()) : audio.get(); }
    void sync() { barrier->sync(); }
    // Asks for a direction and waits until it has taken effect and been reported. SetDirection
    // itself returns 0 before the outcome is known: a start that fails shows up only in the event
    // and in GetDirection.
    void direction(Media_Direction d)
    {
        ASSERT_EQ(stream()->SetDirection(d), 0);
        sync();
        sync();  // event 8 is posted by the change
    }
    void post(uint32_t what, const std::function<void(AMessage *)> &fill)
    {
        // Copied because the sides hold the stream's notify message as well. The copy keeps its
        // target, so it reaches the stream just as an event from one of them would.
        sp<AMessage> m = stream()->getNotify()->dup();
        m->setWhat(what);
        fill(m.get());
        m->post();
        sync();
    }
    // Hands the phone a synthetic camera for streams to borrow. Nothing is told to the stream: a
    // test whose stream is already waiting posts event 10 itself.
    void addCamera()
    {
        android::SyntheticCameraConfig cfg;
        sp<android::SyntheticCamera> cam = new android::SyntheticCamera(cfg);
        intptr_t token = 0;
        ASSERT_EQ(sides.phone->setCamera(cam, cam->getRecordingProxy(), &token), 0);
    }
    void addSurface()
    {
        intptr_t token = 0;
        ASSERT_EQ(sides.phone->addSurface(true, new android::WindowProducer(nullptr), &token), 0);
    }
    // "camera" / "surface" when the stream holds one, as the phone sees it.
    bool cameraFree()
    {
        VTCameraItem item;
        // Borrowing is the probe. It fails when a stream holds the camera, but also when none was
        // added, so the answer is only meaningful after addCamera().
        if (sides.phone->getCameraItemFromToken(0, &item) != 0)
            return false;
        // Gives the item back by the token it came with, so that the probe leaves the camera free
        // for the stream.
        sides.phone->restoreCameraFromToken(item.token);
        return true;
    }
    bool surfaceFree()
    {
        if (sides.phone->getSurfaceFromToken(true, 0) == nullptr)
            return false;
        // Undoes the borrowing, as in cameraFree().
        sides.phone->restoreSurfaceFromToken(true, 0);
        return true;
    }

    sp<android::ALooper> looper;
    sp<Barrier> barrier;
    // Streams keep a pointer to this object, so it is declared before them and destroyed after
    // them.
    TestSides sides;
    sp<Events> events = new Events();
    SessionDescriptionRef session;
    sp<MediaAudioStream> audio;
    sp<MediaVideoStream> video;
};

// ---- configuration ---------------------------------------------------------

TEST_F(StreamTest, TransportConfigurationTable)
{
    make(false);
    MediaStream *s = stream();
    uint32_t u = 99;
    char buf[16];
    uint32_t size;
    // Profile.
    EXPECT_EQ(s->SetRTPProfile(1, "AVPF"), 0);
    // "AVPF" needs five bytes with its terminator. Four are refused with -2, and on success size
    // holds the bytes used.
    size = 4;
    EXPECT_EQ(s->GetRTPProfile(&size, buf), -2);
    size = 5;
    EXPECT_EQ(s->GetRTPProfile(&size, buf), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(buf, "AVPF");
    // Case counts: the lower-case name is accepted with 0 but reads back as plain "AVP", which
    // fits in four bytes.
    EXPECT_EQ(s->SetRTPProfile(1, "avpf"), 0);
    size = 4;
    EXPECT_EQ(s->GetRTPProfile(&size, buf), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buf, "AVP");
    // Adaptation 1 and 3, keep-alive 0/2 and a new description's 0.
    struct U32Case {
        Media_Ret_t (MediaStream::*set)(uint32_t);
        Media_Ret_t (MediaStream::*get)(uint32_t *);
        uint32_t in, out;
    };
    const U32Case cases[] = {
        {&MediaStream::SetRTCPAdaptation, &MediaStream::GetRTCPAdaptation, 1, 0},
        {&MediaStream::SetRTCPAdaptation, &MediaStream::GetRTCPAdaptation, 3, 3},
        {&MediaStream::SetNATKeepAliveScheme, &MediaStream::GetNATKeepAliveScheme, 2, 2},
        {&MediaStream::SetNATKeepAliveScheme, &MediaStream::GetNATKeepAliveScheme, 0, 0},
        {&MediaStream::SetRTCPBandWidth, &MediaStream::GetRTCPBandWidth, 64000, 64000},
        {&MediaStream::SetSessionPacketPeriod, &MediaStream::GetSessionPacketPeriod, 40, 40},
    };
    // Each value is set and then read back, because the setter's 0 does not say that the value was
    // kept: an adaptation of 1 is accepted and reads back as 0. Keep-alive 2 comes before 0, so
    // the 0 is a real change and not the initial value.
    for (const U32Case &c : cases) {
        EXPECT_EQ((s->*c.set)(c.in), 0);
        EXPECT_EQ((s->*c.get)(&u), 0);
        EXPECT_EQ(u, c.out) << c.in;
    }
    {
        // A stream on a new description shows the initial values, untouched by the cases above.
        // The block ends its life while the looper is still running.
        sp<MediaAudioStream> fresh = new MediaAudioStream(looper, session->createMediaDesc(), &sides);
        EXPECT_EQ(fresh->GetNATKeepAliveScheme(&u), 0);
        EXPECT_EQ(u, 0u);
        EXPECT_EQ(fresh->GetRTCPAdaptation(nullptr), -10);
        uint32_t tos = 46;
        EXPECT_EQ(fresh->GetRTPTos(&tos), 0);
        EXPECT_EQ(tos, 46u);
        EXPECT_EQ(fresh->GetSessionBandWidth(&tos), 0);
        EXPECT_EQ(tos, 0u);
    }
    // DTMF sets: nothing before SetDTMFConfig, then five bytes need 5.
    uint8_t ev[8] = {};
    // Without a DTMF configuration the call fails and leaves size at 8.
    size = 8;
    EXPECT_EQ(s->GetDTMFEventSet(false, ev, &size), -2);
    EXPECT_EQ(size, 8u);
    const Media_DtmfInfo_t info{101, 8000};
    EXPECT_EQ(s->SetDTMFConfig(false, &info), 0);
    const uint8_t five[5] = {1, 2, 3, 10, 11};
    EXPECT_EQ(s->SetDTMFEventSet(false, five, 5), 0);
    size = 4;
    EXPECT_EQ(s->GetDTMFEventSet(false, ev, &size), -2);
    size = 5;
    EXPECT_EQ(s->GetDTMFEventSet(false, ev, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(ev, five, 5), 0);
    EXPECT_EQ(s->GetDTMFEventSet(true, ev, &size), -2);  // the other direction
    Media_DtmfInfo_t back{};
    EXPECT_EQ(s->GetDTMFConfig(false, &back), 0);
    EXPECT_EQ(back.dtmfPayloadId, 101);
    EXPECT_EQ(back.samplingFreqc, 8000);
    EXPECT_EQ(s->SetDTMFPauseDuration(false, 150), 0);
    EXPECT_EQ(s->GetDTMFPauseDuration(false, &u), 0);
    EXPECT_EQ(u, 150u);
    // CNAME "abc" needs 4.
    EXPECT_EQ(s->SetRTCPCName("abc"), 0);
    size = 3;
    EXPECT_EQ(s->GetRTCPCName(buf, &size), -10);
    // Three letters and the terminator. Too small a buffer gives -10 here, where the profile and
    // the event set give -2.
    size = 4;
    EXPECT_EQ(s->GetRTCPCName(buf, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buf, "abc");
    // An address never set; then one whose text fills its field unterminated.
    Media_TransportAddress_t a;
    // Filled with a pattern so that the empty text and the zero ports can only come from the call.
    std::memset(&a, 0x55, sizeof(a));
    EXPECT_EQ(s->GetRTPAddress(false, &a), 0);
    EXPECT_EQ(a.type, 1);
    EXPECT_STREQ(a.address, "");
    EXPECT_EQ(a.portRTP, 0);
    EXPECT_EQ(a.portRTCP, 0);
    std::memset(a.address, 'x', sizeof(a.address));
    a.portRTP = 4000;
    a.portRTCP = 4001;
    EXPECT_EQ(s->SetRTPAddress(false, &a), 0);
    Media_TransportAddress_t b;
    EXPECT_EQ(s->GetRTPAddress(false, &b), 0);
    // The field went in full and without a terminator; it comes back one character shorter, so
    // that it ends properly.
    EXPECT_EQ(std::strlen(b.address), 63u);
    EXPECT_EQ(b.portRTP, 4000);
    EXPECT_EQ(s->SetRTPAddress(false, nullptr), -10);
    EXPECT_EQ(s->GetRTCPInterval(nullptr), -2);
    EXPECT_EQ(s->GetDTMFConfig(true, &back), -2);
}

TEST_F(StreamTest, LocalAddressReadWhileTheSessionSetsIt)
{
    // The local address is the session's and the session writes it under
    // its own lock (as a client's setLocalAddr does), so a stream reads it
    // under that lock too: never a torn or freed text.
    make(false);
    // The texts differ in length and content, so a read that mixes parts of both equals neither.
    // The address set by make() is accepted too, since the first reads may come before the first
    // write.
    const std::string a = "2001:db8:0:0:0:0:0:10", b = "2001:db8:0:0:0:ffff:0:20";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Assigning the text replaces its storage, which a reader without this lock could
            // still be copying from.
            android::Mutex::Autolock l(session->mLock);
            session->mLocalAddr.ip = android::String8((i & 1 ? a : b).c_str());
        }
        done = true;
    });
    int bad = 0, reads = 0;
    // Goes on while the writer runs, and reads at least once even if the writer finished before
    // the first pass.
    while (!done.load() || reads == 0) {
        Media_TransportAddress_t got;
        const bool read = stream()->GetRTPAddress(true, &got) == 0;
        bad += !read || (got.address != a && got.address != b && std::strcmp(got.address, "10.0.0.1") != 0);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(StreamTest, RsAndRrPassAsToTheAdapter)
{
    // The adapter's RTCP session reads the three values; here they are
    // read back from the description after each step.
    make(false);
    MediaStream *s = stream();
    MediaDescriptionRef d = s->getMediaDesc();
    // Shows the three values as AS/RS/RR, read under the description's lock.
    auto bw = [&] {
        android::Mutex::Autolock l(d->mLock);
        return std::to_string(d->mBandWidth.AS) + "/" + std::to_string(d->mBandWidth.RS) + "/" +
               std::to_string(d->mBandWidth.RR);
    };
    s->SetRTCPRS(800);
    s->SetRTCPRR(600);
    s->SetRTCPBandWidth(64);
    // The values were set in the order RS, RR, AS, and none disturbs another. No unit is converted
    // on the way: 64 stays 64 beside 800 and 600.
    EXPECT_EQ(bw(), "64/800/600");
    uint32_t v = 0;
    EXPECT_EQ(s->GetRTCPRS(&v), 0);
    EXPECT_EQ(v, 800u);
    EXPECT_EQ(s->GetRTCPRR(&v), 0);
    EXPECT_EQ(v, 600u);
}

TEST_F(StreamTest, CodecConfigurationTable)
{
    make(true);
    MediaStream *v = stream();
    // A second stream on the same session, so that audio and video settings can be tried side by
    // side. Being local, it is gone before TearDown stops the looper.
    sp<MediaAudioStream> a = new MediaAudioStream(looper, session->createMediaDesc(), &sides);
    Media_PayloadCodecPair_t amr = pair("AMR", 97), h264 = pair("H264", 96), h263 = pair("H263-1998", 98);
    // Adding the payloads creates the parameter records that the calls below address by payload
    // id; a set for an id without a record stores nothing.
    ASSERT_EQ(a->AddReceiveCodec(&amr), 0);
    ASSERT_EQ(v->AddReceiveCodec(&h264), 0);
    ASSERT_EQ(v->AddReceiveCodec(&h263), 0);
    const auto R = MEDIA_DIRECTION_RECVONLY;
    // Mode set 2, 7; capacities 8 and 1.
    const uint8_t modes[] = {2, 7};
    EXPECT_EQ(a->SetStreamCodecConfig(MEDIA_AMR_MODE_SET, 97, R, 2, modes), 0);
    uint8_t got[8] = {};
    // For a block the value is its capacity on the way in and its length on the way out.
    uint32_t value = 8;
    EXPECT_EQ(a->GetStreamCodecConfig(MEDIA_AMR_MODE_SET, 97, R, &value, got), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 7);
    // Room for one of two modes: the call still returns 0, but value stays 1 and no byte is
    // copied, as got[0] is still 0.
    value = 1;
    std::memset(got, 0, sizeof(got));
    EXPECT_EQ(a->GetStreamCodecConfig(MEDIA_AMR_MODE_SET, 97, R, &value, got), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(got[0], 0);
    // A block id without its block changes nothing.
    EXPECT_EQ(a->SetStreamCodecConfig(MEDIA_AMR_MODE_SET, 97, R, 2, nullptr), 0);
    value = 8;
    EXPECT_EQ(a->GetStreamCodecConfig(MEDIA_AMR_MODE_SET, 97, R, &value, got), 0);
    EXPECT_EQ(value, 2u);

    // The id read back may differ from the one set, so a case can also show that a neighbouring
    // field was left alone: setting the width to 640 leaves the height at 144.
    struct Case {
        MediaStream *s;
        Media_StreamCodecConfig_t setId;
        int32_t pt;
        uint32_t in;
        Media_StreamCodecConfig_t getId;
        uint32_t out;
    };
    // The order matters, because values carry over from one case to the next. Framing 2 is refused
    // and reads back as the 1 stored by the case before it; the same goes for packetization mode
    // 3.
    const Case cases[] = {
        {a.get(), MEDIA_AMR_FRAMINGMODE, 97, 1, MEDIA_AMR_FRAMINGMODE, 1},
        {a.get(), MEDIA_AMR_FRAMINGMODE, 97, 2, MEDIA_AMR_FRAMINGMODE, 1},  // framing 2 refused
        {a.get(), MEDIA_AMR_PTIME, 97, 40, MEDIA_AMR_PTIME, 40},
        {a.get(), MEDIA_AMR_MAXRED, 97, 100, MEDIA_AMR_MAXRED, 100},
        {v, MEDIA_H264_PACKETIZATION_MODE, 96, 1, MEDIA_H264_PACKETIZATION_MODE, 1},
        {v, MEDIA_H264_PACKETIZATION_MODE, 96, 3, MEDIA_H264_PACKETIZATION_MODE, 1},  // 3 refused
        {v, MEDIA_VIDEO_WIDTH, 96, 640, MEDIA_VIDEO_HEIGHT, 144},                     // height kept
        {v, MEDIA_VIDEO_WIDTH, 96, 640, MEDIA_VIDEO_WIDTH, 640},
        {v, MEDIA_VIDEO_PROFILE, 98, 3, MEDIA_VIDEO_LEVEL, 0},
        {v, MEDIA_H264_AUX_ID, 96, 9, MEDIA_H264_AUX_ID, 9},
        {v, MEDIA_H264_PROFILE_LEVEL_ID, 98, 3, MEDIA_VIDEO_WIDTH, 176},  // 213 on H.263: not supported
    };
    const uint8_t block[3] = {0x42, 0xe0, 0x1f};
    for (const Case &c : cases) {
        EXPECT_EQ(c.s->SetStreamCodecConfig(c.setId, c.pt, R, c.in, block), 0);
        // Preset to a value that no case expects, so a get that writes nothing is noticed.
        uint32_t out = 12345;
        EXPECT_EQ(c.s->GetStreamCodecConfig(c.getId, c.pt, R, &out, nullptr), 0);
        EXPECT_EQ(out, c.out) << c.setId << " " << c.in;
    }
    // CVO 0x1FF in direction 3 stores 0xFF both ways; get in direction 3 is -10.
    EXPECT_EQ(v->SetStreamCodecConfig(MEDIA_VIDEO_CVO_ID, 0, MEDIA_DIRECTION_SENDRECV, 0x1FF, nullptr), 0);
    // The value was set for both directions at once but is kept for each, so it is read back one
    // direction at a time. Of 0x1FF only the low eight bits remain.
    for (Media_Direction d : {MEDIA_DIRECTION_SENDONLY, MEDIA_DIRECTION_RECVONLY}) {
        uint32_t out = 0;
        EXPECT_EQ(v->GetStreamCodecConfig(MEDIA_VIDEO_CVO_ID, 0, d, &out, nullptr), 0);
        EXPECT_EQ(out, 0xFFu);
    }
    uint32_t out = 0;
    EXPECT_EQ(v->GetStreamCodecConfig(MEDIA_VIDEO_CVO_ID, 0, MEDIA_DIRECTION_SENDRECV, &out, nullptr), -10);
    EXPECT_EQ(v->SetStreamCodecConfig(MEDIA_VIDEO_CVO_ID, 0, Media_Direction(7), 1, nullptr), -10);
    // A payload not in the table: 0, nothing created.
    EXPECT_EQ(a->SetStreamCodecConfig(MEDIA_AMR_MODE_CHANGE_PERIOD, 120, R, 5, nullptr), 0);
    EXPECT_EQ(a->getMediaDesc()->mRxFormats.indexOfKey(120), android::NAME_NOT_FOUND);
}

// ---- codecs ----------------------------------------------------------------

// The audio device captures and plays mono at 8 or 16 kHz: other rates and
// channel counts are refused when the codec is set, and nothing is stored.
TEST_F(StreamTest, AudioRecordsTheDeviceCannotPlayAreRefused)
{
    make(false);
    // Zero means not given and is accepted, so each entry has one offending field: the rate in
    // {44100, 0}, the channel count in {0, -1}.
    struct {
        int32_t rate, channels;
    } refused[] = {{44100, 0}, {11025, 1}, {-8000, 0}, {1, 0}, {8000, 2}, {0, -1}};
    for (const auto &c : refused) {
        Media_PayloadCodecPair_t p = pair("AMR", 97, 20, c.rate, c.channels);
        EXPECT_EQ(stream()->AddReceiveCodec(&p), -22) << c.rate << " " << c.channels;
        EXPECT_EQ(stream()->SetSendCodec(&p), -22) << c.rate << " " << c.channels;
    }
    EXPECT_EQ(stream()->getMediaDesc()->mRxFormats.indexOfKey(97), android::NAME_NOT_FOUND);
    EXPECT_EQ(stream()->getMediaDesc()->mTxFormats.indexOfKey(97), android::NAME_NOT_FOUND);
    for (int32_t rate : {0, 8000, 16000}) {
        // The ids become 97, 98 and 99, because adding the same id twice is an error.
        Media_PayloadCodecPair_t p = pair(rate == 16000 ? "AMR-WB" : "AMR", 97 + rate / 8000, 20, rate, 1);
        EXPECT_EQ(stream()->AddReceiveCodec(&p), 0) << rate;
    }
}

// Follows payloads through adding, reading back, replacing and removing, on a video and an audio
// stream together, because the two answer the same mistake with different codes.
TEST_F(StreamTest, CodecOperations)
{
    make(true);
    MediaStream *v = stream();
    sp<MediaAudioStream> a = new MediaAudioStream(looper, session->createMediaDesc(), &sides);
    Media_PayloadCodecPair_t amr = pair("AMR", 97, 20, 0, 0);
    ASSERT_EQ(a->AddReceiveCodec(&amr), 0);
    EXPECT_EQ(a->AddReceiveCodec(&amr), -10);
    Media_PayloadCodecPair_t back[5];
    uint32_t count = 5;
    ASSERT_EQ(a->GetReceiveCodec(&count, back), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(back[0].codecName, "AMR");
    // The frame period is not returned as given: 20 comes back as 50000 on audio, and 15 as 15000
    // on video below. A rate and channel count of 0 were filled in as 8000 and 1.
    EXPECT_EQ(back[0].framePeriod, 50000);
    EXPECT_EQ(back[0].sampleRate, 8000);
    EXPECT_EQ(back[0].numChannels, 1);
    Media_PayloadCodecPair_t h264 = pair("H264", 96, 15, 8000);
    ASSERT_EQ(v->AddReceiveCodec(&h264), 0);
    FormatCommon_ c = v->getMediaDesc()->get_format_parameter(true, 96, kMediaFormatNone)->getCommon();
    // The 8000 asked for is replaced by 90000, the RTP clock rate for video, and the frame period
    // field is stored as the frame rate.
    EXPECT_EQ(c.sample_rate, 90000u);
    EXPECT_EQ(c.frame_rate, 15u);
    count = 5;
    ASSERT_EQ(v->GetReceiveCodec(&count, back), 0);
    EXPECT_EQ(back[0].framePeriod, 15000);
    // Wrong media types create nothing.
    Media_PayloadCodecPair_t wrongA = pair("H264", 100), wrongV = pair("AMR", 101);
    EXPECT_EQ(a->AddReceiveCodec(&wrongA), -10);
    EXPECT_EQ(v->AddReceiveCodec(&wrongV), -10);
    EXPECT_EQ(a->getMediaDesc()->mRxFormats.indexOfKey(100), android::NAME_NOT_FOUND);
    EXPECT_EQ(v->getMediaDesc()->mRxFormats.indexOfKey(101), android::NAME_NOT_FOUND);
    EXPECT_EQ(a->AddReceiveCodec(nullptr), -10);
    // Capacity 1 with two payloads, 5 with two.
    Media_PayloadCodecPair_t h263 = pair("H263-2000", 98, 10);
    ASSERT_EQ(v->AddReceiveCodec(&h263), 0);
    // Two payloads do not fit into one record, and the call reports that as an error instead of
    // returning the first.
    count = 1;
    EXPECT_EQ(v->GetReceiveCodec(&count, back), -15);
    count = 5;
    EXPECT_EQ(v->GetReceiveCodec(&count, back), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(back[0].payloadId, 96);
    EXPECT_EQ(back[1].payloadId, 98);
    EXPECT_STREQ(back[1].codecName, "H263-2000");
    // The send payload: "video/avc"; errors by stream type.
    Media_PayloadCodecPair_t send;
    // Nothing has been set for sending yet: video says -16 and audio -2. A null record is told
    // apart with -15.
    EXPECT_EQ(v->GetSendCodec(&send), -16);
    EXPECT_EQ(a->GetSendCodec(&send), -2);
    EXPECT_EQ(v->GetSendCodec(nullptr), -15);
    Media_PayloadCodecPair_t h264s = pair("H264", 96, 30, 0, 0, 384000);
    ASSERT_EQ(v->SetSendCodec(&h264s), 0);
    std::memset(&send, 0, sizeof(send));
    ASSERT_EQ(v->GetSendCodec(&send), 0);
    // For sending, video returns the MIME type where the receive side returned the codec name, and
    // the frame period comes back as the 30 that was given.
    EXPECT_STREQ(send.codecName, "video/avc");
    EXPECT_EQ(send.framePeriod, 30);
    EXPECT_EQ(send.avgBw, 384000);
    Media_PayloadCodecPair_t other = pair("H264", 99);
    // The id must match the payload in force. Id 99 is refused and 96 stays, as the next call
    // still finds it to remove.
    EXPECT_EQ(v->RemoveSendCodec(&other), -16);
    EXPECT_EQ(v->RemoveSendCodec(&h264s), 0);
    EXPECT_EQ(v->RemoveSendCodec(&h264s), -16);
    Media_PayloadCodecPair_t amrs = pair("AMR", 97, 20);
    ASSERT_EQ(a->SetSendCodec(&amrs), 0);
    ASSERT_EQ(a->GetSendCodec(&send), 0);
    EXPECT_STREQ(send.codecName, "AMR");
    EXPECT_EQ(send.framePeriod, 50000);
    // From here on no send side can be made, and each stream kind reports that with its own code.
    sides.refuseSend = true;
    EXPECT_EQ(a->SetSendCodec(&amrs), -2);
    EXPECT_EQ(v->SetSendCodec(&h264s), -16);
    // Removing a receive payload drops it and its parameters (audio).
    EXPECT_EQ(a->RemoveRecvCodec(&amr), 0);
    EXPECT_EQ(a->RemoveRecvCodec(&amr), -10);
    EXPECT_EQ(a->getMediaDesc()->mRxFormats.indexOfKey(97), android::NAME_NOT_FOUND);
    count = 5;
    // With the last payload removed, reading gives an error, not a count of 0.
    EXPECT_EQ(a->GetReceiveCodec(&count, back), -2);
}

// ---- events ----------------------------------------------------------------

TEST_F(StreamTest, SourceEventsAndListener)
{
    for (bool isVideo : {true, false}) {
        SCOPED_TRACE(isVideo ? "video" : "audio");
        // Both kinds run in one fixture, so the previous stream and its events are cleared first;
        // stream() would otherwise go on returning the video stream.
        audio.clear();
        video.clear();
        events->take();
        make(isVideo);
        Media_PayloadCodecPair_t p = isVideo ? pair("H264", 96, 15) : pair("AMR", 96, 20);
        ASSERT_EQ(stream()->AddReceiveCodec(&p), 0);
        // Drops what was logged while the payload was added, so the log below shows only sides
        // made by source events.
        sides.log.take();
        post(5, [](AMessage *m) {
            m->setInt32("SSRC", 0x1234);
            m->setInt32("PayLoadID", 96);
            m->setString("IPAddress", "10.0.0.2");
        });
        // The first source makes no new side: it gives its SSRC to the one that came with the
        // payload. Only the second source appears in the log.
        ASSERT_EQ(stream()->receiveStreams(96).size(), 1u);
        EXPECT_EQ(stream()->receiveStreams(96)[0]->getSsrc(), 0x1234u);
        // A further source with ADDInput gets its own side.
        post(5, [](AMessage *m) {
            m->setInt32("SSRC", 0x5678);
            m->setInt32("PayLoadID", 96);
            m->setInt32("ADDInput", 1);
        });
        EXPECT_EQ(sides.log.take(), "in96:22136");
        ASSERT_EQ(stream()->receiveStreams(96).size(), 2u);
        // Unknown payload: dropped, not forwarded.
        post(5, [](AMessage *m) {
            m->setInt32("SSRC", 9);
            m->setInt32("PayLoadID", 100);
        });
        // 6 without PayLoadID changes nothing; with it the side goes.
        post(6, [](AMessage *m) { m->setInt32("SSRC", 0x5678); });
        // Still two, because a source is removed by SSRC and payload id together.
        EXPECT_EQ(stream()->receiveStreams(96).size(), 2u);
        post(6, [](AMessage *m) {
            m->setInt32("SSRC", 0x5678);
            m->setInt32("PayLoadID", 96);
        });
        EXPECT_EQ(stream()->receiveStreams(96).size(), 1u);
        // A null listener stops delivery; events go on being handled.
        stream()->SetListener(nullptr);
        post(5, [](AMessage *m) {
            m->setInt32("SSRC", 0x9999);
            m->setInt32("PayLoadID", 96);
            m->setInt32("ADDInput", 1);
        });
        EXPECT_EQ(stream()->receiveStreams(96).size(), 2u);
        // Posted while there is no listener, so nothing of these two can appear in the text
        // compared below.
        post(9, [](AMessage *) {});
        post(0, [](AMessage *) {});
        stream()->SetListener(events);
        direction(MEDIA_DIRECTION_RECVONLY);
        // Video forwards the two sources seen while it had a listener, then the direction change.
        // The unknown payload, the removals and source 0x9999 are absent. Audio forwards nothing
        // at all.
        if (isVideo)
            EXPECT_EQ(events->take(), "5 SSRC=4660 PayLoadID=96 ip=10.0.0.2;5 SSRC=22136 PayLoadID=96 ADDInput=1;"
                                      "8 MediaDirection=1 MediaStatus=0 ip=10.0.0.1;");
        else
        EXPECT_EQ(events->take(), "");
    }
}

// ---- direction -------------------------------------------------------------

TEST_F(StreamTest, AudioPausesAndResumes)
{
    make(false);
    Media_PayloadCodecPair_t p = pair("AMR", 97, 20);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    ASSERT_EQ(stream()->AddReceiveCodec(&p), 0);
    sides.log.take();
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(sides.log.take(), "prepare start");
    EXPECT_TRUE(stream()->sending());
    EXPECT_TRUE(stream()->receiving());
    EXPECT_NE(stream()->receiveStreams(97)[0]->flags() & InputStream::PLAYING, 0u);
    // Mute reaches the receive sides; the first one answers.
    EXPECT_FALSE(stream()->getMute(true));
    EXPECT_EQ(stream()->setMute(true, true), 0);
    // Set with true and read with false: the answer does not depend on the argument.
    EXPECT_TRUE(stream()->getMute(false));
    EXPECT_EQ(stream()->setMute(true, false), 0);
    EXPECT_FALSE(stream()->getMute(true));
    direction(MEDIA_DIRECTION_INACTIVE);
    // Audio is paused, not stopped and closed, which is why going back to sending needs only
    // "resume" and no second prepare.
    EXPECT_EQ(sides.log.take(), "pause");
    EXPECT_TRUE(stream()->sendPaused());
    EXPECT_TRUE(stream()->receivePaused());
    direction(MEDIA_DIRECTION_SENDONLY);
    EXPECT_EQ(sides.log.take(), "resume");
    EXPECT_TRUE(stream()->sending());
    Media_Direction d;
    EXPECT_EQ(stream()->GetDirection(&d), 0);
    EXPECT_EQ(d, MEDIA_DIRECTION_SENDONLY);
    EXPECT_EQ(stream()->GetDirection(nullptr), -2);
    EXPECT_EQ(events->take(), "");  // audio events stay in the engine
}

TEST_F(StreamTest, VideoDirectionTable)
{
    make(true);
    // Surface and camera are with the phone before the direction is set; without a camera the
    // stream would report a lack of one and wait.
    addSurface();
    addCamera();
    Media_PayloadCodecPair_t p = pair("H264", 96, 15);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    ASSERT_EQ(stream()->AddReceiveCodec(&p), 0);
    sides.log.take();
    // The first start reports the negotiated size and waits for the camera
    // to be reopened at it; the next start sends.
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(sides.log.take(), "");
    EXPECT_EQ(events->take(), "8 MediaDirection=3 MediaStatus=0 ip=10.0.0.1;");
    // The camera goes away and comes back, as it does when reopened at the reported size. Losing
    // it gives "stop close", its return the rest, with surface and camera set before prepare. The
    // key must be spelled exactly as here for the stream to find it.
    post(10, [](AMessage *m) { m->setInt32("CameraAvailabe", 0); });
    post(10, [](AMessage *m) { m->setInt32("CameraAvailabe", 1); });
    EXPECT_EQ(sides.log.take(), "stop close surface camera prepare start");
    EXPECT_TRUE(stream()->sending());
    // While sending and receiving, the stream holds both, so the phone has none to lend.
    EXPECT_FALSE(cameraFree());
    EXPECT_FALSE(surfaceFree());
    // The same direction twice: one event.
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(events->take(), "");
    // 5 is ignored.
    direction(Media_Direction(5));
    EXPECT_EQ(sides.log.take(), "");
    // Orientation reaches a sending side.
    post(12, [](AMessage *m) { m->setInt32("DeviceOrient", 90); });
    EXPECT_EQ(sides.log.take(), "orient90");
    // 3 to 1 stops and gives back camera and surface.
    direction(MEDIA_DIRECTION_RECVONLY);
    EXPECT_EQ(sides.log.take(), "stop close");
    EXPECT_EQ(events->take(), "8 MediaDirection=1 MediaStatus=0 ip=10.0.0.1;");
    EXPECT_TRUE(cameraFree());
    EXPECT_TRUE(surfaceFree());
    // Nothing is sending any more, so the new orientation reaches no side.
    post(12, [](AMessage *m) { m->setInt32("DeviceOrient", 180); });
    EXPECT_EQ(sides.log.take(), "");
}

TEST_F(StreamTest, VideoWithoutCameraThenCameraArrivesAndGoes)
{
    make(true);
    Media_PayloadCodecPair_t p = pair("H264", 96, 15);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    // The size report happens once; this test is about the camera.
    direction(MEDIA_DIRECTION_SENDONLY);
    // This first start and stop uses up the size report, so the next start goes straight to
    // looking for a camera.
    direction(MEDIA_DIRECTION_INACTIVE);
    events->take();
    sides.log.take();
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(events->take(), "8 MediaDirection=3 MediaStatus=0 ip=10.0.0.1;");
    // Lacking a camera is not a failure: the event above carries status 0 and the direction is in
    // force, but sending waits until a camera arrives.
    EXPECT_TRUE(stream()->lackOfCamera());
    EXPECT_FALSE(stream()->sending());
    EXPECT_EQ(sides.log.take(), "");
    // The camera arrives (the phone broadcasts; the session posts 10).
    addCamera();
    post(10, [](AMessage *m) { m->setInt32("CameraAvailabe", 1); });
    EXPECT_EQ(sides.log.take(), "camera prepare start");
    EXPECT_TRUE(stream()->sending());
    EXPECT_FALSE(stream()->lackOfCamera());
    EXPECT_FALSE(cameraFree());
    // Camera lost: stopped, camera given back.
    post(10, [](AMessage *m) { m->setInt32("CameraAvailabe", 0); });
    EXPECT_EQ(sides.log.take(), "stop close");
    EXPECT_FALSE(stream()->sending());
    // The direction has not changed, so the stream is back to waiting and a new camera could start
    // it again.
    EXPECT_TRUE(stream()->lackOfCamera());
    EXPECT_TRUE(cameraFree());
}

TEST_F(StreamTest, FailuresAndTheirEvents)
{
    make(true);
    addCamera();
    // Set before SetSendCodec, because the side takes its copy of the error when it is made.
    sides.startError = -5;
    Media_PayloadCodecPair_t p = pair("H264", 96, 15);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    ASSERT_EQ(stream()->AddReceiveCodec(&p), 0);
    // The first start only reports the size and does not reach the side's start(), so the scripted
    // error is not met yet.
    direction(MEDIA_DIRECTION_SENDONLY);  // size report
    events->take();
    direction(MEDIA_DIRECTION_INACTIVE);
    events->take();
    sides.log.take();
    // A failing start under 2: status -1 with the requested direction.
    direction(MEDIA_DIRECTION_SENDONLY);
    EXPECT_EQ(events->take(), "8 MediaDirection=2 MediaStatus=-1 ip=10.0.0.1;");
    Media_Direction d;
    stream()->GetDirection(&d);
    // The event names the direction that was asked for, 2, while the one in force is still 0.
    EXPECT_EQ(d, MEDIA_DIRECTION_INACTIVE);
    // Under 3 the receive step that follows no longer hides it.
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(events->take(), "8 MediaDirection=3 MediaStatus=-1 ip=10.0.0.1;");
    stream()->GetDirection(&d);
    EXPECT_EQ(d, MEDIA_DIRECTION_INACTIVE);
    // A failed start gives back the camera it took.
    EXPECT_TRUE(cameraFree());
    // Changed on the existing side, since the value in sides is only read when a new side is made.
    sides.last->startError = 0;
    direction(MEDIA_DIRECTION_SENDONLY);
    EXPECT_EQ(events->take(), "8 MediaDirection=2 MediaStatus=0 ip=10.0.0.1;");
    // A stop that fails still gives back the camera.
    sides.last->stopError = -5;
    sides.log.take();
    direction(MEDIA_DIRECTION_INACTIVE);
    // close follows even though stop failed. The failure is reported as status -1 and does not cut
    // the release short.
    EXPECT_EQ(sides.log.take(), "stop close");
    EXPECT_EQ(events->take(), "8 MediaDirection=0 MediaStatus=-1 ip=10.0.0.1;");
    EXPECT_TRUE(cameraFree());
    // DTMF: the adapter's answer; none without an adapter.
    const Media_DTMFData_t key{'1', 100, 10};
    EXPECT_EQ(stream()->SendDTMF(&key), -2);
    EXPECT_EQ(stream()->SendDTMF(nullptr), -10);
}

TEST_F(StreamTest, SendSideReplacedAndRemovedWhileSending)
{
    make(true);
    addCamera();
    Media_PayloadCodecPair_t p = pair("H264", 96, 15);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    // As in the other video tests, the first start only reports the size, so it takes a second one
    // to be really sending.
    direction(MEDIA_DIRECTION_SENDONLY);  // size report
    direction(MEDIA_DIRECTION_INACTIVE);
    direction(MEDIA_DIRECTION_SENDONLY);
    ASSERT_TRUE(stream()->sending());
    sides.log.take();
    // A second send payload while sending: the old side stops and gives
    // the camera back, the new one starts with it.
    sp<FakeSendSide> first = sides.last;
    // The reference in first keeps the old side alive, so the comparison below cannot be fooled by
    // a new side at the same address.
    Media_PayloadCodecPair_t q = pair("H264", 100, 15);
    ASSERT_EQ(stream()->SetSendCodec(&q), 0);
    sync();
    // The new side is made and initialised before the old one is touched. Then "stop close" comes
    // from the old side and "camera prepare start" from the new one, as there is only one camera
    // to pass on.
    EXPECT_EQ(sides.log.take(), "out100 init stop close camera prepare start");
    EXPECT_NE(sides.last, first);
    EXPECT_TRUE(stream()->sending());
    EXPECT_FALSE(cameraFree());
    // Removing it gives back the camera (a release waits for that).
    ASSERT_EQ(stream()->RemoveSendCodec(&q), 0);
    sync();
    EXPECT_EQ(sides.log.take(), "stop close");
    EXPECT_TRUE(cameraFree());
    EXPECT_FALSE(stream()->sending());
}

// Two neighbouring ports, RTP on the first and RTCP on the next. The first is a multiple of 8 and
// so even, as is usual for RTP.
uint16_t freePorts() { return reserveLoopbackPorts(2); }

TEST_F(StreamTest, DestructionResetsAdapterThenSendThenReceive)
{
    make(false);
    session->mLocalAddr.ip = "127.0.0.1";
    session->mLocalAddr.rtpPort = freePorts();
    session->mLocalAddr.rtcpPort = uint16_t(session->mLocalAddr.rtpPort + 1);
    MediaDescriptionRef desc = stream()->getMediaDesc();
    desc->mRemoteAddr.ip = "127.0.0.1";
    desc->mRemoteAddr.rtpPort = 9;
    RtpSessionRef rtp = new RtpSession(true, session, nullptr);
    StreamAdapterRef adapter = rtp->getStreamAdapter(StreamID(stream()), desc, stream()->getNotify());
    ASSERT_NE(adapter, nullptr);
    // Must come before SetSendCodec: the scripted side takes the adapter when it is made, and
    // without one its stop would not log the direction.
    stream()->setAdapter(adapter);
    Media_PayloadCodecPair_t p = pair("AMR", 97, 20);
    ASSERT_EQ(stream()->SetSendCodec(&p), 0);
    ASSERT_EQ(stream()->AddReceiveCodec(&p), 0);
    // A failed change leaves the adapter on the direction in force.
    sides.last->startError = -5;
    direction(MEDIA_DIRECTION_SENDRECV);
    // Only the start failed, but the adapter must not be left at 3 while nothing is being sent.
    EXPECT_EQ(adapter->direction(), 0);
    EXPECT_FALSE(stream()->sending());
    sides.last->startError = 0;
    direction(MEDIA_DIRECTION_SENDRECV);
    EXPECT_EQ(adapter->direction(), 3);
    // DTMF goes to the adapter, whose answer comes back.
    const Media_DTMFData_t good{'5', 100, 0}, bad{'x', 100, 0};
    ASSERT_NE(adapter->getWriter(97, kMediaFormatAMR), nullptr);
    EXPECT_EQ(stream()->SendDTMF(&good), 0);
    EXPECT_NE(stream()->SendDTMF(&bad), 0);
    sides.log.take();
    // Taken while the stream exists, because the adapter is removed by this id after the stream is
    // gone.
    const StreamID id = StreamID(stream());
    audio.clear();
    sync();
    // The adapter was inactive before the send side stopped, hence the 0, and the decoder stopped
    // last. In another order, packets could still be moving through a side being taken down.
    EXPECT_EQ(sides.log.take(), "stop@0 close dec.stop");
    rtp->removeStreamAdapter(id);
}

}  // namespace
