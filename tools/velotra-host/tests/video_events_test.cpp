// A client of velotra-host in another process: its IVTNotify callback on
// the video phone hears the stream's size report (what 8) when a video
// stream starts sending, and what 7 when releaseCameraFromToken takes the
// camera back during the call; the release returns once the stream gave
// it back, and the stream's packets stop.
#include <velotra/IMediaManager.h>
#include <velotra/IMediaSession.h>
#include <velotra/IMediaStream.h>
#include <velotra/IVTNotify.h>
#include <velotra/IVelotraService.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One test starts the host as a child process, waits for its ready line on a pipe, then acts as
// its binder client. It hands over the camera and window binders that the host's own test services
// reply, points a send-only H264 stream at a local UDP socket, and judges the result by two
// signals: event codes recorded by the callback and RTP packets counted on the socket. Callbacks
// arrive on binder threads while the test thread polls, so the recorded codes are shared under a
// mutex. The camera must be handed over again after the size report before packets are expected.
extern char **environ;

using namespace android;
using namespace velotra;

namespace {

const char *gHost = VELOTRA_HOST_PATH;

// Keeps the code of each message in arrival order and never clears the list, so waitFor also finds
// an event that came before it was called. A given code can therefore prove only that the event
// happened at least once.
class RecordingNotify : public BnVTNotify {
public:
    void notify(const sp<AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(mLock);
        // A null message is kept as -1, so it neither crashes the binder thread nor matches the
        // codes 7 and 8 waited for here.
        mWhats.push_back(msg != nullptr ? int(msg->what()) : -1);
    }
    bool waitFor(int what, int ms)
    {
        // Looks once per 10 ms step, so 3000 gives 300 looks; a value below 10 returns false
        // without looking. The lock is dropped before each sleep, otherwise notify could not add
        // the event.
        for (int i = 0; i < ms / 10; ++i) {
            {
                std::lock_guard<std::mutex> l(mLock);
                for (int w : mWhats)
                    if (w == what)
                        return true;
            }
            usleep(10000);
        }
        return false;
    }

private:
    std::mutex mLock;
    std::vector<int> mWhats;
};

// RTP packets of payload type pt read from fd within ms.
int countRtp(int fd, int pt, int ms)
{
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t buf[2048];
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        // 12 bytes is the fixed RTP header and the top two bits hold version 2. The mask drops the
        // marker bit: a second byte of 0xe0 gives 0x60, which is payload type 96.
        if (got >= 12 && (buf[0] >> 6) == 2 && (buf[1] & 0x7f) == pt)
            ++n;
    }
    return n;
}

int boundSocket(uint16_t *port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Starts at an even port derived from the process id, so parallel runs tend to start apart,
    // and steps by two to leave the odd port for RTCP. Process id 4321 gives 49000 + 321 * 2 =
    // 49642.
    for (uint16_t p = uint16_t(49000 + (getpid() % 2000) * 2);; p = uint16_t(p + 2)) {
        a.sin_port = htons(p);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            *port = p;
            return fd;
        }
    }
}

Media_TransportAddress_t address(uint16_t port)
{
    Media_TransportAddress_t t{};
    t.type = 1;
    strcpy(t.address, "127.0.0.1");
    t.portRTP = port;
    t.portRTCP = uint16_t(port + 1);
    return t;
}

