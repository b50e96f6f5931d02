// A client process that dies mid-call: the binder drops its references,
// so its session and stream server objects go, their two-step removal
// runs on "media Loop" and the session's RTP ports close.
#include <velotra/IMediaManager.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaManagerClient.h>

#include <arpa/inet.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <platform/test_root.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zygote.h"

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

using namespace android;
using namespace velotra;

namespace {

// Binds a UDP socket to the loopback port and closes it at once, so the answer holds for that
// moment and reserves nothing.
bool portFree(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// arg: "port|result path": a call's session and stream, then it waits to
// be killed.
void clientMain(const char *arg)
{
    const std::string a = arg;
    const size_t bar = a.find('|');
    const uint16_t port = uint16_t(std::stoi(a.substr(0, bar)));
    ProcessState::self()->startThreadPool();
    sp<IBinder> b;
    // Up to 500 tries 10 ms apart, about five seconds, because this process may look before the
    // parent's service is visible. If it never appears, the result stays "no manager" and the
    // parent's comparison fails.
    for (int i = 0; i < 500 && b == nullptr; ++i) {
        b = defaultServiceManager()->checkService(String16(u"t.manager"));
        if (b == nullptr)
            usleep(10000);
    }
    const sp<IMediaManager> m = interface_cast<IMediaManager>(b);
    std::string result = "no manager";
    sp<IMediaSession> session;
    sp<IMediaStream> stream;
    if (m != nullptr && (session = m->getMediaSession(true)) != nullptr) {
        Media_TransportAddress_t local{};
        strcpy(local.address, "127.0.0.1");
        local.portRTP = port;
        local.portRTCP = uint16_t(port + 1);
        session->setLocalAddr(local);
        stream = session->getMediaStream(String8("127.0.0.2"));
        const int32_t set = stream != nullptr ? stream->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 4000, nullptr, false)
                                              : -1;
        result = std::to_string(session->getRtpPort()) + " " + std::to_string(set);
    }
    bt::writeResult(a.substr(bar + 1), result);
    // The loop keeps b, m, session and stream in scope, so no destructor gives a reference back.
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

MediaManager *mgr() { return SingletonT<MediaManager>::getInstance(); }

TEST(SessionDeath, DyingClientReleasesItsSessionsAndPorts)
{
    const std::string root = platform_test::make_root("session-death-");
    ASSERT_FALSE(root.empty());
    chmod(root.c_str(), 0755);
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    bt::zygoteStart();

    defaultServiceManager()->addService(String16(u"t.manager"), new MediaManagerClient(false));
    ProcessState::self()->startThreadPool();
    const size_t before = mgr()->sessionCount();

    // Always an even port from 43000 to 48998: pid 4001 gives 1001 * 2 + 43000 = 45002. Parallel
    // test processes thus tend to start at different ports.
    uint16_t port = uint16_t(43000 + (getpid() % 3000) * 2);
    // Steps by two to stay even, and needs both ports of the pair because the client sets RTCP to
    // port + 1.
    while (!portFree(port) || !portFree(uint16_t(port + 1)))
        port = uint16_t(port + 2);
    const std::string result = root + "/client";
    const pid_t pid = bt::zygoteSpawn(clientMain, std::to_string(port) + "|" + result);
    // Waiting for the result guarantees that the session exists before the counts are read; for
    // port 45002 the text is "45002 0", the 0 being SetStreamConfig's status.
    EXPECT_EQ(bt::waitResult(result), std::to_string(port) + " 0");
    EXPECT_EQ(mgr()->sessionCount(), before + 1);
    EXPECT_FALSE(portFree(port));

    // SIGKILL can't be handled, so the client runs no cleanup of its own.
    kill(pid, SIGKILL);
    // Removal is asynchronous, so both conditions are polled for up to five seconds; the session
    // may leave the count before its socket closes.
    for (int i = 0; i < 500 && (mgr()->sessionCount() != before || !portFree(port)); ++i)
        usleep(10000);
    EXPECT_EQ(mgr()->sessionCount(), before);
    EXPECT_TRUE(portFree(port));
    EXPECT_TRUE(portFree(uint16_t(port + 1)));
}

}  // namespace
