// diag as a program under a private root: the simulated CP on the CP diag
// port, the PC on the master of the USB pty, clients on the master socket,
// tools on the command port, uevents, sysfs files and the clock stand-in.
#include "sim_cp.h"

#include "../media/tests/cmdport_client.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>
#include <wallclock/wallclock.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using devsim::testing::Launcher;
using devsim::testing::PtyNode;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// diag's limits (master.cpp, diag_core.h): a client packet's, and the PC
// framing's quiet time.
constexpr long DIAG_PACKET_LIMIT_MS = 2000;
constexpr long DIAG_FRAME_QUIET_MS = 1000;

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
uint16_t get16(const std::string &s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// A PC command packet: length word, SAP, service, id, payload.
std::string pcCommand(uint8_t sap, uint8_t service, uint32_t id, const std::string &payload = "") {
    std::string c = le32(static_cast<uint32_t>(16 + payload.size()));
    c += static_cast<char>(sap);
    c += static_cast<char>(service);
    c += std::string(2, '\0') + le32(id) + le32(0) + payload;
    return c;
}

std::string emulatorPrefix() {
#ifdef DIAG_CLIENT_EMULATOR
    return std::string(DIAG_CLIENT_EMULATOR) + " " + DIAG_CLIENT_EMULATOR_ARGS + " ";
#else
    return "";
#endif
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(devsim::testing::rooted(path), std::ios::binary | std::ios::trunc) << text;
}

// Reads everything the PC side of the pty gets, on its own thread.
class PcReader {
public:
    explicit PcReader(int fd) : fd_(fd) { thread_ = std::thread([this] { run(); }); }
    ~PcReader() {
        stop_ = true;
        thread_.join();
    }
    void pause(bool on) { paused_ = on; }
    std::string bytes() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    size_t size() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_.clear();
    }

private:
    void run() {
        char b[65536];
        while (!stop_) {
            if (paused_) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd_, b, sizeof b);
            if (n <= 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::lock_guard<std::mutex> hold(lock_);
            bytes_.append(b, static_cast<size_t>(n));
        }
    }
    int fd_;
    std::atomic<bool> stop_{false}, paused_{false};
    std::mutex lock_;
    std::string bytes_;
    std::thread thread_;
};

struct Packets {
    std::string cp;  // CP packets, concatenated in arrival order
    int cpCount = 0, clientReports = 0, connectAnswers = 0, other = 0;
    bool aligned = true;
};

// Walks a report stream by its length words.
Packets split(const std::string &s) {
    Packets out;
    size_t at = 0;
    while (at + 16 <= s.size()) {
        const uint16_t length = get16(s, at);
        if (length < 16 || at + length > s.size()) {
            out.aligned = at + length > s.size() && length >= 16;  // a cut tail is fine
            break;
        }
        const std::string p = s.substr(at, length);
        const uint16_t source = get16(p, 4), first = get16(p, 8);
        if (source == 0 && first == 7) {
            out.cp += p;
            ++out.cpCount;
        } else if (first == 0xFFFF) {
            ++out.connectAnswers;
        } else if (first == 0x4321) {
            ++out.clientReports;
        } else {
            ++out.other;
        }
        at += length;
    }
    return out;
}

// A datagram client of the master socket, bound at root + path.
class RawClient {
public:
    RawClient(const std::string &root, const std::string &path) : master_(root + "/tmp/master_cmi_socket") {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s%s", root.c_str(), path.c_str());
        unlink(a.sun_path);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~RawClient() { close(fd_); }
    bool send(const std::string &bytes) {
        sockaddr_un m{};
        m.sun_family = AF_UNIX;
        snprintf(m.sun_path, sizeof m.sun_path, "%s", master_.c_str());
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&m), sizeof m) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    std::string master_;
    int fd_ = -1;
};

// A client report: first id 0x4321 (as the tool's), second id seq.
std::string clientReport(uint16_t seq, size_t length) {
    std::string r = le32(static_cast<uint32_t>(length));
    r += std::string("\0\x80\0\0", 4);
    r += static_cast<char>(0x21);
    r += static_cast<char>(0x43);
    r += static_cast<char>(seq);
    r += static_cast<char>(seq >> 8);
    r += le32(0);
    r.resize(length, 'p');
    return r;
}

