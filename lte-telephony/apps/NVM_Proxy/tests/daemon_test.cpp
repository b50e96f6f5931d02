// nvm as a process: the simulated CP on "/dev/cplink", a fake diag master
// on "/tmp/master_cmi_socket", the NVM files under the root; strace watches
// the marker protocol and interrupts it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <devsim/testing.h>
#include <nvmheader/nvm_file_header.h>

#include "sim_cp.h"

namespace {

using namespace std::chrono_literals;
using devsim::testing::Launcher;
using Clock = std::chrono::steady_clock;

const uint32_t kOk = 0x10000, kError = 0x10002, kCloseError = 0x10019;
constexpr int kPatienceMs = 60000;  // for a loaded machine

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at + i < s.size(); ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
uint16_t get16(const std::string &s, size_t at) { return static_cast<uint16_t>(get32(s, at) & 0xFFFF); }
std::string field(const std::string &text, size_t size) {
    std::string f = text;
    f.resize(size, '\0');
    return f;
}

// NvmRequest records.
std::string openReq(const std::string &name, const std::string &mode) {
    return std::string(1, '\1') + std::string(3, '\0') + field(name, 66) + mode + std::string(1, '\0');
}
std::string closeReq(uint32_t h) { return std::string(1, '\2') + std::string(3, '\0') + le32(h); }
std::string seekReq(uint32_t h, int32_t off, uint32_t origin) {
    return std::string(1, '\3') + std::string(3, '\0') + le32(h) + le32(static_cast<uint32_t>(off)) + le32(origin);
}
std::string findFirstReq(const std::string &pattern) { return std::string(1, '\4') + std::string(3, '\0') + field(pattern, 88); }
std::string findNextReq(uint32_t h) { return std::string(1, '\5') + std::string(87, '\0') + le32(h); }
std::string writeReq(uint32_t h, uint32_t count, uint32_t size, const std::string &data) {
    return std::string(1, '\6') + std::string(3, '\0') + le32(h) + le32(count) + le32(size) + data;
}
std::string readReq(uint32_t size, uint32_t h, uint32_t count) {
    return std::string(1, '\7') + std::string(3, '\0') + le32(size) + le32(h) + le32(count);
}
std::string removeReq(const std::string &name) { return std::string(1, '\x08') + std::string(3, '\0') + name + '\0'; }
std::string words(std::initializer_list<uint32_t> w) {
    std::string s;
    for (uint32_t v : w) s += le32(v);
    return s;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
void spit(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

// The diag master's side: takes the registration, sends commands, collects
// reports.
class FakeMaster {
public:
    explicit FakeMaster(const std::string &root) : root_(root) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/master_cmi_socket", root.c_str());
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        chmod(a.sun_path, 0666);
    }
    ~FakeMaster() { close(fd_); }
    struct Report {
        uint16_t first, second;
        std::string payload;
    };
    bool registered(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            std::string d;
            if (receive(&d, 100) && d.size() == 44 && d[4] == 9) return true;
        }
        return false;
    }
    void command(uint32_t id, const std::string &payload) {
        std::string p = le32(static_cast<uint32_t>(16 + payload.size())) + std::string{'\x81', 0, 0, 0} + le32(id) +
                        le32(0) + payload;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/client_nvm", root_.c_str());
        sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // Reports until count arrived or nothing came for quietMs.
    std::vector<Report> reports(size_t count, int quietMs = kPatienceMs) {
        std::vector<Report> out;
        std::string d;
        while (out.size() < count && receive(&d, quietMs)) {
            if (d.size() < 16) continue;
            out.push_back({get16(d, 8), get16(d, 10), d.substr(16)});
        }
        return out;
    }
    // Sends a command and returns its reports (up to count).
    std::vector<Report> ask(uint32_t id, const std::string &payload, size_t count = 1) {
        command(id, payload);
        return reports(count);
    }

private:
    bool receive(std::string *d, int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return false;
        d->assign(buf, static_cast<size_t>(n));
        return true;
    }
    std::string root_;
    int fd_ = -1;
};

class Nvm : public ::testing::Test {
protected:
    void SetUp() override {
        root_.enter();
        for (const char *d : {"/nvm", "/dev", "/tmp", "/bin"}) {
            mkdir((root_.root() + d).c_str(), 0777);
            chmod((root_.root() + d).c_str(), 0777);
        }
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        master_ = std::make_unique<FakeMaster>(root_.root());
    }
    void TearDown() override {
        stopDaemon();
        master_.reset();
        cp_.reset();
    }
    std::string nvm(const std::string &name) const { return root_.root() + "/nvm/" + name; }
    // nvm started with extra options, optionally under strace with options.
    bool start(std::vector<std::string> extra = {}, std::vector<std::string> strace = {}) {
        std::vector<std::string> args = {"-L", "7", "-f", "/nvm.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string program = NVM_PATH;
        if (!strace.empty()) {
            std::vector<std::string> s = {"-f", "-qq", "-o", root_.root() + "/strace.log"};
            s.insert(s.end(), strace.begin(), strace.end());
            s.push_back(NVM_PATH);
            s.insert(s.end(), args.begin(), args.end());
            args = s;
            program = "/usr/bin/strace";
        }
        if (!root_.start(program, args, {{"NVM_ROOT_DIR", "/nvm"}})) return false;
        return cp_->connected(kPatienceMs) && cp_->waitFor([](const auto &s) { return !s.empty(); }, kPatienceMs);
    }
    void stopDaemon() {
        if (root_.pid() <= 0) return;
        // Under strace the daemon is strace's child: it goes first.
        const std::string children = slurp("/proc/" + std::to_string(root_.pid()) + "/task/" +
                                           std::to_string(root_.pid()) + "/children");
        std::istringstream in(children);
        pid_t child;
        while (in >> child) ::kill(child, SIGKILL);
        root_.stop(9, kPatienceMs);
    }
    // The daemon gone, then a fresh CP and daemon.
    bool restart(std::vector<std::string> extra = {}) {
        stopDaemon();
        cp_.reset();
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        return start(extra);
    }
    std::string log() const { return slurp(root_.root() + "/nvm.log"); }
    int logCount(const std::string &text) const {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    bool waitLog(const std::string &text, int times = 1, int timeoutMs = kPatienceMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (logCount(text) < times) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // One request from the CP and nvm's response ("" after the time-out).
    std::string request(const std::string &record, int timeoutMs = kPatienceMs) {
        return cp_->request(record, timeoutMs);
    }
    // Every response to what the CP sent before is in: nvm answers in
    // order, and a scan for a name only this call makes answers with it.
    void barrier() {
        static int round = 0;
        const std::string name = "barrier" + std::to_string(++round) + ".mark";
        spit(nvm(name), "");
        const size_t before = cp_->sent().size();
        ASSERT_TRUE(cp_->sendMessage(3, findFirstReq(name)));
        ASSERT_TRUE(cp_->waitFor(
            [&](const std::vector<SimCp::Sent> &sent) {
                for (size_t i = before; i < sent.size(); ++i)
                    if (sent[i].type == 4 && sent[i].payload.find(name) != std::string::npos) return true;
                return false;
            },
            kPatienceMs));
        unlink(nvm(name).c_str());
    }
    uint32_t openFile(const std::string &name, const std::string &mode) {
        const std::string r = request(openReq(name, mode));
        EXPECT_EQ(r.size(), 12u);
        EXPECT_EQ(get32(r, 0), 1u);
        EXPECT_EQ(get32(r, 4), kOk) << name << " " << mode;
        return get32(r, 8);
    }
    Launcher root_;
    std::unique_ptr<SimCp> cp_;
    std::unique_ptr<FakeMaster> master_;
};

TEST_F(Nvm, RequestsAnsweredByteForByte) {
    spit(root_.root() + "/nvm.log", "");
    chmod((root_.root() + "/nvm.log").c_str(), 0666);  // an older, open log
    ASSERT_TRUE(start({"-S"}));
    // The -f log is 0640 whatever the creation mask (nvm clears it).
    struct stat logStat;
    ASSERT_EQ(stat((root_.root() + "/nvm.log").c_str(), &logStat), 0);
    EXPECT_EQ(logStat.st_mode & 0777, 0640u);
    unlink((root_.root() + "/nvm.log").c_str());
    ASSERT_TRUE(restart({"-S"}));
    ASSERT_EQ(stat((root_.root() + "/nvm.log").c_str(), &logStat), 0);
    EXPECT_EQ(logStat.st_mode & 0777, 0640u);
    if (geteuid() == 0) {
        // Outside production mode nvm runs as 1000 with its own capabilities.
        const std::string status = slurp("/proc/" + std::to_string(root_.pid()) + "/status");
        EXPECT_NE(status.find("Uid:\t1000\t1000"), std::string::npos) << status;
        EXPECT_NE(status.find("CapEff:\t0000000002c0300e"), std::string::npos) << status;
    }
    const uint32_t h = openFile("cal.bin", "wb");
    const std::string data = pattern(1004, 1);
    EXPECT_EQ(request(writeReq(h, 4, 251, data)), words({6, kOk, 4}));
    // 1005 bytes, and a product that wraps a 32-bit word, are refused.
    EXPECT_EQ(request(writeReq(h, 5, 201, data + "x")), words({6, kError, 0}));
    EXPECT_EQ(request(writeReq(h, 2, 0x80000000u, data)), words({6, kError, 0}));
    EXPECT_EQ(request(writeReq(h, 0xFFFF, 0xFFFF8000u, data)), words({6, kError, 0}));
    // A count past the data the message carries.
    EXPECT_EQ(request(writeReq(h, 10, 1, "abc")), words({6, kError, 0}));
    EXPECT_EQ(request(seekReq(h, 0, 0)), words({3, kOk}));
    EXPECT_EQ(request(closeReq(h)), words({2, kOk}));
    EXPECT_EQ(slurp(nvm("cal.bin")), data);
    EXPECT_FALSE(exists(nvm("cal.bin.tmp")));

    const uint32_t r = openFile("/nvm/sub/../cal.bin", "rb");
    EXPECT_EQ(request(seekReq(r, 4, 0)), words({3, kOk}));
    // 2 items of 100 bytes: the byte count is what was read.
    std::string want = words({7, 200, kOk, 2}) + data.substr(4, 200);
    want.resize(1020, '\0');
    EXPECT_EQ(request(readReq(100, r, 2)), want);
    // Short read at the end: the 8 items of 100 that remain.
    want = words({7, 800, kOk, 8}) + data.substr(204, 800);
    want.resize(1020, '\0');
    EXPECT_EQ(request(readReq(100, r, 10)), want);
    want = words({7, 0, kError, 0});
    want.resize(1020, '\0');
    EXPECT_EQ(request(readReq(1005, r, 1)), want);
    EXPECT_EQ(request(readReq(0x10000, r, 0x10000)), want);
    EXPECT_EQ(request(seekReq(r, 0, 7)), words({3, kError}));
    EXPECT_EQ(request(closeReq(r)), words({2, kOk}));
    EXPECT_EQ(request(closeReq(r)), words({2, kError}));

    // Op codes 0 and 10 execute nothing.
    EXPECT_EQ(request(std::string(1, '\0') + std::string(15, '\0')), words({0, kError}));
    EXPECT_EQ(request(std::string(1, '\x0a') + std::string(15, '\0')), words({10, kError}));
    EXPECT_TRUE(waitLog("Unknown OP CODE=0"));
    EXPECT_TRUE(waitLog("Unknown OP CODE=10"));

    // Names that leave the root are refused.
    spit(root_.root() + "/outside", "keep");
    for (const char *name : {"/outside", "../outside", "a/../../outside", "/nvmx/a", "/tmp/../nvm/../outside"}) {
        EXPECT_EQ(request(openReq(name, "w")), words({1, kError, 0xFFFFFFFFu})) << name;
        EXPECT_EQ(request(removeReq(name)), words({8, kError})) << name;
    }
    EXPECT_EQ(slurp(root_.root() + "/outside"), "keep");
    EXPECT_EQ(request(removeReq("/nvm/cal.bin")), words({8, kOk}));
    EXPECT_FALSE(exists(nvm("cal.bin")));

    // The clock: local time, month 0-11, years since 1900.
    const std::string rtc = request(std::string(1, '\x09') + std::string(3, '\0'));
    ASSERT_EQ(rtc.size(), 16u);
    EXPECT_EQ(get32(rtc, 0), 9u);
    EXPECT_EQ(get32(rtc, 4), kOk);
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    EXPECT_EQ(static_cast<uint8_t>(rtc[12]), tm.tm_mon);
    EXPECT_EQ(get16(rtc, 14), tm.tm_year);
    EXPECT_EQ(rtc[13], 0);
}

TEST_F(Nvm, FindFirstNextAndScanHandles) {
    mkdir(nvm("logs").c_str(), 0777);
    mkdir(nvm("logs/dir.bin").c_str(), 0777);
    spit(nvm("logs/a.bin"), "12345");
    spit(nvm("logs/c.txt"), "x");
    // 2021-03-04 05:06:07 UTC
    const timeval when[2] = {{1614834367, 0}, {1614834367, 0}};
    utimes(nvm("logs/a.bin").c_str(), when);
    utimes(nvm("logs/dir.bin").c_str(), when);
    ASSERT_TRUE(start());
    std::map<std::string, std::string> seen;
    std::string r = request(findFirstReq("logs/*.bin"));
    ASSERT_EQ(r.size(), 100u);
    EXPECT_EQ(get32(r, 0), 4u);
    EXPECT_EQ(get32(r, 96), kOk);
    const uint32_t scan = get32(r, 88);
    EXPECT_NE(scan, 0xFFFFFFFFu);
    EXPECT_EQ(get32(r, 92), 0u);
    seen[r.substr(4, r.find('\0', 4) - 4)] = r;
    r = request(findNextReq(scan));
    ASSERT_EQ(r.size(), 100u);
    EXPECT_EQ(get32(r, 0), 5u);
    EXPECT_EQ(get32(r, 88), scan);
    EXPECT_EQ(get32(r, 96), kOk);
    seen[r.substr(4, r.find('\0', 4) - 4)] = r;
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen.count("a.bin") && seen.count("dir.bin"));
    for (const auto &[name, rec] : seen) {
        EXPECT_EQ(get32(rec, 4 + 68), 5u * 4096 + 6 * 64 + 7) << name;
        EXPECT_EQ(get32(rec, 4 + 72), 4u * 65536 + 3 * 4096 + 2021) << name;
    }
    EXPECT_EQ(get32(seen["a.bin"], 4 + 76), 5u);
    // After the last match: an error and a zeroed record.
    r = request(findNextReq(scan));
    EXPECT_EQ(r, std::string(1, '\5') + std::string(3, '\0') + std::string(84, '\0') + le32(scan) + le32(0) +
                     le32(kError));
    // A scan handle is never a file handle.
    EXPECT_EQ(request(closeReq(scan)), words({2, kError}));
    std::string want = words({7, 0, kError, 0});
    want.resize(1020, '\0');
    EXPECT_EQ(request(readReq(1, scan, 1)), want);
    EXPECT_EQ(request(seekReq(scan, 0, 0)), words({3, kError}));
    EXPECT_EQ(request(writeReq(scan, 1, 1, "x")), words({6, kError, 0}));
    // A file handle is never a scan handle.
    const uint32_t f = openFile("logs/c.txt", "r");
    EXPECT_EQ(get32(request(findNextReq(f)), 96), kError);
    // FIND_FIRST closes the current scan first.
    r = request(findFirstReq("logs/*.txt"));
    EXPECT_EQ(get32(r, 96), kOk);
    EXPECT_TRUE(waitLog("FileFindClose [logs/*.bin]"));
    r = request(findFirstReq("logs/*.none"));
    EXPECT_EQ(get32(r, 88), 0xFFFFFFFFu);
    EXPECT_EQ(get32(r, 96), kError);
    EXPECT_EQ(get32(request(findFirstReq("../*")), 96), kError);
}

// The handshake's pace is timed in nvm_handshake_tests on the test clock;
// here the daemon's link-down closes the CP's files and a link-up starts
// the handshake again.
TEST_F(Nvm, LinkDownAndUp) {
    cp_->setConfirmHandshake(false);
    ASSERT_TRUE(start());
    spit(nvm("keep.bin"), "old");
    const uint32_t w = openFile("w.bin", "wb");
    EXPECT_EQ(request(writeReq(w, 1, 3, "new")), words({6, kOk, 1}));
    const uint32_t r = openFile("keep.bin", "r");
    const uint32_t scan = get32(request(findFirstReq("*.bin")), 88);
    cp_->linkDown();
    ASSERT_TRUE(waitLog("FileCloseAll: closed 1 dirs, 2 files"));
    EXPECT_FALSE(exists(nvm("w.bin")));
    EXPECT_EQ(slurp(nvm("keep.bin")), "old");
    EXPECT_EQ(get32(request(findNextReq(scan)), 96), kError);
    EXPECT_EQ(request(closeReq(r)), words({2, kError}));
    // A second link-down changes nothing.
    cp_->linkDown();
    ASSERT_TRUE(waitLog("received CplinkLinkdownProcId!", 2));
    EXPECT_EQ(logCount("FileCloseAll"), 1);
    const int before = cp_->count(1);
    // Up: the handshake starts again and repeats until answered.
    cp_->linkUp();
    ASSERT_TRUE(cp_->waitFor(
        [&](const std::vector<SimCp::Sent> &sent) {
            int n = 0;
            for (const auto &m : sent) n += m.type == 1;
            return n >= before + 2;
        },
        kPatienceMs));
    // A second link-up changes nothing: one handshake thread.
    cp_->linkUp();
    ASSERT_TRUE(waitLog("received CplinkLinkupProcId!", 2));
    EXPECT_EQ(logCount("start handshake"), 2);
    cp_->setConfirmHandshake(true);
    ASSERT_TRUE(waitLog("handshake done!"));
    EXPECT_EQ(logCount("start handshake"), 2);
    EXPECT_EQ(request(closeReq(w)), words({2, kError}));  // still serving
}

// The strace log's lines for the marker protocol.
struct Trace {
    std::vector<std::string> lines;
    int find(const std::string &text, int from = 0) const {
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return -1;
    }
    // The result of the call on line i ("... = N").
    std::string result(int i) const {
        const size_t at = lines[i].rfind("= ");
        return at == std::string::npos ? std::string() : lines[i].substr(at + 2, lines[i].find(' ', at + 2) - at - 2);
    }
};
// Calls that other threads interrupted ("<unfinished ...>") are joined
// with their "<... resumed>" ends, so each call is one line in call order.
Trace readTrace(const std::string &path) {
    Trace t;
    std::istringstream in(slurp(path));
    std::string l;
    std::map<std::string, size_t> open;  // pid -> line waiting for its end
    const std::string unfinished = " <unfinished ...>";
    while (std::getline(in, l)) {
        const std::string pid = l.substr(0, l.find(' '));
        const size_t resumed = l.find("<... ");
        if (resumed != std::string::npos && open.count(pid)) {
            const size_t end = l.find("resumed>", resumed);
            std::string &start = t.lines[open[pid]];
            start = start.substr(0, start.size() - unfinished.size()) +
                    (end == std::string::npos ? "" : l.substr(end + 8));
            open.erase(pid);
            continue;
        }
        if (l.size() > unfinished.size() && l.compare(l.size() - unfinished.size(), unfinished.size(), unfinished) == 0)
            open[pid] = t.lines.size();
        t.lines.push_back(l);
    }
    return t;
}

TEST_F(Nvm, StraceShowsMarkerBeforeDataAndSyncBeforeUnlink) {
#ifdef NVM_CROSS
    GTEST_SKIP() << "strace of the emulator";
#endif
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "-S" : "async");
        spit(nvm("audio_voice_calibration_ap.nvm"), "x");
        std::vector<std::string> extra;
        if (synchronous) extra.push_back("-S");
        stopDaemon();
        cp_.reset();
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        spit(nvm("cal.bin"), "old");
        ASSERT_TRUE(start(extra, {"-e", "trace=openat,fsync,unlink,rename"}));
        const uint32_t h = openFile("cal.bin", "wb");
        EXPECT_EQ(request(writeReq(h, 1, 4, "data")), words({6, kOk, 1}));
        EXPECT_EQ(slurp(nvm("cal.bin")), "old");  // untouched until the close
        // Answered only once the file is stored and the marker gone.
        EXPECT_EQ(request(closeReq(h)), words({2, kOk}));
        EXPECT_FALSE(exists(nvm("cal.bin.tmp")));
        EXPECT_EQ(slurp(nvm("cal.bin")), "data");
        // The directory's fsync (from the sync thread without -S) is in.
        const auto dirSynced = [](const Trace &t) {
            const int unlink = t.find(R"(unlink("cal.bin.tmp"))");
            const int dir = unlink < 0 ? -1 : t.find(R"(openat(AT_FDCWD, ".", O_RDONLY|O_CLOEXEC|O_DIRECTORY))", unlink);
            return dir >= 0 && t.find("fsync(" + t.result(dir) + ")", dir) > dir;
        };
        const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!dirSynced(readTrace(root_.root() + "/strace.log")) && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        const Trace t = readTrace(root_.root() + "/strace.log");
        const int marker = t.find(R"(openat(AT_FDCWD, "cal.bin.tmp", O_WRONLY|O_CREAT)");
        const int file = t.find(R"(openat(AT_FDCWD, "cal.bin.tmp.new", O_RDWR|O_CREAT|O_TRUNC)");
        ASSERT_GE(marker, 0) << slurp(root_.root() + "/strace.log");
        ASSERT_GT(file, marker);
        EXPECT_EQ(t.find(R"(openat(AT_FDCWD, "cal.bin", O_WRONLY)"), -1);  // never written in place
        const int fsync = t.find("fsync(" + t.result(file) + ")", file);
        const int rename = t.find(R"(rename("cal.bin.tmp.new", "cal.bin"))", file);
        const int unlink = t.find(R"(unlink("cal.bin.tmp"))", file);
        ASSERT_GT(fsync, file);
        ASSERT_GT(rename, fsync);
        ASSERT_GT(unlink, rename);
        // The directory: in the close with -S, from the sync thread without.
        const int dir = t.find(R"(openat(AT_FDCWD, ".", O_RDONLY|O_CLOEXEC|O_DIRECTORY))", unlink);
        ASSERT_GT(dir, unlink);
        EXPECT_GT(t.find("fsync(" + t.result(dir) + ")", dir), dir);
        ::unlink(nvm("cal.bin").c_str());
    }
}

TEST_F(Nvm, StartupDropsWhatAMarkerLeft) {
    for (const char *f : {"a.nv", "a.nv.tmp", "a.nv.tmp.new", ".tmp", "b.tmpx", "b"}) spit(nvm(f), "x");
    mkdir(nvm("sub").c_str(), 0777);
    spit(nvm("sub/c.nv"), "x");
    spit(nvm("sub/c.nv.tmp"), "");
    ASSERT_TRUE(start());
    EXPECT_EQ(slurp(nvm("a.nv")), "x");
    EXPECT_FALSE(exists(nvm("a.nv.tmp")));
    EXPECT_FALSE(exists(nvm("a.nv.tmp.new")));
    for (const char *f : {".tmp", "b.tmpx", "b", "sub/c.nv", "sub/c.nv.tmp"}) EXPECT_TRUE(exists(nvm(f))) << f;
}

// A write interrupted at a chosen point, then a restart: the file is the
// old one or the whole new one, never a torn one nor none.
TEST_F(Nvm, InterruptedWritesNeverLeaveTornFiles) {
#ifdef NVM_CROSS
    GTEST_SKIP() << "strace of the emulator";
#endif
    const std::string old = pattern(3000, 7), fresh = pattern(1004, 8);
    struct Case {
        const char *name;
        std::vector<std::string> strace;  // injection, or none: kill -9 by the test
        int killAfter;                    // requests done before the kill (no injection)
        bool synchronous;
        uint32_t closeStatus;  // when the close is answered
        const char *expect;    // "gone", "new" or "old"
    } cases[] = {
        {"after open", {}, 1, true, 0, "old"},
        {"after write", {}, 2, true, 0, "old"},
        {"after close", {}, 3, true, kOk, "new"},
        {"fsync fails", {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}, 3, true, kCloseError, "old"},
        {"killed in fsync", {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGKILL"}, 3, true, 0, "old"},
        {"killed at the rename", {"-e", "trace=rename", "-e", "inject=rename:signal=SIGKILL"}, 3, true, 0, "old"},
        {"killed at the marker's unlink",
         {"-P", "cal.bin.tmp", "-e", "trace=unlink", "-e", "inject=unlink:signal=SIGKILL"}, 3, true, 0, "new"},
        {"async killed in fsync", {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGKILL"}, 3, false, 0, "old"},
        {"async after close", {}, 3, false, kOk, "new"},
        {"r+ stopped after open", {}, 1, true, 0, "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.strace.empty() && access("/usr/bin/strace", X_OK) != 0) continue;
        stopDaemon();
        spit(nvm("audio_voice_calibration_ap.nvm"), "x");
        spit(nvm("cal.bin"), old);
        unlink(nvm("cal.bin.tmp").c_str());
        cp_.reset();
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        std::vector<std::string> extra;
        if (c.synchronous) extra.push_back("-S");
        ASSERT_TRUE(start(extra, c.strace));
        const bool rplus = std::string(c.name).rfind("r+", 0) == 0;
        const std::string requests[] = {openReq("cal.bin", rplus ? "r+" : "wb"), "", ""};
        std::string r = request(requests[0]);
        ASSERT_EQ(get32(r, 4), kOk);
        const uint32_t h = get32(r, 8);
        if (c.killAfter >= 2) {
            EXPECT_EQ(request(writeReq(h, 4, 251, fresh)), words({6, kOk, 4}));
        }
        if (c.killAfter >= 3) {
            r = request(closeReq(h), c.closeStatus ? kPatienceMs : 2000);
            if (c.closeStatus)
                EXPECT_EQ(r, words({2, c.closeStatus}));
            else
                EXPECT_EQ(r, "");  // killed before the answer
        }
        if (c.closeStatus == kOk) {
            EXPECT_FALSE(exists(nvm("cal.bin.tmp")));
        }
        if (std::string(c.name).find("killed") != std::string::npos) {
            EXPECT_GE(root_.wait(kPatienceMs), 0);
        }
        ASSERT_TRUE(restart());  // kill -9 of what still runs, then start-up
        EXPECT_FALSE(exists(nvm("cal.bin.tmp")));
        EXPECT_FALSE(exists(nvm("cal.bin.tmp.new")));
        const std::string now = slurp(nvm("cal.bin"));
        if (std::string(c.expect) == "new") {
            EXPECT_TRUE(now == fresh) << now.size() << " bytes";
        } else {
            EXPECT_TRUE(now == old) << now.size() << " bytes";
        }
    }
}

// nvm's state letter in /proc ('T' stopped, 'Z' dead and not reaped), or 0.
char processState(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// 200 kill -9 trials spread over the steps of a write (stopped by nvm's
// NVM_STOP_AT hook after each step, at the points between requests, just
// after the close's answer, and at random times), in both close modes and
// with "wb", "r+" and "ab": after each restart the file is its old or its
// new content, and every close answered OK left its new content.
TEST_F(Nvm, KillNineDuringWritesLeavesOldOrNew) {
    const char *points[] = {"marker", "temp",   "flush",    "fsync",    "rename",
                            "unmark", "opened", "written",  "answered", "random"};
    const char *modes[] = {"wb", "r+", "ab"};
    std::mt19937 rng(118);
    std::optional<std::string> old = pattern(2500, 1);
    spit(nvm("cal.bin"), *old);
    std::optional<std::string> fresh;
    bool answered = false;
    std::string lastPoint;
    std::map<std::string, int> outcomes;
    int answeredOk = 0;
    auto check = [&](int trial) {
        SCOPED_TRACE(std::to_string(trial) + " " + lastPoint);
        std::optional<std::string> now;
        if (exists(nvm("cal.bin"))) now = slurp(nvm("cal.bin"));
        const bool isOld = now == old, isNew = now == fresh;
        EXPECT_TRUE(isOld || isNew) << "torn: " << (now ? std::to_string(now->size()) + " bytes" : "none");
        if (answered) {
            EXPECT_TRUE(isNew) << "a close answered OK lost its content";
        }
        // Where nvm was stopped, the outcome is known exactly.
        static const std::set<std::string> before = {"marker", "temp", "flush", "fsync", "opened", "written"};
        static const std::set<std::string> after = {"rename", "unmark", "answered"};
        if (before.count(lastPoint)) {
            EXPECT_TRUE(isOld);
        }
        if (after.count(lastPoint)) {
            EXPECT_TRUE(isNew);
        }
        EXPECT_FALSE(exists(nvm("cal.bin.tmp")));
        EXPECT_FALSE(exists(nvm("cal.bin.tmp.new")));
        outcomes[isNew && !isOld ? "new" : "old"]++;
        old = now;
    };
    // The answer to one request, or "" once nvm is stopped or dead.
    auto ask = [&](const std::string &record) {
        const size_t before = cp_->sent().size();
        cp_->sendMessage(3, record);
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            const auto sent = cp_->sent();
            for (size_t i = before; i < sent.size(); ++i)
                if (sent[i].type == 4) return sent[i].payload;
            const char state = processState(root_.pid());
            if (state == 'T' || state == 'Z' || state == 0) return std::string();
            std::this_thread::sleep_for(1ms);
        }
        return std::string();
    };
    const int trials = 200;
    for (int trial = 0; trial <= trials; ++trial) {
        const std::string point = trial < trials ? points[trial % 10] : "";
        const bool hook = trial < trials && trial % 10 < 6;
        const bool synchronous = (trial / 10) % 2 == 1;
        cp_.reset();
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        std::map<std::string, std::string> env = {{"NVM_ROOT_DIR", "/nvm"}};
        if (hook) env["NVM_STOP_AT"] = point;
        std::vector<std::string> args = {"-L", "3"};
        if (synchronous) args.push_back("-S");
        ASSERT_TRUE(root_.start(NVM_PATH, args, env));
        ASSERT_TRUE(cp_->connected(kPatienceMs) && cp_->waitFor([](const auto &m) { return !m.empty(); }, kPatienceMs));
        if (trial > 0) check(trial - 1);  // start-up has run its scan
        if (trial == trials) break;

        std::string mode = modes[trial % 3];
        if (!old) mode = "wb";
        if (trial % 25 == 24 && mode == "wb") {  // now and then a file that did not exist
            unlink(nvm("cal.bin").c_str());
            old.reset();
        }
        const std::string data = pattern(1 + rng() % 3000, static_cast<uint32_t>(trial + 100));
        if (mode == "wb") fresh = data;
        else if (mode == "ab") fresh = *old + data;
        else fresh = data.size() >= old->size() ? data : data + old->substr(data.size());
        answered = false;
        lastPoint = point;
        std::thread killer;
        if (point == "random") {
            const int delayUs = static_cast<int>(rng() % 6000);
            const pid_t pid = root_.pid();
            killer = std::thread([pid, delayUs] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                ::kill(pid, SIGKILL);
            });
        }
        std::string r = ask(openReq("cal.bin", mode));
        bool alive = r.size() == 12 && get32(r, 4) == kOk;
        if (r.size() == 12) {
            EXPECT_EQ(get32(r, 4), kOk) << mode;
        }
        const uint32_t h = get32(r, 8);
        if (alive && point == "opened") alive = false;
        for (size_t at = 0; alive && at < data.size(); at += 1004) {
            const std::string piece = data.substr(at, 1004);
            r = ask(writeReq(h, 1, static_cast<uint32_t>(piece.size()), piece));
            alive = r == words({6, kOk, 1});
        }
        if (alive && point == "written") alive = false;
        if (alive) {
            r = ask(closeReq(h));
            answered = r == words({2, kOk});
            answeredOk += answered;
        }
        if (killer.joinable()) killer.join();
        if (hook) {
            const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (processState(root_.pid()) != 'T' && Clock::now() < end) std::this_thread::sleep_for(1ms);
            EXPECT_EQ(processState(root_.pid()), 'T') << point;
        }
        root_.stop(SIGKILL, kPatienceMs);
    }
    std::cout << "[ measured ] " << trials << " kill -9 trials: " << outcomes["old"] << " old, " << outcomes["new"]
              << " new content; " << answeredOk << " closes answered OK, all with their new content\n";
}

TEST_F(Nvm, RandomAndCutMessagesLeaveNvmServing) {
    ASSERT_TRUE(start({"-L", "3"}));
    std::mt19937 rng(11);
    const std::string outside = root_.root() + "/x";
    for (int i = 0; i < 3000; ++i) {
        std::string m;
        const int kind = static_cast<int>(rng() % 6);
        if (kind == 0) {
            m = pattern(rng() % 40, static_cast<uint32_t>(i));  // short or garbage
        } else {
            // A request with random fields, names among them, and a length that
            // may lie.
            std::string rec = pattern(1 + rng() % 1100, static_cast<uint32_t>(i));
            rec[0] = static_cast<char>(rng() % 12);
            if (rng() % 2) {
                const char *names[] = {"../x", "/x", "a/../../x", "f.bin", "d/", "*", "../*"};
                const std::string n = names[rng() % 7];
                if (rec.size() < 5 + n.size()) rec.resize(5 + n.size());
                rec.replace(4, n.size() + 1, n + '\0');
                if (rec.size() > 72) rec.replace(70, 3, rng() % 2 ? std::string("w\0", 2) : std::string("r+\0", 3));
            }
            uint32_t claimed = static_cast<uint32_t>(rec.size());
            if (kind == 1) claimed += rng() % 100;
            m = le32(2) + le32(kind == 2 ? rng() % 8 : 3) + le32(claimed) + rec;
        }
        ASSERT_TRUE(cp_->sendRaw(m));
    }
    // Every answer to the flood is in before the check.
    barrier();
    const uint32_t h = openFile("after.bin", "w");
    EXPECT_EQ(request(closeReq(h)), words({2, kOk}));
    EXPECT_EQ(::kill(root_.pid(), 0), 0);
    EXPECT_FALSE(exists(outside));
    // Nothing was written outside the NVM directory.
    std::set<std::string> top;
    if (DIR *d = opendir(root_.root().c_str())) {
        while (dirent *e = readdir(d)) top.insert(e->d_name);
        closedir(d);
    }
    for (const auto &n : top)
        EXPECT_TRUE(n == "." || n == ".." || n == "nvm" || n == "dev" || n == "tmp" || n == "bin" || n == "nvm.log" ||
                    n == "properties" || n == "ioctl.log" || n == "uevent")
            << n;
}

TEST_F(Nvm, Options) {
    struct Case {
        std::vector<std::string> args;
        bool root;
        int status;
    } cases[] = {
        {{"-h"}, true, 0},         {{"/?"}, true, 0},          {{"-U"}, true, 0},
        {{"-x"}, true, 255},       {{"-L"}, true, 255},        {{"-f", "/no/such/dir/log"}, true, 255},
        {{"-A"}, false, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::map<std::string, std::string> env;
        if (c.root) env["NVM_ROOT_DIR"] = "/nvm";
        Launcher run;
        run.enter();
        mkdir((run.root() + "/nvm").c_str(), 0777);
        ASSERT_TRUE(run.start(NVM_PATH, c.args, env));
        EXPECT_EQ(run.wait(kPatienceMs), c.status);
    }
    root_.enter();
}

// ---- Diag commands through the fake master --------------------------------

std::string nameField(const std::string &name, const std::string &second = "") {
    return field(name, 256) + second + std::string(1, '\0');
}

TEST_F(Nvm, DiagCommands) {
    spit(nvm("four.bin"), "abcd");
    ASSERT_TRUE(root_.start(NVM_PATH, {"-A", "-L", "7", "-f", "/nvm.log"}, {{"NVM_ROOT_DIR", "/nvm"}}));
    ASSERT_TRUE(master_->registered(kPatienceMs));

    // Read: 1025 bytes are refused; 10 from a 4-byte file give 34, 1, 4.
    auto reps = master_->ask(2026, nameField("four.bin", "r"));
    ASSERT_EQ(reps.size(), 1u) << log();
    EXPECT_EQ(reps[0].second, 2039);
    ASSERT_EQ(reps[0].payload.size(), 260u);
    const uint32_t h = get32(reps[0].payload, 0);
    EXPECT_EQ(reps[0].payload.substr(4, 9), std::string("four.bin\0", 9));
    reps = master_->ask(2028, le32(h) + le16(1025), 2);
    ASSERT_EQ(reps.size(), 2u);
    EXPECT_EQ(reps[0].second, 2022);
    EXPECT_EQ(get32(reps[0].payload, 0), 1024u);
    EXPECT_EQ(reps[1].second, 2040);
    EXPECT_EQ(reps[1].payload, words({1025, 1024}));
    reps = master_->ask(2028, le32(h) + le16(10), 2);
    ASSERT_EQ(reps.size(), 2u);
    EXPECT_EQ(reps[1].first, 11);
    EXPECT_EQ(reps[1].second, 2043);
    ASSERT_EQ(reps[1].payload.size(), 1030u);
    EXPECT_EQ(get16(reps[1].payload, 0), 34);
    EXPECT_EQ(get16(reps[1].payload, 2), 1);
    EXPECT_EQ(get16(reps[1].payload, 4), 4);
    EXPECT_EQ(reps[1].payload.substr(6, 5), std::string("abcd\0", 5));
    reps = master_->ask(2025, le32(h));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2034);
    reps = master_->ask(2025, le32(h));  // the real status of a second close
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2033);

    // Write: the count is checked against the payload.
    reps = master_->ask(2026, nameField("w.bin", "wb"));
    ASSERT_EQ(reps.size(), 1u);
    const uint32_t w = get32(reps[0].payload, 0);
    EXPECT_TRUE(exists(nvm("w.bin.tmp")));
    reps = master_->ask(2032, le32(w) + le16(100) + "0123456789");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2049);
    reps = master_->ask(2032, le32(w) + le16(10) + "0123456789");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2050);
    EXPECT_EQ(get32(reps[0].payload, 0), 10u);
    reps = master_->ask(2025, le32(w));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2034);
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (exists(nvm("w.bin.tmp")) && Clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(slurp(nvm("w.bin")), "0123456789");
    EXPECT_FALSE(exists(nvm("w.bin.tmp")));

    // Names outside the root are refused.
    spit(root_.root() + "/outside", "keep");
    reps = master_->ask(2026, nameField("/outside", "w"));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2038);
    reps = master_->ask(2044, nameField("../outside"));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2070);
    reps = master_->ask(2045, nameField("w.bin", "../moved"));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2045);
    EXPECT_EQ(slurp(root_.root() + "/outside"), "keep");
    reps = master_->ask(2045, nameField("w.bin", "moved.bin"));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2046);
    EXPECT_TRUE(exists(nvm("moved.bin")));

    // A 40 x 40 listing comes in two reports: 25 entries, then 15.
    mkdir(nvm("list").c_str(), 0777);
    const timeval when[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01 00:00:00 UTC
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char n[64];
        snprintf(n, sizeof n, "entry-%02d-xxxxxxxxxxxxxx.a", i);  // 25 characters
        ASSERT_EQ(strlen(n), 25u);
        spit(nvm(std::string("list/") + n), "");
        utimes(nvm(std::string("list/") + n).c_str(), when);
        names.insert(std::string(n) + "@0@71652@0@511@");
    }
    reps = master_->ask(2038, "list/*.a", 2);
    ASSERT_EQ(reps.size(), 2u);
    const int counts[2] = {25, 15}, flags[2] = {0, 1};
    std::set<std::string> listed;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(reps[k].second, 2037);
        ASSERT_EQ(reps[k].payload.size(), 1028u);
        EXPECT_EQ(get16(reps[k].payload, 1024), counts[k]);
        EXPECT_EQ(static_cast<uint8_t>(reps[k].payload[1026]), flags[k]);
        const std::string text = reps[k].payload.substr(0, reps[k].payload.find('\0'));
        EXPECT_EQ(text.size(), 40u * counts[k]);
        for (size_t at = 0; at + 40 <= text.size(); at += 40) listed.insert(text.substr(at, 40));
    }
    EXPECT_EQ(listed, names);
    reps = master_->ask(2038, "list/*.none");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2057);

    // Battery calibration.
    const std::string battery = root_.root() + "/sys/class/power_supply/battery/device";
    ASSERT_EQ(std::system(("mkdir -p " + battery).c_str()), 0);
    spit(battery + "/trim_vol", "0\n");
    auto calibration = [&](uint8_t sub, int16_t value, size_t reports) {
        return master_->ask(2016, std::string{static_cast<char>(sub), 0} + le16(static_cast<uint16_t>(value)),
                            reports);
    };
    auto last = [](const std::vector<FakeMaster::Report> &r) { return r.empty() ? 0 : r.back().second; };
    // The opening text, the sub-command text, the input text, then OK/ERROR.
    EXPECT_EQ(last(calibration(5, 3200, 4)), 2018);
    EXPECT_EQ(slurp(battery + "/trim_vol"), "3200\n");
    EXPECT_EQ(last(calibration(5, 3210, 4)), 2017);
    reps = calibration(12, 0, 8);
    ASSERT_EQ(last(reps), 2019);
    ASSERT_EQ(reps.back().payload.size(), 12u);
    EXPECT_EQ(get16(reps.back().payload, 8), 0);  // low slope: no measurements yet
    EXPECT_EQ(get16(reps.back().payload, 10), 0);
    // A missing file is reported and nvm goes on.
    unlink((battery + "/trim_vol").c_str());
    reps = calibration(6, 0, 4);
    ASSERT_EQ(reps.size(), 4u);
    EXPECT_EQ(reps[2].second, 2016);
    EXPECT_EQ(reps[2].payload, std::string("battery calibration: can't open trim vol \n") + '\0');
    EXPECT_EQ(reps[3].second, 2017);
    reps = master_->ask(2017, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2028);

    // The clock: set through the RTC node, read back as UTC into the
    // recorded system time; without an RTC the set is reported as failed.
    reps = master_->ask(2019, std::string{7, 6, 5, 4, 3, 0} + le16(2021));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2026);
    std::string rtc(36, '\0');
    devsim::testing::CtlServer rtc0("/dev/rtc0", [&](uint32_t request, std::string *bytes, int *) {
        if (request == 0x4024700a) rtc = bytes->substr(0, 36);
        if (request == 0x80247009) *bytes = rtc;
        return 0;
    });
    spit(root_.root() + "/dev/rtc0", "");
    reps = master_->ask(2019, std::string{7, 6, 5, 4, 3, 0} + le16(2021));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2027);
    EXPECT_EQ(get32(rtc, 20), 121u);  // tm_year
    EXPECT_EQ(get32(rtc, 16), 2u);    // tm_mon
    EXPECT_EQ(get32(rtc, 12), 4u);    // tm_mday
    EXPECT_EQ(get32(rtc, 8), 5u);     // tm_hour
    const std::string settime = slurp(root_.root() + "/settime.log");
    EXPECT_EQ(settime.substr(0, settime.find(' ')), "1614834367") << settime;

    // The audio defaults file: header and 20 records.
    unlink(nvm("audio_voice_calibration_ap.nvm").c_str());
    master_->command(2041, "");
    reps = master_->ask(2017, "");  // answered after 2041 is done
    const std::string audio = slurp(nvm("audio_voice_calibration_ap.nvm"));
    ASSERT_EQ(audio.size(), 264u + 41360u);
    NvmFileHeader header;
    memcpy(&header, audio.data(), sizeof header);
    EXPECT_EQ(header.StructSize, 2068u);
    EXPECT_EQ(header.NumofStructs, 20u);
    EXPECT_STREQ(header.StructName, "AudioNvm");
    EXPECT_STREQ(header.Version, "TolquinModem_0002");
    EXPECT_STREQ(header.Text232, "defaults");
    const uint32_t ids[20] = {80, 81, 82, 83, 85, 86, 88, 89, 93, 95, 160, 161, 162, 163, 165, 166, 168, 169, 173, 175};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get32(audio, 264 + 2068 * i), ids[i]) << i;
    EXPECT_EQ(audio.substr(264 + 4, 13), std::string("VOIP-Handset\0", 13));

    // Reset: "/sbin/reboot" goes through the recording stand-in.
    reps = master_->ask(2042, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 2080);
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);  // after the file systems are flushed
    while (slurp(root_.root() + "/exec.log").find("/sbin/reboot") == std::string::npos && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(slurp(root_.root() + "/exec.log").find("/sbin/reboot"), std::string::npos);
}

}  // namespace
