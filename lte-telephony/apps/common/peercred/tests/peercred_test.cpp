#include <peercred/peercred.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <cstddef>
#include <vector>

namespace {

const gid_t kGroups[] = {1007, 1000};
const PeerPolicy kPolicy = {1000, kGroups, 2};
const uid_t kStranger = 4242;

// Runs body in a child that became uid/gid kStranger, with the given
// supplementary groups; returns its status.
template <typename F> int asStranger(F body, std::vector<gid_t> groups = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0)
            _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A listening abstract socket of this test.
int listener(sockaddr_un *addr, socklen_t *length) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    *addr = {};
    addr->sun_family = AF_UNIX;
    static int n = 0;
    std::snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "peercred-test-%d-%d", getpid(), n++);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr->sun_path + 1));
    if (bind(fd, reinterpret_cast<sockaddr *>(addr), *length) != 0 || listen(fd, 2) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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

// The diag group as a supplementary group lets a peer in, on a stream (the
// groups it had when it connected) and with a datagram (its groups now);
// a group outside the policy does not.
TEST(PeerCred, SupplementaryGroupsCount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a second uid";
    for (const auto &[groups, want] : {std::pair{std::vector<gid_t>{1007}, 1}, {std::vector<gid_t>{5, 1007, 9}, 1},
                                       {std::vector<gid_t>{5, 9}, 0}, {std::vector<gid_t>{}, 0}}) {
        sockaddr_un addr;
        socklen_t length;
        const int l = listener(&addr, &length);
        ASSERT_GE(l, 0);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
        ASSERT_EQ(peercred_enable(sv[0]), 0);
        // The child connects, sends a datagram and waits until told to go,
        // so that its /proc entry is there when the datagram is checked.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0)
                _exit(90);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0) _exit(91);
            if (send(sv[1], "hi", 2, 0) != 2) _exit(92);
            char c;
            (void)!read(go[0], &c, 1);
            _exit(0);
        }
        pollfd p{l, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1) << "the child did not connect";
        const int peer = accept(l, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(peercred_check_stream(peer, &kPolicy), want) << groups.size();
        char buf[8];
        const ssize_t n = peercred_recvfrom(sv[0], buf, sizeof buf, 0, nullptr, nullptr, &kPolicy);
        EXPECT_EQ(n, want ? 2 : -1) << groups.size();
        close(go[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(go[0]);
        close(peer);
        close(l);
        close(sv[0]);
        close(sv[1]);
    }
    // A pid that no longer runs as the claimed uid gives no groups.
    struct ucred gone = {1, kStranger, kStranger};
    EXPECT_EQ(peercred_allowed(&gone, &kPolicy), 0);
}
