// Media sessions and their stream server objects in one process: one
// engine stream per remote address, the session's walks, the two-step
// stream removal on the test clock, the routing of the stream
// configuration ids and the bounds of the blocks.
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaManagerClient.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaSessionClient.h>
#include <velotra/MediaStream.h>
#include <velotra/MediaStreamClient.h>
#include <velotra/RtpSession.h>

#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/log_capture.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace velotra {

// Puts f in the place of the session's stream factory. It has to be called before getMediaStream
// asks for an address, since a stream already listed for that address is handed out again and not
// rebuilt. The struct stands outside the unnamed namespace below, because a type inside it would
// not be velotra::MediaSessionTest.
struct MediaSessionTest {
    static void makeStreams(MediaSession *s, std::function<MediaSessionStreamRef(const MediaDescriptionRef &)> f)
    {
        s->mMakeStream = std::move(f);
    }
};

namespace {

using android::sp;
using android::String8;

MediaManager *mgr() { return SingletonT<MediaManager>::getInstance(); }

// What the fake streams were asked.
struct Calls {
    // One entry per recorded call, in call order across the fakes that share this object, each
    // starting with the name of the stream, as in "s1 dtmf 5".
    std::vector<std::string> log;
    uint32_t offeredCount = 0;
    uint32_t blockSize = 0;
    bool blockNull = false;
};

// An audio stream whose direction, DTMF sending and codec list are the
// test's; everything else is the engine's.
class FakeAudioStream : public MediaAudioStream {
public:
    // The base class gets no session here. The Calls object is borrowed and must outlive the
    // stream, which the tests ensure by declaring it before the session.
    FakeAudioStream(const MediaDescriptionRef &desc, Calls *calls, const std::string &name,
                    Media_Direction dir = MEDIA_DIRECTION_INACTIVE, int32_t dtmfResult = 0)
        : MediaAudioStream(nullptr, desc), mCalls(calls), mName(name), mDir(dir), mDtmfResult(dtmfResult)
    {
    }
    Media_Ret_t GetDirection(Media_Direction *dir) override
    {
        *dir = mDir;
        return 0;
    }
    Media_Ret_t SendDTMF(const Media_DTMFData_t *d) override
    {
        // Logged before the result is returned, so a call that is told to fail still leaves its
        // entry.
        mCalls->log.push_back(mName + " dtmf " + std::to_string(d->event));
        return mDtmfResult;
    }
    Media_Ret_t GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs) override
    {
        // count is the room in records on the way in and the number written on the way out. The
        // offered value is saved first because it is lowered below. An offer of 10 is noted as 10
        // and comes back as 2, with payload ids 97 and 98.
        mCalls->offeredCount = *count;
        for (uint32_t i = 0; i < 2 && i < *count; ++i) {
            // Cleared first, so that the bytes behind the short codec name are defined when the
            // whole record is copied onwards.
            memset(&pairs[i], 0, sizeof pairs[i]);
            strcpy(pairs[i].codecName, i ? "AMR-WB" : "AMR");
            pairs[i].payloadId = int32_t(97 + i);
        }
        *count = std::min<uint32_t>(*count, 2);
        return 0;
    }
    Media_Ret_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t, Media_Direction, uint32_t *value,
                                     void *block) override
    {
        mCalls->log.push_back(mName + " codec get " + std::to_string(id));
        // Only notes what arrived: whether a block was handed over and which size came with it.
        // Nothing is written, so the block and the value stay as the caller of this method
        // prepared them.
        mCalls->blockNull = block == nullptr;
        mCalls->blockSize = value ? *value : 0;
        return 0;
    }
    Media_Ret_t GetRTCPCName(char *name, uint32_t *size) override
    {
        // Saves the size offered, then reports 4: the three letters and their NUL.
        mCalls->blockSize = *size;
        strcpy(name, "abc");
        *size = 4;
        return 0;
    }
    Media_Ret_t SetRTCPCName(const char *name) override
    {
        mCalls->log.push_back(mName + " cname " + name);
        return 0;
    }

private:
    Calls *mCalls;
    std::string mName;
    Media_Direction mDir;
    int32_t mDtmfResult;
};