// Files and sockets under root that anyone may write (symlinks aside).
std::vector<std::string> worldWritable(const std::string &root) {
    std::vector<std::string> out;
    std::vector<std::string> dirs = {root};
    while (!dirs.empty()) {
        const std::string d = dirs.back();
        dirs.pop_back();
        DIR *dir = opendir(d.c_str());
        if (!dir) continue;
        while (dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = d + "/" + name;
            struct stat st{};
            if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            if (st.st_mode & S_IWOTH) out.push_back(path.substr(root.size()));
            if (S_ISDIR(st.st_mode)) dirs.push_back(path);
        }
        closedir(dir);
    }
    return out;
}

// CPU time (user + system, in clock ticks) the process has used.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    return utime + stime;
}

class Diag : public ::testing::Test {
protected:
    void SetUp() override {
        root_.enter();
        for (const char *d : {"/tmp", "/data", "/data/property", "/nvm", "/NVM", "/sys", "/sys/class",
                              "/sys/class/android_usb", "/sys/class/android_usb/android0", "/sys/devices",
                              "/sys/devices/virtual", "/sys/devices/virtual/android_usb",
                              "/sys/devices/virtual/android_usb/android0"})
            sandbox_mkdir(d, 0755);
        writeFile("/data/tlqn_tel_diag.cfg", "[SystemSettings]\ndefault_media = 1\n");
        writeFile("/data/property/persist.sys.timezone", "UTC\n");
        setUsb(true, true);
        usb_ = std::make_unique<PtyNode>("/dev/ttydiag0");
        cp_ = std::make_unique<SimCp>();
        ASSERT_TRUE(usb_->ok());
    }
    void TearDown() override {
        if (HasFailure() && getenv("DIAG_TEST_LOG")) fprintf(stderr, "%s\n", log().c_str());
        root_.stop(SIGKILL);  // SIGTERM belongs to the SD medium
        reader_.reset();
    }
    void setUsb(bool configured, bool diagFunction) {
        writeFile("/sys/class/android_usb/android0/state", configured ? "CONFIGURED\n" : "DISCONNECTED\n");
        writeFile("/sys/devices/virtual/android_usb/android0/functions", diagFunction ? "tolquin_diag,adb\n" : "adb\n");
    }
    void usbEvent(const char *state) {
        devsim::testing::broadcast_uevent("change", "/devices/virtual/android_usb/android0",
                                          {{"ACTION", "change"}, {"SUBSYSTEM", "android_usb"}, {"USB_STATE", state}});
    }
    bool start(std::vector<std::string> extra = {}, std::map<std::string, std::string> props = {}) {
        if (!props.empty()) devsim::testing::seed_properties(props);
        std::vector<std::string> args = {"-L", "7", "-f", "/diag.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!root_.start(DIAG_PATH, args, {{"NVM_ROOT_DIR", "/nvm"}})) return false;
        reader_ = std::make_unique<PcReader>(usb_->master());
        return cp_->connected(30000);
    }
    std::string log() {
        std::ifstream in(root_.root() + "/diag.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int count(const std::string &text) {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    bool waitLog(const std::string &text, int timeoutMs = 30000, int times = 1) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            const std::string l = log();
            int n = 0;
            for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
            if (n >= times) return true;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return false;
    }
    bool waitState(uint32_t state, int timeoutMs = 30000) {
        return cp_->waitFor(
            [&](const std::vector<SimCp::Sent> &s) {
                for (const auto &m : s)
                    if (m.type == 3 && get32(m.payload, 0) == state) return true;
                return false;
            },
            timeoutMs);
    }
    bool waitBytes(size_t n, int timeoutMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (reader_->size() < n) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // A command-port exchange: every command's reply, or what came in 30 s.
    std::string socat(const std::string &printfText) {
        return cmdport_test::commands(root_.root() + "/tmp/DIAG_CMD_SOCKET", printfText);
    }
    void pc(const std::string &bytes) { ASSERT_TRUE(usb_->write(bytes)); }
    // The PC tool's connect, said again each second until answered: the
    // port is flushed when diag opens it, which follows its "connected" line.
    bool connectPc(int timeoutMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (!usb_->write(pcCommand(0x80, 0, 0))) return false;
            for (const auto next = Clock::now() + 1s; Clock::now() < next; std::this_thread::sleep_for(10ms))
                if (split(reader_->bytes()).connectAnswers >= 1) return true;
        }
        return false;
    }
    Launcher root_;
    std::unique_ptr<PtyNode> usb_;
    std::unique_ptr<SimCp> cp_;
    std::unique_ptr<PcReader> reader_;
};

TEST_F(Diag, RelaysCutCpPacketsWithClientReportsAndTracesUninterleaved) {
    ASSERT_TRUE(start());
    // Handshake with the build's identifier, then state 4: USB is
    // established from the start (the diag function is configured).
    ASSERT_TRUE(cp_->waitFor([](const std::vector<SimCp::Sent> &s) { return !s.empty(); }, 30000));
    EXPECT_EQ(cp_->sent()[0].type, 1u);
    EXPECT_EQ(cp_->sent()[0].payload.size(), 4u);
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));
    ASSERT_TRUE(waitLog("Time indication"));

