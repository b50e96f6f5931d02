// diag-client against a fake master under a private PLATFORM_ROOT.
#include <gtest/gtest.h>

#include <errno.h>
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

using Bytes = std::vector<uint8_t>;

Bytes receive(int fd, int timeoutMs = 10000) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    Bytes buf(4096);
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

uint32_t le32(const Bytes &v, size_t at) {
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

void putLe32(Bytes &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

uint32_t stampOf(uint64_t seconds, uint64_t microseconds) {
    return static_cast<uint32_t>(seconds * 32768u + microseconds / 32);
}

uint32_t stampNow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return stampOf(static_cast<uint64_t>(tv.tv_sec), static_cast<uint64_t>(tv.tv_usec));
}

// A report as the library must build it.
Bytes report(uint16_t first, uint16_t second, uint32_t stamp, const Bytes &payload) {
    const size_t length = 16 + payload.size();
    Bytes r = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0, 0x00, 0x80, 0, 0,
               static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(second),
               static_cast<uint8_t>(second >> 8)};
    putLe32(r, stamp);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// A command packet of the PC tool as the master forwards it.
Bytes command(uint8_t sap, uint32_t id, const Bytes &payload) {
    Bytes c;
    putLe32(c, static_cast<uint32_t>(16 + payload.size()));
    c.insert(c.end(), {sap, 0, 0, 0});
    putLe32(c, id);
    putLe32(c, 0);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

std::string hex(const Bytes &b) {
    std::string s;
    char two[3];
    for (uint8_t x : b) {
        std::snprintf(two, sizeof two, "%02x", x);
        s += two;
    }
    return s;
}

// The tool registered as nvm would, under a private root, with a fake
// master socket; stdin and stdout are pipes.
class Tool : public ::testing::Test {
protected:
    std::string root, tmp;
    int master = -1, toStdin = -1, fromStdout = -1;
    pid_t pid = -1;
    struct sockaddr_un clientAddress = {};

    const std::vector<const char *> kNvmRange = {"--first", "2016", "--last", "2045", "--report-first", "2016",
                                                 "--report-last", "2073"};

    void start(const char *fixedTime) { start(fixedTime, kNvmRange); }
    void start(const char *fixedTime, const std::vector<const char *> &options) {
        char dir[] = "/tmp/dgtXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        tmp = root + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        master = socket(AF_UNIX, SOCK_DGRAM, 0);
        struct sockaddr_un maddr = {};
        maddr.sun_family = AF_UNIX;
        std::snprintf(maddr.sun_path, sizeof maddr.sun_path, "%s/master_cmi_socket", tmp.c_str());
        ASSERT_EQ(bind(master, reinterpret_cast<sockaddr *>(&maddr), sizeof maddr), 0);
        clientAddress.sun_family = AF_UNIX;
        std::snprintf(clientAddress.sun_path, sizeof clientAddress.sun_path, "%s/client_diag-client", tmp.c_str());
        spawn(fixedTime, options);
    }

    // Runs the tool under root; stops one that runs first.
    void spawn(const char *fixedTime, const std::vector<const char *> &options) {
        stop();
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            setenv("PLATFORM_ROOT", root.c_str(), 1);
            std::vector<std::string> args;
            if (fixedTime) {
                setenv("DIAG_FIXED_TIME", fixedTime, 1);
                std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
                setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
#ifdef DIAG_CLIENT_EMULATOR
                setenv("QEMU_SET_ENV", "LD_PRELOAD=" DIAG_FIXED_CLOCK_PATH, 1);
#else
                setenv("LD_PRELOAD", DIAG_FIXED_CLOCK_PATH, 1);
#endif
            }
#ifdef DIAG_CLIENT_EMULATOR
            args.push_back(DIAG_CLIENT_EMULATOR);
            std::string word;
            for (char ch : std::string(DIAG_CLIENT_EMULATOR_ARGS) + " ") {
                if (ch != ' ') {
                    word += ch;
                } else if (!word.empty()) {
                    args.push_back(word);
                    word.clear();
                }
            }
#endif
            args.push_back(DIAG_CLIENT_PATH);
            for (const char *a : options) args.push_back(a);
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toStdin = in[1];
        fromStdout = out[0];
    }

    // End of input ends the tool.
    void stop() {
        if (toStdin >= 0) close(toStdin);
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (fromStdout >= 0) close(fromStdout);
        toStdin = fromStdout = -1;
        pid = -1;
    }

    void TearDown() override {
        stop();
        if (master >= 0) close(master);
        if (!root.empty()) std::system(("rm -rf " + root).c_str());
    }

    ssize_t toClient(const uint8_t *data, size_t size) {
        return sendto(master, data, size, 0, reinterpret_cast<sockaddr *>(&clientAddress), sizeof clientAddress);
    }

    std::string readLine(int timeoutMs = 10000) {
        std::string line;
        char c;
        while (true) {
            struct pollfd p = {fromStdout, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1 || read(fromStdout, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }

    void say(const std::string &lines) {
        ASSERT_EQ(write(toStdin, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
};

}  // namespace

TEST_F(Tool, CommandsSplitOverDatagramsArriveInOrderAndReportsAreExact) {
    // 2023-11-14 22:13:20.999999 UTC: the stamp is seconds x 32768 + 31249, wrapped.
    start("1700000000.999999");
    const uint32_t stamp = stampOf(1700000000u, 999999u);

    Bytes reg = receive(master);
    Bytes wantReg = {44, 0, 0, 0, 9, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t word : {1u, 2016u, 2045u, 2073u, 2016u, 0u, 0u}) putLe32(wantReg, word);
    EXPECT_EQ(reg, wantReg);

    // The commands of the PC tool as one stream: those of the program's
    // range, and ones it must ignore (ids outside 2016..2045, the CP's SAP,
    // the fixups server, the internal service).
    struct Sent {
        Bytes packet;
        bool mine;
    };
    std::vector<Sent> sent;
    auto add = [&](uint8_t sap, uint32_t id, Bytes payload, bool mine) {
        sent.push_back({command(sap, id, payload), mine});
    };
    add(0x81, 2020, {0xAB, 0xCD, 0xEF}, true);
    add(0x81, 2015, {0x01}, false);
    add(0x81, 2016, {}, true);
    add(0x81, 2046, {0x02, 0x03}, false);
    add(0x01, 2030, {0x04}, false);
    add(0x81, 2045, {0x05, 0x06, 0x07, 0x08}, true);
    add(0x81, 0, {0x09}, false);
    add(0x83, 2030, {0x0A}, false);
    add(0x81, 0xFFFFFFFFu, {}, false);
    add(0x80, 2030, {0x0B}, false);
    for (int k = 0; k < 24; ++k) {
        Bytes payload(static_cast<size_t>(k * 37 % 300), 0);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(k * 31 + i);
        add(0x81, 2016 + static_cast<uint32_t>(k % 30), payload, true);
        if (k % 5 == 2) add(0x81, 2046 + static_cast<uint32_t>(k), {static_cast<uint8_t>(k)}, false);
    }
    Bytes stream;
    std::vector<std::string> want;
    for (const Sent &s : sent) {
        stream.insert(stream.end(), s.packet.begin(), s.packet.end());
        if (s.mine)
            want.push_back("cmd " + std::to_string(le32(s.packet, 8)) + " " +
                           hex(Bytes(s.packet.begin() + 16, s.packet.end())));
    }
    // The first command split 5 + 12 + 2, then pieces of 1 to 3 bytes (length
    // words cut) and of up to 400 bytes (several commands in one datagram).
    std::vector<size_t> cuts = {5, 17, 19};
    uint32_t seed = 12345;
    while (cuts.back() < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = (seed >> 16) % 4 == 0 ? 1 + (seed >> 20) % 3 : 1 + (seed >> 20) % 400;
        cuts.push_back(std::min(stream.size(), cuts.back() + piece));
    }
    size_t from = 0;
    for (size_t cut : cuts) {
        ASSERT_EQ(toClient(stream.data() + from, cut - from), static_cast<ssize_t>(cut - from));
        from = cut;
    }
    ASSERT_EQ(readLine(), want[0]);  // 2020 abcdef
    std::vector<std::string> got = {want[0]};
    while (got.size() < want.size()) {
        std::string line = readLine();
        if (line.empty()) break;
        got.push_back(line);
    }
    EXPECT_EQ(got, want);
    // Ignored commands get no answer either.
    EXPECT_TRUE(receive(master, 50).empty());

    // Reports, byte for byte.
    say("trace 2016 2070 3:7 9:ab\n"
        "binary 7 8 0102ff\n"
        "binary 65535 0\n"
        "trace 1 2 0:-1 10:200 11:65535 12:4294967295 6:-2\n"
        "trace 3 4 1:0a0b 4:01020304 7:0a0b0c0d 2:02aabb 5:0100ffee 8:01000000deadbeef\n"
        "trace 5 6 19:x 0:1\n");
    const std::vector<Bytes> wantReports = {
        report(2016, 2070, stamp, {7, 0, 'a', 'b', 0}),
        report(7, 8, stamp, {1, 2, 0xFF}),
        report(0xFFFF, 0, stamp, {}),
        report(1, 2, stamp, {0xFF, 200, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}),
        report(3, 4, stamp,
               {0x0A, 0x0B, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x02, 0xAA, 0xBB, 0x01, 0x00, 0xFF, 0xEE,
                0x01, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}),
        report(2, 4, stamp, {}),  // unknown type 19: the library's own trace, then the report
        report(5, 6, stamp, {1}),
    };
    for (size_t i = 0; i < wantReports.size(); ++i) EXPECT_EQ(receive(master), wantReports[i]) << "report " << i;
}

TEST_F(Tool, StampFollowsTheWallClock) {
    start(nullptr);
    ASSERT_EQ(receive(master).size(), 44u);
    const uint32_t before = stampNow();
    say("binary 7 8 01\n");
    Bytes r = receive(master);
    const uint32_t after = stampNow();
    ASSERT_EQ(r.size(), 17u);
    EXPECT_LE(le32(r, 12) - before, after - before);  // within the window, modulo 2^32
}

TEST_F(Tool, RestartedToolRegistersAgain) {
    // ferrid's form: no ranges, all four words 0x7FFFFFFF.
    start(nullptr, {});
    Bytes wantReg = {44, 0, 0, 0, 9, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t word : {1u, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0u, 0u}) putLe32(wantReg, word);
    EXPECT_EQ(receive(master), wantReg);
    stop();
    // Its socket file stays behind; the next run binds and registers anyway.
    struct stat st;
    ASSERT_EQ(stat(clientAddress.sun_path, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    spawn(nullptr, kNvmRange);
    Bytes reg = receive(master);
    ASSERT_EQ(reg.size(), 44u);
    EXPECT_EQ(le32(reg, 20), 2016u);
    // And it serves commands on the new socket.
    Bytes c = command(0x81, 2017, {0x5A});
    ASSERT_EQ(toClient(c.data(), c.size()), static_cast<ssize_t>(c.size()));
    EXPECT_EQ(readLine(), "cmd 2017 5a");
}