// Valid because the sessions run in this process and hand out their MediaStreamClient objects
// directly. It gives the tests access to the engine stream behind the interface.
MediaStreamClient *streamClient(const sp<IMediaStream> &s) { return static_cast<MediaStreamClient *>(s.get()); }

bool contains(const std::vector<std::string> &lines, const std::string &text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

// An even UDP port with its odd neighbour free on the loopback.
uint16_t freePort()
{
    // Starts between 41000 and 48998 depending on the process id, so test processes running side
    // by side tend to probe different ports. The start is even and the step is 2, so p stays even
    // and p + 1 is the odd neighbour.
    for (uint16_t p = 41000 + uint16_t(getpid() % 4000) * 2;; p = uint16_t(p + 2)) {
        bool ok = true;
        for (uint16_t q : {p, uint16_t(p + 1)}) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(q);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Once one bind has failed the next is skipped, but each socket is still closed. Both
            // ports are given back, because the session under test has to bind them itself.
            ok = ok && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            close(fd);
        }
        if (ok)
            return p;
    }
}

// The count changes on another thread, so this polls. The number of rounds is limited and running
// out is not reported, so the caller has to check the count afterwards.
void awaitCount(const sp<MediaSession> &s, size_t n)
{
    for (int i = 0; i < 400000 && s->streamCount() != n; ++i)
        std::this_thread::yield();
}

// There are two layers: a server object for each getMediaStream call, and below it one engine
// stream per remote address. Three calls for two addresses therefore give three server objects and
// two engine streams.
TEST(SessionClient, OneEngineStreamPerAddressSharedByItsServerObjects)
{
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<MediaSession> engine = session->mediaSession();
    ASSERT_NE(engine, nullptr);
    const sp<IMediaStream> a1 = session->getMediaStream(String8("10.0.0.2"));
    const sp<IMediaStream> a2 = session->getMediaStream(String8("10.0.0.2"));
    const sp<IMediaStream> b = session->getMediaStream(String8("10.0.0.3"));
    ASSERT_NE(a1, a2);
    ASSERT_NE(streamClient(a1)->mediaStream(), nullptr);
    EXPECT_EQ(streamClient(a1)->mediaStream(), streamClient(a2)->mediaStream());
    EXPECT_NE(streamClient(a1)->mediaStream(), streamClient(b)->mediaStream());
    EXPECT_EQ(engine->streamCount(), 2u);

    // Two server objects of one address share the configuration.
    EXPECT_EQ(a1->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 5000, nullptr, false), 0);
    uint32_t v = 0;
    EXPECT_EQ(a2->GetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, &v, nullptr, false), 0);
    EXPECT_EQ(v, 5000u);
    v = 0;
    EXPECT_EQ(b->GetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, &v, nullptr, false), 0);
    EXPECT_EQ(v, 0u);

    // Every stream reports its session's RTP port.
    EXPECT_EQ(session->getRtpPort(), 0) << "no local address yet";
    Media_TransportAddress_t local{};
    strcpy(local.address, "127.0.0.1");
    local.portRTP = freePort();
    // The RTCP port is the neighbour of the RTP port, which is why freePort looks for a free pair.
    local.portRTCP = uint16_t(local.portRTP + 1);
    session->setLocalAddr(local);
    const uint16_t port = session->getRtpPort();
    EXPECT_EQ(port, local.portRTP);
    EXPECT_NE(port, 0);
    EXPECT_NE(port, 65534);
    // Starts at a value that is no port, so the comparison below fails if GetLocalPort writes
    // nothing.
    int32_t reported = -1;
    EXPECT_EQ(a1->GetLocalPort(&reported), 0);
    EXPECT_EQ(reported, port);
    EXPECT_FALSE(session->getMute(true));
    // The server object stays callable after release, but it has let go of its engine session. The
    // port falls back to 0 and SendDTMF gives an error.
    session->release();
    EXPECT_EQ(session->mediaSession(), nullptr);
    EXPECT_EQ(session->getRtpPort(), 0);
    EXPECT_EQ(session->SendDTMF(nullptr), -EINVAL);
}