    const std::string client = emulatorPrefix() + DIAG_CLIENT_PATH + " --first 3024 --last 3031 > " +
                               root_.root() + "/client.out 2>&1";
    FILE *tool = popen(client.c_str(), "w");
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(waitLog("CMM register message"));

    const std::string stream = SimCp::packets(0, 3000, 1);
    // The CP at a high rate (about 3 MB/s): a client whose
    // datagrams wait behind a full pty for more than a few ms loses them.
    std::thread cpThread([&] { if (!getenv("NOCP")) cp_->stream(stream, 2, 4088, 300); });
    const int reports = 300, connects = 20;
    for (int i = 0; i < reports; ++i) {
        fprintf(tool, "binary 0x4321 %d %08x%s\n", i, i, std::string(2 * (i % 200), 'a').c_str());
        // A report every 2 ms, beside the CP's stream: the library waits
        // (bounded) for room in the master's queue, so none may be lost.
        fflush(tool);
        std::this_thread::sleep_for(2ms);
        if (i % (reports / connects) == 0) pc(pcCommand(0x80, 0, 0));
    }
    fflush(tool);
    cpThread.join();
    // SAP 0x81 id 3025 reaches the client registered for 3024..3031.
    pc(pcCommand(0x81, 0, 3025, "\x01\x02"));
    ASSERT_TRUE(waitLog("transfer to"));
    const auto end = Clock::now() + 120s;
    Packets got;
    do {
        std::this_thread::sleep_for(50ms);
        got = split(reader_->bytes());
    } while ((got.cpCount < 3000 || got.clientReports < reports || got.connectAnswers < connects) &&
             Clock::now() < end);
    fputs("quit\n", tool);
    pclose(tool);
    EXPECT_TRUE(got.aligned);
    EXPECT_EQ(got.cpCount, 3000);
    EXPECT_TRUE(got.cp == stream) << "CP packets differ from the sent sequence";
    // Every client report exactly once.
    EXPECT_EQ(got.clientReports, reports);
    if (got.clientReports != reports) {
        std::vector<int> seen(reports);
        const std::string all = reader_->bytes();
        for (size_t at = 0; at + 16 <= all.size() && get16(all, at) >= 16; at += get16(all, at))
            if (get16(all, at + 8) == 0x4321 && get16(all, at + 10) < reports) ++seen[get16(all, at + 10)];
        for (int i = 0; i < reports; ++i)
            if (seen[i] != 1) ADD_FAILURE() << "report " << i << " seen " << seen[i];
        if (getenv("DIAG_TEST_LOG")) system(("cat " + root_.root() + "/client.out").c_str());
    }
    EXPECT_EQ(got.connectAnswers, connects);
    EXPECT_EQ(got.other, 0);
    std::ifstream out(root_.root() + "/client.out");
    std::stringstream text;
    text << out.rdbuf();
    EXPECT_NE(text.str().find("cmd 3025 0102"), std::string::npos) << text.str();
}

