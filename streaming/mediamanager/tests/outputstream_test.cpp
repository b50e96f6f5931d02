// The send side over a real RTP session on loopback, a scripted camera
// and recording stand-in encoders.
#include <velotra/OutputStream.h>

#include <media/IOMX.h>
#include <media/MediaProfiles.h>
#include <velotra/MediaSourceT.h>
#include <velotra/RtpSession.h>
#include <velotra/omxCodecT.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "loopback_ports.h"
#include "scripted_camera.h"

using namespace velotra;
using android::MediaBuffer;
using android::MetaData;
using android::sp;
using android::status_t;

namespace {

// Reads the camera source and gives one small coded picture per frame
// (an IDR NAL unit), stamped on the 90 kHz clock.
class FakeEncoder : public MediaSourceT {
public:
    // Shares the camera source with the caller and works on it directly, so starting, stopping,
    // pausing and reading this encoder act at once on the source below it.
    explicit FakeEncoder(const sp<android::MediaSource> &source) : mSource(source) {}
    status_t start(MetaData * = nullptr) override
    {
        // A start after pause() must resume the source instead of starting it again. The exchange
        // reads the flag and clears it in one step, so the next start() without a pause takes the
        // normal path.
        if (mPaused.exchange(false))
            return mSource->resume();
        return mSource->start();
    }
    status_t stop() override { return mSource->stop(); }
    status_t pause() override
    {
        mPaused = true;
        return mSource->pause();
    }
    // Falls back to an empty MetaData, so the caller gets a usable object even before setConfig().
    sp<MetaData> getFormat() override { return mConfig != nullptr ? mConfig : new MetaData(); }
    status_t setConfig(MetaData *meta) override
    {
        // Keeps a copy, so later changes to the caller's meta do not reach config().
        mConfig = new MetaData(*meta);
        return android::OK;
    }
    // Pulls one camera frame, notes its time and returns a new coded buffer in its place. If the
    // source fails, its error goes straight up, *out stays null and no time is recorded.
    status_t read(MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        *out = nullptr;
        MediaBuffer *in = nullptr;
        const status_t err = mSource->read(&in);
        if (err != android::OK)
            return err;
        int64_t timeUs = 0;
        // A frame without kKeyTime leaves timeUs at 0.
        in->meta_data()->findInt64(android::kKeyTime, &timeUs);
        // The time has to be read before this release, since the frame must not be touched
        // afterwards. The pixels are never looked at.
        in->release();
        {
            // The lock covers mTimes because a test polls times() while the stream may be reading
            // frames.
            android::Mutex::Autolock l(mLock);
            mTimes.push_back(timeUs);
        }
        static const uint8_t kIdr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
        auto *b = new MediaBufferWrapper(sizeof kIdr);
        memcpy(b->data(), kIdr, sizeof kIdr);
        b->set_range(0, sizeof kIdr);
        // Multiplying before dividing keeps the precision: 1000000 us gives 90000 ticks, and one
        // 33333 us step gives 2999.
        b->info().timestamp = timeUs * 90 / 1000;
        b->info().flag |= kMediaInfoKeyFrame;
        b->add_ref();
        *out = b;
        return android::OK;
    }
    std::vector<int64_t> times()
    {
        android::Mutex::Autolock l(mLock);
        return mTimes;
    }
    sp<MetaData> config() { return mConfig; }

private:
    sp<android::MediaSource> mSource;
    sp<MetaData> mConfig;
    std::atomic<bool> mPaused{false};
    android::Mutex mLock;
    std::vector<int64_t> mTimes;
};

// Answers what OutputStream asks of its surroundings and records each request, so a test sets the
// input fields before start() and checks the recorded ones afterwards.
class TestHost : public OutputStreamHost {
public:
    int32_t omxKey = 0;
    int32_t deviceOrient = 0;
    // Has to match the id given to the fixture's scripted camera, also 30; getCameraInfo() refuses
    // other ids.
    int32_t phoneCameraId = 30;
    android::CameraInfo info;
    std::vector<std::string> made;  // "factory" or "omx"
    sp<MetaData> omxMeta;
    // Starts at a value no test expects, so a recorded 0 proves that createOmxEncoder() was called
    // with 0.
    uint32_t omxFlags = 0xffffffff;
    // The latest encoder made. A new start replaces it, and the replacement begins with an empty
    // list of times.
    sp<FakeEncoder> encoder;
    std::vector<uint32_t> battery;
    std::vector<std::pair<int, int32_t>> phoneValues;
    std::unique_ptr<android::MediaProfiles> profiles{android::MediaProfiles::createFromText("")};