// The session offers a DTMF event to its streams by direction. Of the four directions only
// SENDRECV and SENDONLY send, so s1 and s3 are asked and s0 and s2 are passed over.
TEST(SessionClient, DtmfOnlyOnSendingStreamsAndConfigKeysOnlyToVideo)
{
    Calls calls;
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<MediaSession> engine = session->mediaSession();
    ASSERT_NE(engine, nullptr);
    const Media_Direction dirs[] = {MEDIA_DIRECTION_RECVONLY, MEDIA_DIRECTION_SENDRECV, MEDIA_DIRECTION_INACTIVE,
                                    MEDIA_DIRECTION_SENDONLY};
    int n = 0;
    MediaSessionTest::makeStreams(engine.get(), [&](const MediaDescriptionRef &desc) -> MediaSessionStreamRef {
        // The factory runs once for each new address, so i follows the order of the addresses
        // below and picks the matching direction. dirs has four entries, so a fifth address would
        // need a fifth direction.
        const int i = n++;
        return new FakeAudioStream(desc, &calls, "s" + std::to_string(i), dirs[i]);
    });
    std::vector<sp<IMediaStream>> held;
    for (const char *addr : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
        held.push_back(session->getMediaStream(String8(addr)));
    const Media_DTMFData_t d{5, 160, 10};
    EXPECT_EQ(session->SendDTMF(&d), 0);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"s1 dtmf 5", "s3 dtmf 5"}));

    // Key 1004 on an audio session reaches no stream operation.
    const int32_t level = Loglevel;
    set_media_log_priority(2);
    media_log_filter_add(StringT("MediaStreamCPP"));
    platform::log_capture_begin();
    engine->setMediaConfig(1004, 0);
    const std::vector<std::string> lines = platform::log_capture_end();
    // This line shows that the walk did reach the streams. Without it the two checks for missing
    // text would also pass if nothing had run at all.
    EXPECT_TRUE(contains(lines, "stream type is 1"));
    EXPECT_FALSE(contains(lines, "cameraStatusChange"));
    EXPECT_FALSE(contains(lines, "unkown key"));
    set_media_log_priority(level);
    media_log_filter_remove_all();
    for (const sp<IMediaStream> &h : held)
        h->release();
    session->release();
}

// The first half has a sending stream that fails, the second a real video stream that receives the
// configuration keys an audio stream ignored in the test before.
TEST(SessionClient, SendDtmfFailureAndVideoKeys)
{
    Calls calls;
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<MediaSession> engine = session->mediaSession();
    MediaSessionTest::makeStreams(engine.get(), [&](const MediaDescriptionRef &desc) -> MediaSessionStreamRef {
        return new FakeAudioStream(desc, &calls, "f", MEDIA_DIRECTION_SENDRECV, -9);
    });
    const sp<IMediaStream> st = session->getMediaStream(String8("10.0.0.9"));
    const Media_DTMFData_t d{1, 100, 10};
    // The stream's own -9 is not passed through: when no stream took the event, the session
    // answers -ENOENT.
    EXPECT_EQ(session->SendDTMF(&d), -ENOENT);
    st->release();
    session->release();

    const sp<MediaSessionClient> video = new MediaSessionClient(false, false);
    const sp<IMediaStream> vs = video->getMediaStream(String8("10.0.0.5"));
    const int32_t level = Loglevel;
    set_media_log_priority(2);
    media_log_filter_add(StringT("MediaStreamCPP"));
    platform::log_capture_begin();
    video->mediaSession()->setMediaConfig(1004, 0);
    // 1004 is a key that video streams know and 1099 is one they do not. The second must only be
    // logged.
    video->mediaSession()->setMediaConfig(1099, 0);
    const std::vector<std::string> lines = platform::log_capture_end();
    EXPECT_TRUE(contains(lines, "stream type is 2"));
    EXPECT_TRUE(contains(lines, "cameraStatusChange"));
    EXPECT_TRUE(contains(lines, "unkown key"));
    set_media_log_priority(level);
    media_log_filter_remove_all();
    vs->release();
    video->release();
}