TEST_F(Diag, MachineRetriesGivesUpAndFollowsLinkAndUsb) {
    setUsb(false, false);
    cp_->setConfirmHandshake(false);
    ASSERT_TRUE(start());
    // Handshake requests every 2 s while unanswered.
    ASSERT_TRUE(cp_->waitFor([](const std::vector<SimCp::Sent> &s) { return s.size() >= 3; }, 30000));
    auto s = cp_->sent();
    // The period is voss's timer (its own tests); here only that a retry
    // never comes early, which a loaded host cannot make wrong.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(s[i].type, 1u);
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(s[i].at - s[i - 1].at).count();
        EXPECT_GE(gap, 1500);
    }
    // Confirmed: USB started but not connected calls for state 2; the CP
    // ignores it: three requests a second apart, then the machine gives up.
    cp_->setConfirmStates(false);
    cp_->setConfirmHandshake(true);
    ASSERT_TRUE(cp_->waitFor([](const std::vector<SimCp::Sent> &v) {
        int n = 0;
        for (const auto &m : v) n += m.type == 3;
        return n >= 3;
    }, 30000));
    std::this_thread::sleep_for(2500ms);
    s = cp_->sent();
    std::vector<SimCp::Sent> requests;
    for (const auto &m : s)
        if (m.type == 3) requests.push_back(m);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &r : requests) EXPECT_EQ(get32(r.payload, 0), 2u);
    for (int i = 1; i < 3; ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].at - requests[i - 1].at).count();
        EXPECT_GE(gap, 700);
    }
    cp_->sendMessage(4, le32(2));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: unexpected confirm received: 2"));

    // The cable: CONFIGURED without the diag function changes nothing.
    cp_->setConfirmStates(true);
    setUsb(true, false);
    usbEvent("CONFIGURED");
    std::this_thread::sleep_for(300ms);
    cp_->stream(SimCp::packets(0, 5, 3), 4);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader_->size(), 0u);
    // With it: "USB Added", the port opens, but data waits for the PC tool.
    setUsb(true, true);
    usbEvent("CONFIGURED");
    ASSERT_TRUE(waitLog("++++ Diag USB connected", 30000, 1));
    std::this_thread::sleep_for(300ms);
    cp_->stream(SimCp::packets(5, 5, 5), 6);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader_->size(), 0u);
    ASSERT_TRUE(connectPc());  // the PC tool connects: established, state 4
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitBytes(16));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));

    // Link down inside a packet: the lock is released and the rest dropped;
    // a client report gets through, and link up handshakes again.
    reader_->clear();
    const std::string one = SimCp::packets(100, 1, 7, 200);
    cp_->sendMessage(0, one.substr(0, one.size() / 2));
    std::this_thread::sleep_for(100ms);
    const int handshakes = cp_->count(1);
    cp_->linkDown();
    ASSERT_TRUE(waitLog("already in INSIDE_PACKET, Dispose"));
    pc(pcCommand(0x80, 0, 0));
    const std::string next = SimCp::packets(200, 1, 8);
    cp_->stream(next, 9);
    const auto until = Clock::now() + 30s;
    for (;;) {  // the CP packets and the connect answer come from two threads
        const Packets p = split(reader_->bytes().substr(one.size() / 2));
        if ((p.cp == next && p.connectAnswers >= 1) || Clock::now() >= until)
            break;
        std::this_thread::sleep_for(20ms);
    }
    const Packets afterDown = split(reader_->bytes().substr(one.size() / 2));
    EXPECT_TRUE(afterDown.cp == next);
    EXPECT_EQ(afterDown.connectAnswers, 1);
    cp_->linkUp();
    ASSERT_TRUE(cp_->waitFor([&](const std::vector<SimCp::Sent> &v) {
        int n = 0;
        for (const auto &m : v) n += m.type == 1;
        return n > handshakes;
    }, 30000));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received", 30000, 2));

    // The cable goes: "USB Removed", the port closes, the CP is asked for 2.
    auto stateTwos = [&] {
        int n = 0;
        for (const auto &m : cp_->sent()) n += m.type == 3 && get32(m.payload, 0) == 2;
        return n;
    };
    const int twos = stateTwos();
    setUsb(false, false);
    usbEvent("DISCONNECTED");
    ASSERT_TRUE(cp_->waitFor([&](const std::vector<SimCp::Sent> &) { return false; }, 500) || true);
    const auto until2 = Clock::now() + 30s;
    while (stateTwos() == twos && Clock::now() < until2) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stateTwos(), twos + 1);
    reader_->clear();
    cp_->stream(SimCp::packets(300, 3, 10), 11);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader_->size(), 0u);
}