    sp<android::MediaSource> createFactoryEncoder(uint32_t, MediaFormatType, const sp<android::MediaSource> &source,
                                                  const MediaDescriptionRef &, const sp<android::AMessage> &) override
    {
        made.push_back("factory");
        return encoder = new FakeEncoder(source);
    }
    sp<android::MediaSource> createOmxEncoder(const sp<android::IOMX> &omx, const sp<MetaData> &meta,
                                              const sp<android::MediaSource> &source, uint32_t flags) override
    {
        EXPECT_NE(omx, nullptr);
        made.push_back("omx");
        omxMeta = meta;
        omxFlags = flags;
        return encoder = new FakeEncoder(source);
    }
    int32_t omxEncoderConfig() override { return omxKey; }
    int32_t videoPhoneCameraId() override { return phoneCameraId; }
    int32_t deviceOrientation() override { return deviceOrient; }
    // Records the key and the first value; the last argument is dropped.
    void setVideoPhoneValue(int key, int32_t first, int32_t) override { phoneValues.push_back({key, first}); }
    status_t getCameraInfo(int id, android::CameraInfo *out) override
    {
        if (id != phoneCameraId)
            return android::BAD_VALUE;
        *out = info;
        return android::OK;
    }
    android::MediaProfiles *encoderProfiles() override { return profiles.get(); }
    uid_t callingUid() override { return 1000; }
    void addBatteryData(uint32_t flags) override { battery.push_back(flags); }
};

// A UDP socket on loopback standing for the peer.
struct Peer {
    int fd = -1;
    uint16_t port = 0;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is zero, so the system picks a free one; getsockname() then
        // reads back which one it was.
        bind(fd, reinterpret_cast<sockaddr *>(&a), len);
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() { close(fd); }
    // An even port whose next one is free too, for the local RTP session.
    static uint16_t freePair() { return reserveLoopbackPorts(2); }
    // The next RTP packet (not RTCP) within timeoutMs, or empty.
    std::vector<uint8_t> packet(int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        // Packets that do not match are dropped and the wait begins again, so timeoutMs limits
        // each wait and not the whole call. A timeout or a poll error ends the loop.
        while (poll(&p, 1, timeoutMs) == 1) {
            std::vector<uint8_t> b(2048);
            const ssize_t n = recv(fd, b.data(), b.size(), 0);
            // 12 bytes is the fixed RTP header. The mask removes the marker bit from the second
            // byte, so both 0x60 and 0xE0 count as payload type 96, the type the tests give to
            // OutputStream.
            if (n >= 12 && (b[1] & 0x7f) == 96) {
                b.resize(size_t(n));
                return b;
            }
        }
        return {};
    }
};

class SendSide : public ::testing::Test {
protected:
    velotra_test::ScriptedCamera cam{30, 176, 144, "15,30"};
    TestHost host;
    Peer peer;
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    RtpSessionRef rtp;
    StreamAdapterRef adapter;
    // Atomic because the test thread clears it while the pump thread reads it.
    std::atomic<bool> pumping{false};
    // Never reset within a test, so camera time keeps rising across stops and restarts of the
    // stream.
    std::atomic<int64_t> cameraTimeUs{1000000};
    std::thread pump;

