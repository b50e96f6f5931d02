/*
 * Builds the session and media description that both the send and the receive side start from. The
 * local address and a probed port go into the session, then the remote address into the
 * description made from it, each under its object's lock. RTCP takes the port after RTP on both
 * ends.
 */
#include "side_session.h"

#include <velotra/AudioGroup.h>
#include <velotra/SingletonT.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velotra;

namespace {

// Lets the system pick a port by binding to port 0, then rounds it down to even: 40001 becomes
// 40000. The socket is closed again, so the port is a hint and not a reservation. Any failure, or
// a result outside 1024 to 65532, gives 40000.
uint16_t probeEvenPort(bool v6)
{
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 40000;
    sockaddr_storage ss{};
    socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ss.ss_family = v6 ? AF_INET6 : AF_INET;
    uint16_t port = 40000;
    if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) == 0)
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                        : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    close(fd);
    port &= uint16_t(~1u);
    return port < 1024 || port > 65532 ? 40000 : port;
}

}  // namespace

SideSession makeSideSession(bool audio, bool v6, const std::string &remoteIp, uint32_t remotePort)
{
    const bool loopback = v6 ? remoteIp == "::1" : remoteIp.rfind("127.", 0) == 0;
    const char *localIp = loopback ? (v6 ? "::1" : "127.0.0.1") : (v6 ? "::" : "0.0.0.0");
    SideSession s;
    s.session = new SessionDescription(audio);
    {
        android::Mutex::Autolock l(s.session->mLock);
        const uint16_t port = probeEvenPort(v6);
        s.session->mLocalAddr.ip = localIp;
        s.session->mLocalAddr.rtpPort = port;
        s.session->mLocalAddr.rtcpPort = uint16_t(port + 1);
    }
    s.desc = s.session->createMediaDesc();
    {
        android::Mutex::Autolock l(s.desc->mLock);
        s.desc->mRemoteAddr.ip = remoteIp.c_str();
        s.desc->mRemoteAddr.rtpPort = uint16_t(remotePort);
        s.desc->mRemoteAddr.rtcpPort = uint16_t(remotePort + 1);
    }
    return s;
}

void endAudioGroup() { SingletonT<AudioGroup>::release(); }