TEST_F(Diag, UnreadPtyBreaksTheLinkWithinTheBound) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitLog("state 4 received"));
    reader_->pause(true);
    // Fill the pty until writes time out; the CP thread must keep serving.
    const std::string big = SimCp::packets(0, 4000, 11, 1000);
    std::thread cpThread([&] { cp_->stream(big, 12); });
    ASSERT_TRUE(waitLog("Peer connection is lost, stop output", 90000));
    cpThread.join();
    const std::string l = log();
    size_t timeouts = 0;
    // A write that timed out without progress (a partial one returns its count).
    const std::string stalled = "EAGAIN Timout Break!";
    for (size_t at = l.find(stalled); at != std::string::npos; at = l.find(stalled, at + 1)) {
        const std::string next = l.substr(at + stalled.size(), 40);
        if (next.rfind("Send data to media 1 : USB -11", 0) == 0 || next.rfind("Peer connection is lost", 0) == 0)
            ++timeouts;
    }
    // The tty may drain a little between stalls (a success resets the count).
    EXPECT_GE(timeouts, 5u) << "five time-outs in a row break the link";
    size_t lostAt = l.find("Peer connection is lost");
    EXPECT_EQ(l.find("Peer connection is lost", lostAt + 1), std::string::npos) << "broken once";
    // "USB Connected": the CP is served, nothing more goes to the pty.
    cp_->sendMessage(6, le32(0));
    ASSERT_TRUE(cp_->waitFor([](const std::vector<SimCp::Sent> &v) {
        for (const auto &m : v)
            if (m.type == 7) return true;
        return false;
    }, 30000));
    reader_->pause(false);
    std::this_thread::sleep_for(500ms);
    reader_->clear();
    cp_->stream(SimCp::packets(9000, 3, 13), 14);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader_->size(), 0u);
    // The PC tool connects again: data flows.
    pc(pcCommand(0x80, 0, 0));
    ASSERT_TRUE(waitBytes(16));
    const std::string after = SimCp::packets(9100, 3, 15);
    cp_->stream(after, 16);
    const auto end = Clock::now() + 30s;
    while (split(reader_->bytes()).cp != after && Clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(split(reader_->bytes()).cp == after);
}

TEST_F(Diag, CommandPortCredentialsAndExit) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("Diag machine"));
    // The daemon dropped to user 1000 with its capability set.
    std::ifstream status("/proc/" + std::to_string(root_.pid()) + "/status");
    std::string line, uid, capEff;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) uid = line;
        if (line.rfind("CapEff:", 0) == 0) capEff = line;
    }
    EXPECT_NE(uid.find("1000\t1000"), std::string::npos) << uid;
    EXPECT_NE(capEff.find("000000000240300e"), std::string::npos) << capEff;

    const std::string r = socat("start USB\\0print active\\0");
    EXPECT_EQ(r, std::string("SUCCESS\0SUCCESS USB\0", 20));
    EXPECT_EQ(socat("Stop usb\\0print active\\0bogus\\0print x\\0start NET\\0"),
              std::string("SUCCESS\0SUCCESS\0INVALID\0INVALID\0INVALID\0", 40));
    EXPECT_EQ(socat("folder ../x\\0folder a/b\\0"), std::string("ERROR\0ERROR\0", 12));

    // A process of user 2000 (group 1000, so the socket files' modes let
    // it through to the peer checks) is refused on both sockets.
    chmod(root_.root().c_str(), 0755);
    const std::string cmdPath = root_.root() + "/tmp/DIAG_CMD_SOCKET";
    const std::string masterPath = root_.root() + "/tmp/master_cmi_socket";
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {1000};
        if (setgroups(1, groups) != 0 || setgid(1000) != 0 || setuid(2000) != 0) _exit(10);
        int refused = 0;
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, cmdPath.c_str());
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ++refused;
        } else {
            send(s, "exit", 5, MSG_NOSIGNAL);
            char b[16];
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0 || recv(s, b, sizeof b, 0) <= 0) ++refused;
        }
        const int d = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un m{};
        m.sun_family = AF_UNIX;
        strcpy(m.sun_path, masterPath.c_str());
        std::string report(20, 'r');
        report[0] = 20;
        report[1] = report[2] = report[3] = 0;
        report[4] = 0;
        report[8] = 0x21;
        report[9] = 0x43;
        sendto(d, report.data(), report.size(), 0, reinterpret_cast<sockaddr *>(&m), sizeof m);
        _exit(refused == 1 ? 0 : 20 + refused);
    }
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(waitLog("datagram from a refused peer dropped"));
    EXPECT_EQ(split(reader_->bytes()).clientReports, 0);

    // "exit" ends diag with 0 after its reply.
    EXPECT_EQ(socat("exit\\0"), std::string("SUCCESS\0", 8));
    EXPECT_EQ(root_.wait(10000), 0);
}