// Removal has two steps. The server object loses its engine stream at once, while the engine
// session keeps the stream listed for 200 ms and drops it later on its looper thread. The test
// clock makes both sides of that limit testable without real waiting.
TEST(SessionClient, DestroyedStreamLeavesAfter200msOnTheLooperClock)
{
    // Enabled before the session exists, so the delayed removal is timed by the test clock from
    // the start.
    platform::test_clock_enable();
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<MediaSession> engine = session->mediaSession();
    ASSERT_NE(engine, nullptr);
    const sp<IMediaStream> first = session->getMediaStream(String8("10.1.1.1"));
    // This reference also keeps the old stream's memory in use. Without it a new stream could be
    // placed at the same address, and the comparison with fresh below would prove nothing.
    const sp<MediaStream> old = streamClient(first)->mediaStream();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(session->destoryMediaStream(first), 0);
    EXPECT_EQ(session->destoryMediaStream(nullptr), -EINVAL);
    EXPECT_EQ(streamClient(first)->mediaStream(), nullptr);
    // Without an engine stream the calls fail, but not alike: configuration gives INT32_MIN and
    // setSurface gives -ENODEV.
    EXPECT_EQ(first->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 1, nullptr, false), INT32_MIN);
    EXPECT_EQ(first->setSurface(true, 1), -ENODEV);
    // Null is refused in both layers with different codes: -EINVAL from the server object and
    // -ENOENT from the engine session.
    EXPECT_EQ(engine->destoryMediaStream(nullptr), -ENOENT);

    // Waits until the looper thread sleeps on the test clock. If the time moved earlier, the 199
    // ms could pass before the thread had begun to wait for its deadline.
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(199);
    const sp<IMediaStream> again = session->getMediaStream(String8("10.1.1.1"));
    EXPECT_EQ(streamClient(again)->mediaStream(), old) << "still listed within 200 ms";
    EXPECT_EQ(engine->streamCount(), 1u);
    // 199 + 101 = 300 ms in total, past the limit of 200. Asking for the address again in between
    // did not cancel the removal, so the stream leaves the list although the object in again still
    // uses it.
    platform::test_clock_advance_ms(101);
    awaitCount(engine, 0);
    EXPECT_EQ(engine->streamCount(), 0u);
    const sp<IMediaStream> fresh = session->getMediaStream(String8("10.1.1.1"));
    EXPECT_NE(streamClient(fresh)->mediaStream(), old);
    EXPECT_EQ(engine->streamCount(), 1u);
    again->release();
    fresh->release();
    session->release();
    // Lets the delayed work of the released objects come due while the test clock still runs,
    // before the clock is switched back.
    platform::test_clock_advance_ms(300);
    platform::test_clock_disable();
}

// Within one direction a payload type can belong to a codec or to DTMF, but not to both, whichever
// is set first. 97 is used for DTMF when sending and for AMR when receiving, which is allowed
// because the two directions have separate tables.
TEST(SessionClient, PayloadTypeKeepsItsFormat)
{
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<IMediaStream> stream = session->getMediaStream(String8("10.4.4.4"));
    Media_PayloadCodecPair_t amr{};
    strcpy(amr.codecName, "AMR");
    amr.sampleRate = 8000;
    amr.numChannels = 1;
    amr.payloadId = 97;
    const Media_DtmfInfo_t dtmf{97, 8000};
    // A send DTMF payload type taken by the send codec and the other way
    // round; the receive table is apart.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_DTMF_CONFIG, sizeof dtmf, &dtmf, false), 0);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof amr, &amr, false), -EINVAL);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof amr, &amr, false), 0);
    // The last argument selects the receive side. There 97 already belongs to AMR, so this time
    // DTMF is the one refused.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_DTMF_CONFIG, sizeof dtmf, &dtmf, true), -EINVAL);
    // Changing only the payload id makes the same codec acceptable, so the refusal above was about
    // the number and not the codec.
    amr.payloadId = 98;
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof amr, &amr, false), 0);
    stream->release();
    session->release();
}

