#include <peercred/peercred.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <cstddef>

namespace {

const gid_t kGroups[] = {1007, 1000};
const PeerPolicy kPolicy = {1000, kGroups, 2};
const uid_t kStranger = 4242;

// Runs body in a child that became uid/gid kStranger; returns its status.
template <typename F> int asStranger(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PeerCred, PolicyTable) {
    struct Case { uid_t uid; gid_t gid; int want; } cases[] = {
        {0, 5555, 1}, {1000, 5555, 1}, {5555, 1007, 1}, {5555, 1000, 1}, {5555, 5555, 0}, {1001, 1001, 0},
    };
    for (const auto &c : cases) {
        if (c.uid == geteuid()) continue;
        struct ucred cred = {1, c.uid, c.gid};
        EXPECT_EQ(peercred_allowed(&cred, &kPolicy), c.want) << c.uid << "/" << c.gid;
    }
    struct ucred self = {1, geteuid(), 5555};
    EXPECT_EQ(peercred_allowed(&self, &kPolicy), 1);
}

TEST(PeerCred, OwnDatagramPasses) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    ASSERT_EQ(peercred_enable(sv[0]), 0);
    ASSERT_EQ(send(sv[1], "hi", 2, 0), 2);
    char buf[8];
    EXPECT_EQ(peercred_recvfrom(sv[0], buf, sizeof buf, 0, nullptr, nullptr, &kPolicy), 2);
    close(sv[0]);
    close(sv[1]);
}

TEST(PeerCred, DatagramFromOtherUidIsDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a second uid";
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    ASSERT_EQ(peercred_enable(sv[0]), 0);
    EXPECT_EQ(asStranger([&] { return send(sv[1], "evil", 4, 0) == 4 ? 0 : 1; }), 0);
    char buf[8];
    errno = 0;
    EXPECT_EQ(peercred_recvfrom(sv[0], buf, sizeof buf, MSG_DONTWAIT, nullptr, nullptr, &kPolicy), -1);
    EXPECT_EQ(errno, EACCES);
    // The refused datagram was consumed; the next one passes.
    ASSERT_EQ(send(sv[1], "ok", 2, 0), 2);
    EXPECT_EQ(peercred_recvfrom(sv[0], buf, sizeof buf, MSG_DONTWAIT, nullptr, nullptr, &kPolicy), 2);
    close(sv[0]);
    close(sv[1]);
}

TEST(PeerCred, StreamFromOtherUidIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a second uid";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "peercred-test-%d", getpid());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr.sun_path + 1));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), length), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    EXPECT_EQ(asStranger([&] {
                  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                  return connect(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0 ? 0 : 1;
              }),
              0);
    int stranger = accept(listener, nullptr, nullptr);
    ASSERT_GE(stranger, 0);
    EXPECT_EQ(peercred_check_stream(stranger, &kPolicy), 0);
    const gid_t strangerGroup[] = {kStranger};
    const PeerPolicy byGroup = {1000, strangerGroup, 1};
    EXPECT_EQ(peercred_check_stream(stranger, &byGroup), 1);
    // By uid list only: neither root nor the own uid is implied.
    const uid_t listed[] = {0, kStranger};
    const uid_t unlisted[] = {1000, 1001};
    EXPECT_EQ(peercred_check_stream_uids(stranger, listed, 2), 1);
    EXPECT_EQ(peercred_check_stream_uids(stranger, unlisted, 2), 0);
    EXPECT_EQ(peercred_check_stream_uids(stranger, unlisted, 0), 0);
    EXPECT_EQ(peercred_check_stream_uids(-1, listed, 2), -1);
    close(stranger);
    close(listener);
}