TEST_F(Diag, OptionsTable) {
    ASSERT_TRUE(root_.start(DIAG_PATH, {"-L", "7", "-l7"}));
    EXPECT_EQ(root_.wait(10000), 255);
    FILE *p = popen((emulatorPrefix() + DIAG_PATH + " /h").c_str(), "r");
    std::string out;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find("Usage: diag  [-h] [-L loglevel] [-A] [-f logfile]"), std::string::npos) << out;
    EXPECT_NE(out.find("    -A\t\t AP only mode\n"), std::string::npos);
}

TEST_F(Diag, ClockAndTimezoneChangesSendOneIndicationEach) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("state 4 received"));
    std::this_thread::sleep_for(300ms);
    const int before = cp_->count(5);
    ASSERT_EQ(wallclock_simulate_set(), 1);
    ASSERT_TRUE(cp_->waitFor([&](const std::vector<SimCp::Sent> &) { return false; }, 0) || true);
    ASSERT_TRUE(waitLog("System time changed"));
    auto indications = [&](int n) {
        return cp_->waitFor(
            [&](const std::vector<SimCp::Sent> &sent) {
                int got = 0;
                for (const auto &m : sent) got += m.type == 5;
                return got >= n;
            },
            30000);
    };
    EXPECT_TRUE(indications(before + 1));
    std::this_thread::sleep_for(300ms);  // and no second one
    EXPECT_EQ(cp_->count(5), before + 1);
    writeFile("/data/property/persist.sys.timezone", "Europe/Paris\n");
    ASSERT_TRUE(waitLog("Timezone changed"));
    EXPECT_TRUE(indications(before + 2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cp_->count(5), before + 2);
    // Replaced rather than rewritten: the watch is renewed.
    writeFile("/data/property/tz.new", "Asia/Tokyo\n");
    rename(devsim::testing::rooted("/data/property/tz.new").c_str(),
           devsim::testing::rooted("/data/property/persist.sys.timezone").c_str());
    std::this_thread::sleep_for(300ms);
    writeFile("/data/property/persist.sys.timezone", "UTC\n");
    ASSERT_TRUE(waitLog("Timezone changed", 30000, 2));
    EXPECT_TRUE(indications(before + 3));
}

TEST_F(Diag, JunkOnEveryInputLeavesDiagServing) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("state 4 received"));
    std::mt19937 rng(99);
    auto junk = [&](size_t max) {
        std::string s(1 + rng() % max, '\0');
        for (auto &c : s) c = static_cast<char>(rng());
        return s;
    };
    const std::string masterPath = root_.root() + "/tmp/master_cmi_socket";
    const int d = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un m{};
    m.sun_family = AF_UNIX;
    strcpy(m.sun_path, masterPath.c_str());
    for (int i = 0; i < 200; ++i) {
        std::string j = junk(600);
        cp_->sendMessage(rng() % 8, j, static_cast<uint16_t>(rng() % 2));
        pc(junk(300));
        sendto(d, j.data(), j.size(), 0, reinterpret_cast<sockaddr *>(&m), sizeof m);
    }
    socat(std::string(junk(100).size(), 'x') + "\\0\\0\\0start\\0print\\0");
    // A zero-length datagram ends whatever client packet was open.
    sendto(d, "", 0, 0, reinterpret_cast<sockaddr *>(&m), sizeof m);
    close(d);
    // Link down ends any CP packet the junk left open; then a valid exchange.
    cp_->linkDown();
    cp_->linkUp();
    ASSERT_TRUE(waitLog("state 4 received", 30000, 2));
    EXPECT_EQ(socat("print active\\0"), std::string("SUCCESS USB\0", 12));
    pc(std::string(64, '\0'));  // ends a PC packet the junk left in assembly
    std::this_thread::sleep_for(300ms);
    reader_->clear();
    const std::string after = SimCp::packets(500, 5, 21);
    cp_->stream(after, 22);
    const auto end = Clock::now() + 30s;
    while (split(reader_->bytes()).cp != after && Clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(split(reader_->bytes()).cp == after);
}