TEST(VideoEvents, SizeReportAndCameraReleaseReachTheCallback)
{
    char root[] = "/tmp/video-events-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    chmod(root, 0755);
    // Must be set before the spawn, because the child gets this process's environ.
    setenv("PLATFORM_ROOT", root, 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string err = std::string(root) + "/host.err";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *argv[] = {const_cast<char *>(gHost), const_cast<char *>("--camera"), const_cast<char *>("0:1:0:176x144:15"),
                    const_cast<char *>("--display"), nullptr};
    pid_t host = -1;
    const int spawned = posix_spawn(&host, gHost, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(spawned, 0);
    // With the parent's write end closed, the read below returns 0 instead of blocking forever if
    // the host exits before it is ready.
    close(out[1]);
    char ready[16] = {};
    ASSERT_GT(read(out[0], ready, sizeof ready - 1), 0);
    EXPECT_STREQ(ready, "ready\n");
    // Without these threads the host's notify calls would have nothing to run on while the test
    // thread sleeps in waitFor.
    ProcessState::self()->startThreadPool();

    const sp<IVelotraService> svc = interface_cast<IVelotraService>(defaultServiceManager()->getService(String16(u"Velotra.Media")));
    ASSERT_NE(svc, nullptr);
    const sp<IIMSVideoPhone> vp = svc->getIMSVideoPhone();
    ASSERT_NE(vp, nullptr);
    const sp<RecordingNotify> cb = new RecordingNotify();
    EXPECT_EQ(vp->setCallback(cb), 0);

    Parcel req, cam;
    req.writeInt32(0);
    ASSERT_EQ(defaultServiceManager()->getService(String16(u"media.camera"))->transact(1, req, &cam), OK);
    // The reply holds two binders in a fixed order, camera first and recording proxy second; the
    // reads must follow it.
    const sp<ICamera> camera = ICamera::asInterface(cam.readStrongBinder());
    const sp<ICameraRecordingProxy> proxy = ICameraRecordingProxy::asInterface(cam.readStrongBinder());
    Parcel none, disp;
    ASSERT_EQ(defaultServiceManager()->getService(String16(u"test.display"))->transact(1, none, &disp), OK);
    const sp<IGraphicBufferProducer> producer = IGraphicBufferProducer::asInterface(disp.readStrongBinder());
    intptr_t surfaceToken = 0, cameraToken = 0;
    EXPECT_EQ(vp->addSurface(true, producer, &surfaceToken), 0);
    EXPECT_EQ(vp->setCamera(camera, proxy, &cameraToken), 0);

    const sp<IMediaManager> mgr = svc->getVelotraManager(false);
    const sp<IMediaSession> session = mgr->getMediaSession(false);
    ASSERT_NE(session, nullptr);
    uint16_t peer = 0;
    const int fd = boundSocket(&peer);
    // The host's local pair lies just above the test's: with peer 49642 it is 49644 and 49645,
    // clear of the socket bound here.
    session->setLocalAddr(address(uint16_t(peer + 2)));
    const sp<IMediaStream> stream = session->getMediaStream(String8("127.0.0.1"));
    ASSERT_NE(stream, nullptr);
    const Media_TransportAddress_t remote = address(peer);
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_REMOTE_ADDRESS, sizeof remote, &remote, false), 0);
    Media_PayloadCodecPair_t h264{};
    strcpy(h264.codecName, "H264");
    h264.framePeriod = 15;
    h264.sampleRate = 90000;
    h264.avgBw = h264.maxBw = 384000;
    // Must equal the payload type passed to countRtp below, or the packets are not counted.
    h264.payloadId = 96;
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_SEND_CODEC, sizeof h264, &h264, false), 0);
    EXPECT_EQ(stream->setCamera(0), 0);
    EXPECT_EQ(stream->setSurface(true, 0), 0);
    EXPECT_EQ(stream->SetDirection(MEDIA_DIRECTION_SENDONLY), 0);
    // The first start reports the send size and waits for the camera anew.
    EXPECT_TRUE(cb->waitFor(8, 3000)) << "size report";
    EXPECT_EQ(mgr->SetMediaConfig(1003, 0), 0);
    intptr_t again = 0;
    EXPECT_EQ(vp->setCamera(camera, proxy, &again), 0);
    // At 15 frames a second with at least one packet per frame, about 15 are due; 10 leaves room
    // for a slow start.
    EXPECT_GE(countRtp(fd, 96, 1000), 10) << "the stream sends with the camera";

    const auto t0 = std::chrono::steady_clock::now();
    // Uses the token of the second setCamera, the hand-over the stream is sending from.
    EXPECT_EQ(vp->releaseCameraFromToken(int(again)), 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(4)) << "returned once the stream gave the camera back";
    EXPECT_TRUE(cb->waitFor(7, 3000)) << "camera released";
    countRtp(fd, 96, 200);  // what was on the way
    EXPECT_LE(countRtp(fd, 96, 500), 1) << "sending stopped with the camera";
    // Starts at a value other than the expected one, so a call that leaves it untouched fails the
    // check: losing the camera must not change the direction.
    Media_Direction dir = MEDIA_DIRECTION_INACTIVE;
    EXPECT_EQ(stream->GetDirection(&dir), 0);
    EXPECT_EQ(dir, MEDIA_DIRECTION_SENDONLY);

    EXPECT_EQ(stream->SetDirection(MEDIA_DIRECTION_INACTIVE), 0);
    EXPECT_EQ(session->destoryMediaStream(stream), 0);
    session->release();
    close(fd);
    // The host's signal thread ends the process with status 0 when no playback file was asked for,
    // which the exit check relies on.
    kill(host, SIGTERM);
    int status = 0;
    waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::system((std::string("rm -rf ") + root).c_str());
}

}  // namespace