    void SetUp() override
    {
        host.info.facing = 0;
        host.info.orientation = 90;
    }
    void TearDown() override
    {
        // The pump uses cam and other members, so it must be joined before the fixture goes away.
        // Destroying a thread that is still joinable would also end the process.
        stopPump();
        adapter.clear();
        rtp.clear();
    }
    // Builds the local session, the remote media description, the format and the RTP session in
    // that order, because each step needs the ones before it. The adapter at the end is what
    // OutputStream sends through.
    void makeSession(bool audio, MediaFormatType type)
    {
        session = new SessionDescription(audio);
        {
            android::Mutex::Autolock l(session->mLock);
            session->mLocalAddr.ip = "127.0.0.1";
            const uint16_t port = Peer::freePair();
            session->mLocalAddr.rtpPort = port;
            session->mLocalAddr.rtcpPort = uint16_t(port + 1);
        }
        desc = session->createMediaDesc();
        {
            android::Mutex::Autolock l(desc->mLock);
            desc->mRemoteAddr.ip = "127.0.0.1";
            desc->mRemoteAddr.rtpPort = peer.port;
            // Peer binds just the RTP port, so RTCP sent to this one is not read by the tests.
            desc->mRemoteAddr.rtcpPort = uint16_t(peer.port + 1);
        }
        FormatParameterRef fp = desc->get_format_parameter(false, 96, type);
        {
            android::Mutex::Autolock l(fp->mLock);
            // The encoder format is checked against this 15, not against the pump's 30 fps of
            // camera time.
            fp->frame_rate = 15;
            fp->sample_rate = 90000;
        }
        rtp = new RtpSession(audio, session, nullptr);
        adapter = rtp->getStreamAdapter(desc.get(), desc, nullptr);
        ASSERT_NE(adapter, nullptr);
    }
    sp<OutputStream> videoSide(MediaFormatType type)
    {
        makeSession(false, type);
        sp<OutputStream> out = new OutputStream(96, type, adapter, desc, nullptr, desc.get(), &host);
        // EXPECT and not ASSERT, because the fatal gtest macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(out->setCamera(cam.camera, cam.proxy), android::OK);
        return out;
    }
    // Frames at 30 fps of camera time, every 5 ms, until stopped.
    void startPump()
    {
        pumping = true;
        pump = std::thread([this] {
            while (pumping) {
                // Camera time advances just for frames that are delivered. While the proxy is not
                // recording, as before a start, the clock stands still and leaves no gap.
                if (cam.proxy->recording()) {
                    sp<android::IMemory> m = cam.frame(0x40);
                    if (m != nullptr)
                        cam.proxy->deliver(cameraTimeUs.fetch_add(33333), m);
                }
                usleep(5000);
            }
        });
    }
    void stopPump()
    {
        pumping = false;
        // The check lets TearDown() call this again after a test has already stopped the pump, or
        // when none was started.
        if (pump.joinable())
            pump.join();
    }
    // Waits until the encoder has read n frames.
    bool waitFrames(size_t n)
    {
        // 400 tries of 5 ms give the stream about two seconds before the wait fails.
        for (int i = 0; i < 400; ++i) {
            if (host.encoder != nullptr && host.encoder->times().size() >= n)
                return true;
            usleep(5000);
        }
        return false;
    }
};

}  // namespace