// One client holds half a report, another has announced 0xFFFFFFF0 bytes:
// CP packets keep reaching the PC, a PC connect is answered, a second
// client's reports get through, and the half report is dropped after its
// time limit.
TEST_F(Diag, StalledClientsHoldUpNeitherTheCpNorThePcNorOtherClients) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));
    RawClient stalled(root_.root(), "/tmp/client_stalled"), huge(root_.root(), "/tmp/client_huge");
    const std::string half = clientReport(7, 100);
    ASSERT_TRUE(stalled.send(half.substr(0, 20)));
    std::string announced = le32(0xFFFFFFF0u);
    announced.resize(20, 'h');
    ASSERT_TRUE(huge.send(announced));
    const auto stalledAt = Clock::now();
    ASSERT_TRUE(waitLog("client packet of 4294967280 bytes from"));

    const std::string client = emulatorPrefix() + DIAG_CLIENT_PATH + " > " + root_.root() + "/client.out 2>&1";
    FILE *tool = popen(client.c_str(), "w");
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(waitLog("CMM register message"));
    const std::string stream = SimCp::packets(0, 500, 71);
    std::thread cpThread([&] { cp_->stream(stream, 72); });
    const auto connectAt = Clock::now();
    pc(pcCommand(0x80, 0, 0));
    long connectMs = -1;
    for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(1ms))
        if (split(reader_->bytes()).connectAnswers >= 1) {
            connectMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connectAt).count();
            break;
        }
    for (int i = 0; i < 20; ++i) fprintf(tool, "binary 0x4321 %d %08x\n", i, i);
    fflush(tool);
    cpThread.join();
    Packets got;
    for (const auto end = Clock::now() + 60s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        got = split(reader_->bytes());
        if (got.cpCount >= 500 && got.clientReports >= 20) break;
    }
    printf("connect answered after %ld ms with two clients stalled\n", connectMs);
    EXPECT_GE(connectMs, 0) << "the PC connect got no answer";
    EXPECT_TRUE(got.aligned);
    EXPECT_TRUE(got.cp == stream) << "CP packets lost or out of order behind the stalled clients";
    EXPECT_EQ(got.clientReports, 20);
    // The half report goes after its time limit, never before.
    ASSERT_TRUE(waitLog("client packet from " + root_.root() + "/tmp/client_stalled dropped (time-out", 60000));
    const auto droppedAt = Clock::now();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(droppedAt - stalledAt).count(),
              DIAG_PACKET_LIMIT_MS);
    // Its late rest is no report; its next whole report is.
    ASSERT_TRUE(stalled.send(half.substr(20)));
    ASSERT_TRUE(stalled.send(clientReport(8, 40)));
    for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(20ms))
        if (split(reader_->bytes()).clientReports >= 21) break;
    got = split(reader_->bytes());
    EXPECT_EQ(got.clientReports, 21);
    EXPECT_EQ(got.other, 0);
    EXPECT_TRUE(got.aligned);
    fputs("quit\n", tool);
    pclose(tool);
}

// The PC's framing: a short length word, an AP frame claiming 70,000 bytes
// and a CP frame that stops half-way each cost at most the frame itself;
// the next connect is answered.
TEST_F(Diag, PcFramingResynchronisesOnTheTty) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));
    auto answers = [&] { return split(reader_->bytes()).connectAnswers; };
    auto answered = [&](int n) {
        for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(10ms))
            if (answers() >= n) return true;
        return false;
    };
    pc(le32(5));
    ASSERT_TRUE(waitLog("PC frame length 5 below its header"));
    pc(pcCommand(0x80, 0, 0));
    EXPECT_TRUE(answered(1)) << "after a 4-byte frame of length 5";
    std::string big = le32(70000);
    big += "\x80";
    big.resize(16, '\0');
    pc(big);
    ASSERT_TRUE(waitLog("PC frame of 4464 bytes for the AP refused"));
    pc(pcCommand(0x80, 0, 0));
    EXPECT_TRUE(answered(2)) << "after a frame claiming 70,000 bytes";
    // A CP frame of 3000 bytes of which 100 come: dropped once the PC has
    // been quiet for the time-out, when the next bytes come.
    std::string cut = pcCommand(0x01, 0, 0, std::string(84, 'c'));
    cut[0] = static_cast<char>(3000 & 0xFF);
    cut[1] = static_cast<char>(3000 >> 8);
    pc(cut);
    std::this_thread::sleep_for(std::chrono::milliseconds(DIAG_FRAME_QUIET_MS + 500));
    pc(pcCommand(0x80, 0, 0));
    EXPECT_TRUE(answered(3)) << "after a CP frame that stopped";
    EXPECT_TRUE(waitLog("PC frame unfinished (100 of 3000 bytes): dropped"));
    // And in between, the stream was never out of step.
    pc(pcCommand(0x80, 0, 0) + pcCommand(0x80, 0, 0));
    EXPECT_TRUE(answered(5));
}

