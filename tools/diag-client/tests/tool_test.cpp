// diag-client against a fake master under a private PLATFORM_ROOT.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> receive(int fd, int timeoutMs = 10000) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<uint8_t> buf(4096);
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

uint32_t le32(const std::vector<uint8_t> &v, size_t at) {
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

uint32_t stampNow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 32768u + static_cast<uint64_t>(tv.tv_usec / 32));
}

std::string readLine(int fd, int timeoutMs = 10000) {
    std::string line;
    char c;
    while (true) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1 || read(fd, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

TEST(DiagClientTool, RegistersPrintsCommandsAndSendsReports) {
    char root[] = "/tmp/dgtXXXXXX";
    ASSERT_TRUE(mkdtemp(root));
    std::string tmp = std::string(root) + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    int master = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un maddr = {};
    maddr.sun_family = AF_UNIX;
    std::snprintf(maddr.sun_path, sizeof maddr.sun_path, "%s/master_cmi_socket", tmp.c_str());
    ASSERT_EQ(bind(master, reinterpret_cast<sockaddr *>(&maddr), sizeof maddr), 0);

    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("PLATFORM_ROOT", root, 1);
        std::vector<std::string> args;
#ifdef DIAG_CLIENT_EMULATOR
        args.push_back(DIAG_CLIENT_EMULATOR);
        {
            std::string extra = DIAG_CLIENT_EMULATOR_ARGS, word;
            for (char ch : extra + " ") {
                if (ch == ' ') {
                    if (!word.empty()) args.push_back(word);
                    word.clear();
                } else {
                    word += ch;
                }
            }
        }
#endif
        for (const char *a : {DIAG_CLIENT_PATH, "--first", "2016", "--last", "2045", "--report-first", "2016",
                              "--report-last", "2073"})
            args.push_back(a);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);

    auto reg = receive(master);
    ASSERT_EQ(reg.size(), 44u);
    EXPECT_EQ(reg[0], 44);
    EXPECT_EQ(reg[4], 9);
    EXPECT_EQ(reg[5], 0x30);
    EXPECT_EQ(le32(reg, 16), 1u);
    EXPECT_EQ(le32(reg, 20), 2016u);
    EXPECT_EQ(le32(reg, 24), 2045u);
    EXPECT_EQ(le32(reg, 28), 2073u);
    EXPECT_EQ(le32(reg, 32), 2016u);

    struct sockaddr_un caddr = {};
    caddr.sun_family = AF_UNIX;
    std::snprintf(caddr.sun_path, sizeof caddr.sun_path, "%s/client_diag-client", tmp.c_str());
    auto toClient = [&](const std::vector<uint8_t> &d) {
        return sendto(master, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&caddr), sizeof caddr);
    };
    // Out of range first (ignored), then 2020 split over three datagrams.
    ASSERT_EQ(toClient({17, 0, 0, 0, 0x81, 0, 0, 0, 0xFE, 0x07, 0, 0, 0, 0, 0, 0, 0x11}), 17);
    std::vector<uint8_t> cmd = {19, 0, 0, 0, 0x81, 0, 0, 0, 0xE4, 0x07, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF};
    ASSERT_EQ(toClient({cmd.begin(), cmd.begin() + 5}), 5);
    ASSERT_EQ(toClient({cmd.begin() + 5, cmd.begin() + 17}), 12);
    ASSERT_EQ(toClient({cmd.begin() + 17, cmd.end()}), 2);
    EXPECT_EQ(readLine(out[0]), "cmd 2020 abcdef");

    const uint32_t before = stampNow();
    std::string lines = "trace 2016 2070 3:7 9:ab\nbinary 7 8 0102ff\ntrace 1 2 1:0a0b 2:02aabb 6:-1\n";
    ASSERT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    auto r1 = receive(master), r2 = receive(master), r3 = receive(master);
    const uint32_t after = stampNow();
    std::vector<uint8_t> head1 = {21, 0, 0, 0, 0x00, 0x80, 0, 0, 0xE0, 0x07, 0x16, 0x08};
    ASSERT_EQ(r1.size(), 21u);
    EXPECT_EQ(std::vector<uint8_t>(r1.begin(), r1.begin() + 12), head1);
    EXPECT_EQ(std::vector<uint8_t>(r1.begin() + 16, r1.end()), (std::vector<uint8_t>{7, 0, 'a', 'b', 0}));
    uint32_t stamp = le32(r1, 12);
    EXPECT_LE(stamp - before, after - before);  // within the window, modulo 2^32
    ASSERT_EQ(r2.size(), 19u);
    EXPECT_EQ(std::vector<uint8_t>(r2.begin() + 16, r2.end()), (std::vector<uint8_t>{1, 2, 0xFF}));
    ASSERT_EQ(r3.size(), 16u + 2 + 3 + 4);
    EXPECT_EQ(std::vector<uint8_t>(r3.begin() + 16, r3.end()),
              (std::vector<uint8_t>{0x0a, 0x0b, 2, 0xaa, 0xbb, 0xff, 0xff, 0xff, 0xff}));

    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(master);
    close(out[0]);
    std::system((std::string("rm -rf ") + root).c_str());
}