TEST_F(SendSide, EncoderChoiceFollowsKey1103AndH263AlwaysUsesOmx)
{
    const struct {
        MediaFormatType type;
        int32_t key;
        const char *made;
        const char *mime;
    } cases[] = {
        {kMediaFormatH264, 0, "factory", "video/avc"},
        {kMediaFormatH264, 1, "omx", "video/avc"},
        {kMediaFormatH263_1998, 0, "omx", "video/3gpp"},
        {kMediaFormatH263_2000, 1, "omx", "video/3gpp"},
    };
    for (const auto &c : cases) {
        host.made.clear();
        host.omxKey = c.key;
        sp<OutputStream> out = videoSide(c.type);
        startPump();
        ASSERT_EQ(out->start(), android::OK) << c.type;
        ASSERT_EQ(host.made, std::vector<std::string>{c.made}) << c.type << " key " << c.key;
        // This follows the key and not the encoder made: the third case has key 0 and yet gets an
        // OMX encoder.
        EXPECT_EQ(out->omxEncoder(), c.key != 0);
        const sp<MetaData> f = out->encoderFormat();
        const char *mime = nullptr;
        ASSERT_TRUE(f->findCString(android::kKeyMIMEType, &mime));
        EXPECT_STREQ(mime, c.mime);
        int32_t v = 0;
        EXPECT_TRUE(f->findInt32(android::kKeyWidth, &v) && v == 176);
        EXPECT_TRUE(f->findInt32(omxkeys::kKeyStride, &v) && v == 176);
        EXPECT_TRUE(f->findInt32(omxkeys::kKeyColorFormat, &v) && v == 19);
        EXPECT_TRUE(f->findInt32(omxkeys::kKeyIFramesInterval, &v) && v == 1);
        EXPECT_TRUE(f->findInt32(android::kKeyFrameRate, &v) && v == 15);
        EXPECT_TRUE(f->findInt32(android::FOURCC('s', 'y', 'n', 'c'), &v) && v == 1);
        if (std::string(c.made) == "omx") {
            // Compares pointers: the OMX encoder must receive the very object that encoderFormat()
            // returns.
            EXPECT_EQ(host.omxMeta, f);
            EXPECT_EQ(host.omxFlags, 0u);  // the camera gives pixels
        } else {
            // createFactoryEncoder() is not handed the format as MetaData, so on this path it has
            // to arrive through setConfig().
            ASSERT_NE(host.encoder->config(), nullptr);  // setConfig with the format
        }
        EXPECT_TRUE(waitFrames(2));
        EXPECT_EQ(out->stop(), android::OK);
        // The pump reads cam.proxy, so it must have ended before the proxy is replaced below.
        stopPump();
        out.clear();
        cam.proxy = new velotra_test::ScriptedProxy();
        // The singleton outlives the loop pass, so its camera is released by hand before the next
        // case hands one over.
        SingletonT<NewVLCameraProxy>::getInstance()->releaseCamera();
        adapter.clear();
        rtp.clear();
    }
}

TEST_F(SendSide, StopThenStartContinuesTheTimeLineAndReportsBattery)
{
    sp<OutputStream> out = videoSide(kMediaFormatH264);
    EXPECT_EQ(out->pause(), android::UNKNOWN_ERROR);  // before any start: nothing, no report
    EXPECT_EQ(out->resume(), android::UNKNOWN_ERROR);
    EXPECT_TRUE(host.battery.empty());
    startPump();
    ASSERT_EQ(out->start(), android::OK);
    EXPECT_EQ(out->lastTimeUs(), 0);
    ASSERT_TRUE(waitFrames(3));
    // The first start has no offset (the first frame read is one of the first few).
    EXPECT_EQ(host.encoder->times().front() % 33333, 0);
    // The camera clock starts at 1000000, which leaves 10 when divided by 33333, so raw camera
    // times would fail the check above. Times counted from the first frame give 0, 33333, 66666 or
    // 99999, which all pass.
    EXPECT_LT(host.encoder->times().front(), 4 * 33333);
    ASSERT_EQ(out->pause(), android::OK);
    ASSERT_EQ(out->resume(), android::OK);
    // Counted after the resume, so the wait below needs two further frames and is not met by those
    // read earlier.
    const size_t before = host.encoder->times().size();
    ASSERT_TRUE(waitFrames(before + 2));  // frames flow again after the resume
    // Holding the source allows its last time to be read after stop() and compared with the source
    // of the next start.
    const sp<NewCameraSourceT> first = out->cameraSource();
    ASSERT_EQ(out->stop(), android::OK);
    const int64_t last = first->getLastTS();
    EXPECT_GT(last, 0);
    EXPECT_EQ(out->lastTimeUs(), last);
    EXPECT_EQ(out->cameraSource(), first);  // kept until the next start

    // The new chain's first frame follows the last one's time.
    ASSERT_TRUE(out->setCamera(cam.camera, cam.proxy) == android::OK);
    ASSERT_EQ(out->start(), android::OK);
    EXPECT_NE(out->cameraSource(), first);
    // host.encoder is now the second encoder, so front() below is the first frame of the new
    // chain.
    ASSERT_TRUE(waitFrames(1));
    const int64_t next = host.encoder->times().front();
    // The new time is the last one plus zero to three frame steps, so equality is allowed but
    // going back is not.
    EXPECT_GE(next, last);
    EXPECT_EQ((next - last) % 33333, 0);
    EXPECT_LT(next - last, 4 * 33333);
    ASSERT_EQ(out->stop(), android::OK);
    // One value for each successful call, in order: start 6, pause 2, resume 6, stop 2, start 6,
    // stop 2. The refused pause and resume at the top add nothing.
    EXPECT_EQ(host.battery, (std::vector<uint32_t>{6, 2, 6, 2, 6, 2}));
}