// The PC end of the tty closes: diag takes it as the cable leaving and
// does not spin; the port is read again once the gadget is back.
TEST_F(Diag, UsbHangUpStopsReadingUntilThePortIsBack) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitState(4));
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));
    reader_.reset();
    usb_.reset();  // the PC side closes
    ASSERT_TRUE(waitLog("USB port hung up"));
    const long before = cpuTicks(root_.pid());
    std::this_thread::sleep_for(2s);
    const long used = cpuTicks(root_.pid()) - before;
    printf("CPU used in the 2 s after the hang-up: %ld ticks of %ld per second\n", used, sysconf(_SC_CLK_TCK));
    EXPECT_LT(used, sysconf(_SC_CLK_TCK)) << "diag spins on the hung-up tty";
    EXPECT_EQ(count("USB port hung up"), 1);
    // The gadget comes back: a new tty, "CONFIGURED"; the PC connects.
    usb_ = std::make_unique<PtyNode>("/dev/ttydiag0");
    ASSERT_TRUE(usb_->ok());
    reader_ = std::make_unique<PcReader>(usb_->master());
    usbEvent("CONFIGURED");
    ASSERT_TRUE(waitLog(" ++++ Diag USB connected", 30000, 2));
    ASSERT_TRUE(connectPc());
    EXPECT_TRUE(split(reader_->bytes()).aligned);
}

// The command port: an over-long and an unterminated command are answered
// with the error reply while a second tool is served; a tool whose user is
// not diag's but whose supplementary groups hold the diag group is served;
// nothing diag made is world-writable.
TEST_F(Diag, CommandPortMisbehaviourGroupsAndModes) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("DIAG_STATE_CONFIRM: state 4 received"));
    const std::string cmdPath = root_.root() + "/tmp/DIAG_CMD_SOCKET";
    const int bad = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", cmdPath.c_str());
    ASSERT_EQ(connect(bad, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    auto replyOf = [](int fd) {
        std::string r;
        for (const auto end = Clock::now() + 30s; Clock::now() < end && (r.empty() || r.back() != '\0');) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (recv(fd, &c, 1, 0) != 1) break;
            r += c;
        }
        return r;
    };
    const std::string junk(3000, 'x');
    ASSERT_EQ(send(bad, junk.data(), junk.size(), MSG_NOSIGNAL), 3000);
    EXPECT_EQ(replyOf(bad), std::string("INVALID\0", 8));
    EXPECT_EQ(socat("print active\\0"), std::string("SUCCESS USB\0", 12)) << "a second tool meanwhile";
    ASSERT_EQ(send(bad, "\0print active", 13, MSG_NOSIGNAL), 13);  // no NUL after it
    EXPECT_EQ(replyOf(bad), std::string("INVALID\0", 8));
    ASSERT_EQ(send(bad, "print active", 13, MSG_NOSIGNAL), 13);
    EXPECT_EQ(replyOf(bad), std::string("SUCCESS USB\0", 12)) << "the same tool, in step again";
    close(bad);

    // uid 2000, gid 2000, supplementary groups 3 and 1007.
    chmod(root_.root().c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {3, 1007};
        if (setgroups(2, groups) != 0 || setgid(2000) != 0 || setuid(2000) != 0) _exit(10);
        const std::string r = cmdport_test::commands(cmdPath, "print active\\0");
        _exit(r == std::string("SUCCESS USB\0", 12) ? 0 : 11);
    }
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

    struct stat s{};
    for (const auto &[path, mode] : {std::pair<std::string, unsigned>{"/tmp/DIAG_CMD_SOCKET", 0660u},
                                     {"/tmp/master_cmi_socket", 0660u},
                                     {"/data/tlqn_tel_diag.cfg", 0660u},
                                     {"/diag.log", 0640u}}) {
        ASSERT_EQ(stat((root_.root() + path).c_str(), &s), 0) << path;
        EXPECT_EQ(s.st_mode & 07777, mode) << path;
    }
    // The platform stand-ins' sockets aside (uevents, the wall-clock
    // timer: kernel objects on the phone), nothing is world-writable.
    std::vector<std::string> open;
    for (const std::string &p : worldWritable(root_.root()))
        if (p.rfind("/uevent/", 0) != 0 && p.rfind("/clock/", 0) != 0) open.push_back(p);
    EXPECT_TRUE(open.empty()) << open.front();
}

}  // namespace