// A caller's audio sample rate the device cannot capture or play is
// refused with -EINVAL (it ended the service once the stream started).
TEST(SessionClient, AudioSampleRatesOutsideTheDeviceAreRefused)
{
    const sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    const sp<IMediaStream> stream = session->getMediaStream(String8("10.4.4.5"));
    Media_PayloadCodecPair_t amr{};
    strcpy(amr.codecName, "AMR");
    amr.numChannels = 1;
    amr.payloadId = 97;
    // Tries rates above and below the valid ones, a negative one among them. Each rate goes to
    // both directions, because capture and playback have to refuse it separately.
    for (int32_t rate : {44100, 22050, 11025, -16000, 1}) {
        amr.sampleRate = rate;
        EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof amr, &amr, false), -EINVAL) << rate;
        EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof amr, &amr, false), -EINVAL) << rate;
    }
    amr.sampleRate = 8000;
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof amr, &amr, false), 0);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof amr, &amr, false), 0);
    // Only the record taken is there.
    uint32_t count = 840;
    android::Parcel p;
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &count, &p, false), 0);
    // 84 bytes is one codec record, and the 840 offered is room for ten. One record means that the
    // refused attempts before it left nothing in the receive table.
    EXPECT_EQ(count, 84u);
    stream->release();
    session->release();
}

// A client may keep a stream object after the session is gone. The stream then still answers from
// its own state, but whatever it needs from the session fails with an error.
TEST(SessionClient, StreamObjectOutlivesItsReleasedSession)
{
    platform::test_clock_enable();
    sp<MediaSessionClient> session = new MediaSessionClient(true, false);
    // A weak reference, so the test can watch for the end of the engine session without keeping it
    // alive.
    const android::wp<MediaSession> engine = session->mediaSession();
    Media_TransportAddress_t local{};
    strcpy(local.address, "127.0.0.1");
    local.portRTP = freePort();
    session->setLocalAddr(local);
    const sp<IMediaStream> stream = session->getMediaStream(String8("127.0.0.1"));
    Media_PayloadCodecPair_t amr{};
    strcpy(amr.codecName, "AMR");
    amr.sampleRate = 8000;
    amr.numChannels = 1;
    amr.payloadId = 97;
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof amr, &amr, false), 0);
    session->release();
    // Drops the test's own reference to the server object, so that nothing here holds the session
    // any longer.
    session.clear();
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(300);
    // The last reference goes away on another thread, so this polls up to a limit. Each successful
    // promote holds the session only for the moment of the comparison.
    for (int i = 0; i < 400000 && engine.promote() != nullptr; ++i)
        std::this_thread::yield();
    ASSERT_EQ(engine.promote(), nullptr) << "the manager let go of the session";
    // The engine stream stays with its server object; the session's port
    // is gone with the session.
    int32_t port = 0;
    EXPECT_EQ(stream->GetLocalPort(&port), -ENOENT);
    uint32_t count = 840;
    android::Parcel p;
    // The codec table belongs to the stream and not to the session, so the record set before the
    // release can still be read.
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &count, &p, false), 0);
    EXPECT_EQ(count, 84u);
    stream->release();
    EXPECT_EQ(stream->SetDirection(MEDIA_DIRECTION_SENDRECV), INT32_MIN);
    platform::test_clock_disable();
}

// One audio session whose single stream is the fake named "r". Requests go through the real server
// object, so the tests see which of them reach the engine stream, and with which sizes and blocks.
// calls is declared first and so is destroyed last, after the stream that points to it.
class Routing : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = new MediaSessionClient(true, false);
        // The fake factory has to be in place before the stream is requested, or the session would
        // build a real one.
        MediaSessionTest::makeStreams(session->mediaSession().get(),
                                      [this](const MediaDescriptionRef &desc) -> MediaSessionStreamRef {
                                          return new FakeAudioStream(desc, &calls, "r");
                                      });
        stream = session->getMediaStream(String8("10.2.2.2"));
        ASSERT_NE(streamClient(stream)->mediaStream(), nullptr);
    }
    void TearDown() override
    {
        stream->release();
        session->release();
    }
    Calls calls;
    sp<MediaSessionClient> session;
    sp<IMediaStream> stream;
};