TEST_F(SendSide, FrontCameraOrientationAndCvoOnTheWire)
{
    host.info.facing = 1;
    host.info.orientation = 270;
    host.deviceOrient = 90;
    sp<OutputStream> out = videoSide(kMediaFormatH264);
    {
        android::Mutex::Autolock l(desc->mLock);
        desc->mTxCvoEnable = true;
        desc->mTxCvoId = 3;
        desc->mTxCvoGranularity = 2;
    }
    startPump();
    ASSERT_EQ(out->start(), android::OK);
    EXPECT_EQ(out->cameraFacing(), 1);
    EXPECT_EQ(out->cameraOrientation(), 270);
    EXPECT_EQ(host.phoneValues, (std::vector<std::pair<int, int32_t>>{{4, 3}}));
    // (360 - 90 + 270) mod 360 = 180, front: flipped, not back-facing.
    std::vector<uint8_t> p;
    for (int i = 0; i < 20 && p.empty(); ++i) {
        std::vector<uint8_t> q = peer.packet(1000);
        // 0x10 is the RTP extension bit. The 20 bytes are the 12 of the header, 4 of the extension
        // header and one 4-byte word, so the indexes below stay in range.
        if (q.size() >= 20 && (q[0] & 0x10))
            p = q;
    }
    ASSERT_FALSE(p.empty()) << "no packet with the CVO extension";
    // 0xBEDE marks the one-byte form of RTP header extensions; the two bytes after it hold the
    // length in words.
    EXPECT_EQ(p[12], 0xBE);
    EXPECT_EQ(p[13], 0xDE);
    // The upper half is the id set above, 3. The lower half is the data length minus one, so 0
    // stands for one byte and the whole is 0x30.
    EXPECT_EQ(p[16], 3 << 4);
    // 0x04 is the flip bit, and the low two bits count quarter turns: 180 / 90 = 2.
    EXPECT_EQ(p[17], 0x04 | 2);
    // The device turns to 0: (360 - 0 + 270) mod 360 = 270.
    out->upDateDeviceOrient(0);
    bool turned = false;
    // Packets sent before the turn may still be queued in the socket, so the loop reads past them
    // until one shows 270 / 90 = 3.
    for (int i = 0; i < 40 && !turned; ++i) {
        std::vector<uint8_t> q = peer.packet(1000);
        turned = q.size() >= 20 && (q[0] & 0x10) && q[17] == (0x04 | 3);
    }
    EXPECT_TRUE(turned);
    out->stop();
}

TEST_F(SendSide, SizeDecidesThePortraitOrLandscapeModeWithoutCvo)
{
    sp<OutputStream> out = videoSide(kMediaFormatH264);
    startPump();
    ASSERT_EQ(out->start(), android::OK);
    EXPECT_EQ(host.phoneValues, (std::vector<std::pair<int, int32_t>>{{4, 1}}));  // 176x144: landscape
    EXPECT_EQ(out->cameraFacing(), 0);
    out->stop();
}

TEST_F(SendSide, CameraAndSurfaceArgumentsAreChecked)
{
    makeSession(false, kMediaFormatH264);
    sp<OutputStream> out = new OutputStream(96, kMediaFormatH264, adapter, desc, nullptr, nullptr, &host);
    EXPECT_EQ(out->setCamera(nullptr, cam.proxy), -EINVAL);
    EXPECT_EQ(out->setCamera(cam.camera, nullptr), -EINVAL);
    EXPECT_EQ(out->setPreviewSurfaceTexture(nullptr), -EINVAL);
    EXPECT_EQ(out->init(), android::OK);
    EXPECT_EQ(out->prepare(), android::OK);
    // No camera handed over and none of that id: the camera source fails.
    host.phoneCameraId = 99;
    SingletonT<NewVLCameraProxy>::getInstance()->releaseCamera();
    EXPECT_EQ(out->start(), -ENODEV);
    // A start that fails must not report battery use, or no stop would follow to balance it.
    EXPECT_TRUE(host.battery.empty());
}