// Follows the sizes through the codec list. 840 bytes of room are offered to the engine as 10
// records of 84 bytes. The fake fills 2, so 168 bytes come back, and the second record starts at
// offset 84.
TEST_F(Routing, ReceiveCodecListAndFixedAnswers)
{
    uint32_t value = 840;
    android::Parcel p;
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &value, &p, false), 0);
    EXPECT_EQ(calls.offeredCount, 10u);
    EXPECT_EQ(value, 168u);
    ASSERT_EQ(p.dataSize(), 168u);
    Media_PayloadCodecPair_t second;
    memcpy(&second, p.data() + 84, sizeof second);
    EXPECT_STREQ(second.codecName, "AMR-WB");
    EXPECT_EQ(second.payloadId, 98);
    value = 840;
    // The list is returned through the parcel, so asking for it without one gives -ECHILD.
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &value, nullptr, false), -ECHILD);

    // One configuration id, whether it is set or read, and the status expected. The ids are plain
    // numbers, so ids that the set or get side does not serve can be tried as well.
    struct Case {
        bool set;
        int32_t id;
        int32_t want;
    };
    const Case cases[] = {
        {true, 113, -EINVAL},     {true, 114, -EINVAL},       {true, 101, -EINVAL},   {true, 106, -EINVAL},
        {true, 116, -EINVAL},     {true, 118, 0},             {true, 105, 0},         {true, 109, INT32_MIN},
        {true, 131, INT32_MIN},   {true, 111, INT32_MIN},     {true, 112, INT32_MIN}, {false, 118, -ENOENT},
        {false, 102, -ENOENT},    {false, 110, -ENOENT},      {false, 99, -ENOENT},   {false, 105, 0},
        {false, 111, 0},          {false, 130, 0},
    };
    for (const Case &c : cases) {
        // Both start empty for each row. Neither a refused id nor a fixed answer may put anything
        // into the parcel.
        uint32_t v = 0;
        android::Parcel out;
        const int32_t got = c.set ? stream->SetStreamConfig(Media_StreamConfig_t(c.id), 0, nullptr, false)
                                  : stream->GetStreamConfig(Media_StreamConfig_t(c.id), &v, &out, false);
        EXPECT_EQ(got, c.want) << (c.set ? "set " : "get ") << c.id;
        EXPECT_EQ(out.dataSize(), 0u) << c.id;
    }
    // A record shorter than its type is refused, not read past its end.
    Media_TransportAddress_t addr{};
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_REMOTE_ADDRESS, 71, &addr, false), -EINVAL);
    // An audio codec of more than one channel is refused before the audio
    // path could meet it.
    Media_PayloadCodecPair_t pair{};
    strcpy(pair.codecName, "AMR");
    pair.sampleRate = 8000;
    pair.payloadId = 97;
    for (int32_t channels : {2, -1, 1380794666}) {
        pair.numChannels = channels;
        EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof pair, &pair, false), -EINVAL) << channels;
        EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof pair, &pair, false), -EINVAL) << channels;
    }
    pair.numChannels = 1;
    // One byte short of a full record is refused, while the same data with its full size is taken
    // on the next line.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof pair - 1, &pair, false), -EINVAL);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RECV_CODEC, sizeof pair, &pair, false), 0);
    // The surface ids on an audio stream change nothing.
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(stream->setSurface(true, 3), INT32_MIN);
    EXPECT_EQ(stream->setCamera(0), INT32_MIN);
}

// The caller's value doubles as a size for ids that return a block. The server object has to check
// and limit it before the engine stream sees it, and the fake records what got through.
TEST_F(Routing, CodecConfigBlocksAndTextBounds)
{
    uint32_t value = 16;
    // A profile level is returned as a block, so a missing parcel is refused. The same goes for a
    // size of 0 further down. The empty log shows that neither request reached the stream.
    EXPECT_EQ(stream->GetStreamCodecConfig(MEDIA_H264_PROFILE_LEVEL_ID, 97, MEDIA_DIRECTION_SENDRECV, &value, nullptr),
              -ECHILD);
    value = 0;
    android::Parcel p;
    EXPECT_EQ(stream->GetStreamCodecConfig(MEDIA_H264_SPS, 97, MEDIA_DIRECTION_SENDRECV, &value, &p), -ECHILD);
    EXPECT_TRUE(calls.log.empty());
    value = 3;
    // This id returns a plain number, so the stream is asked without a block and the parcel stays
    // empty.
    EXPECT_EQ(stream->GetStreamCodecConfig(MEDIA_AMR_MODE_CHANGE_PERIOD, 97, MEDIA_DIRECTION_SENDRECV, &value, &p), 0);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"r codec get 205"}));
    EXPECT_TRUE(calls.blockNull);
    EXPECT_EQ(p.dataSize(), 0u);

    // A caller's size is capped before anything is allocated.
    value = 0x7fffffff;
    EXPECT_EQ(stream->GetStreamCodecConfig(MEDIA_H264_PPS, 97, MEDIA_DIRECTION_SENDRECV, &value, &p), 0);
    EXPECT_EQ(calls.blockSize, MediaStreamClient::kMaxGetBlock);
    EXPECT_FALSE(calls.blockNull);
    // The largest unsigned value must be limited as well. Read as a signed number it would be -1
    // and could slip under a simple upper bound.
    value = 0xffffffff;
    android::Parcel name;
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RTCP_CNAME, &value, &name, false), 0);
    EXPECT_EQ(calls.blockSize, MediaStreamClient::kMaxGetBlock);
    EXPECT_EQ(value, 4u);
    // The parcel carries the 4 bytes that the stream reported, not the limit that was offered to
    // it.
    ASSERT_EQ(name.dataSize(), 4u);
    EXPECT_STREQ(reinterpret_cast<const char *>(name.data()), "abc");

    // A text block without a NUL is used up to its length.
    calls.log.clear();
    const char text[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RTCP_CNAME, 8, text, false), 0);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RTCP_CNAME, 3, text, false), 0);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"r cname abcdefgh", "r cname abc"}));
}

// With the second argument true there is no engine session in this process, and nothing has been
// registered to pass requests on. Stream objects are handed out all the same. They accept surface
// and camera calls with 0 but fail a configuration with INT32_MIN.
TEST(SessionClient, CpModeWithoutForwarder)
{
    const sp<MediaSessionClient> session = new MediaSessionClient(false, true);
    EXPECT_EQ(session->mediaSession(), nullptr);
    EXPECT_EQ(session->getRtpPort(), 0);
    const sp<IMediaStream> s = session->getMediaStream(String8("10.3.3.3"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->setSurface(true, 1), 0) << "no CP contact for surfaces";
    EXPECT_EQ(s->setCamera(1), 0);
    EXPECT_EQ(s->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 1, nullptr, false), INT32_MIN);
    // A notification with nobody to receive it is still answered with 0.
    EXPECT_EQ(streamClient(s)->doNotify(new android::AMessage(5, 0)), 0);
    s->release();
    session->release();
}

// The flag given to getMediaSession decides between audio and video, and it has to arrive both in
// the server object and in the engine session behind it.
TEST(SessionClient, ManagerHandsOutSessions)
{
    const sp<MediaManagerClient> m = new MediaManagerClient(false);
    const sp<IMediaSession> a = m->getMediaSession(true);
    const sp<IMediaSession> v = m->getMediaSession(false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(a, v);
    // Each with an engine session of its own, listed by the manager.
    const sp<MediaSession> ea = static_cast<MediaSessionClient *>(a.get())->mediaSession();
    const sp<MediaSession> ev = static_cast<MediaSessionClient *>(v.get())->mediaSession();
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(ev, nullptr);
    EXPECT_NE(ea, ev);
    EXPECT_TRUE(ea->isAudio());
    EXPECT_FALSE(ev->isAudio());
    // A lower bound and not an exact count, because the manager is shared by the whole process and
    // may still list sessions of other tests.
    EXPECT_GE(mgr()->sessionCount(), 2u);
    EXPECT_TRUE(static_cast<MediaSessionClient *>(a.get())->isAudio());
    EXPECT_FALSE(static_cast<MediaSessionClient *>(v.get())->isAudio());
    a->release();
    v->release();
}

}  // namespace
}  // namespace velotra
