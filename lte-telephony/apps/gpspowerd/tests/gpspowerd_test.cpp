// gpspowerd driven from outside: two LPM clients on datagram sockets, a
// simulated CM3 on the cplink port, the CM3 devices' ioctls answered by
// .ctl servers, the firmware window in the devices' memory files.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <devsim/testing.h>

#include "cm3_device.h"
#include "lpm_server.h"

namespace {

using namespace devsim::testing;

// Runs the daemon against simulated devices and judges it from outside: by its datagrams, cplink
// frames, ioctls, firmware window and log. The fixture builds the device tree and binds both
// clients before start() launches the daemon. A test then plays the clients and the CM3 by turns,
// so an exchange moves on when the test sends the next CM3 state. The ioctl handlers append to one
// mutex-guarded list, which tests may clear so that counts cover a single phase. Two tests at the
// end need no fixture: one checks the exit on another chip type, one calls the message functions
// directly.
constexpr uint64_t kMemSize = uint64_t(CM3_FIRMWARE_ADDRESS) + CM3_FIRMWARE_SIZE + 0x1000;
constexpr int kPatienceMs = 60000;  // for a loaded machine

// Four 16-bit fields make exactly 8 bytes without padding, so report() can copy a datagram
// straight in; send() puts type and source at the same offsets, 0 and 4.
struct Msg {
    uint16_t type, reserved, source, destination;
};

// Fields go in at fixed offsets in host byte order: port 0, proc_id 4, length 8, src 16, des 18,
// state 20. The length of 10 equals what follows the first 12 bytes, 22 - 12. Bytes 12 to 15 and
// 21 stay zero.
std::string cm3_message(uint32_t proc_id, uint16_t src, uint16_t des, uint8_t state)
{
    std::string m(22, '\0');
    const uint32_t port = 67, plen = 10;
    std::memcpy(&m[0], &port, 4);
    std::memcpy(&m[4], &proc_id, 4);
    std::memcpy(&m[8], &plen, 4);
    std::memcpy(&m[16], &src, 2);
    std::memcpy(&m[18], &des, 2);
    m[20] = char(state);
    return m;
}

// A file that cannot be opened gives an empty string, so a log or dump may be polled before it
// exists.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Gpspowerd : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.enter();
        R = root_.root();
        ASSERT_EQ(std::system(("mkdir -p " + R + "/dev " + R + "/data/system/gps/tlqngps " + R + "/system/etc/gps " +
                               R + "/sys/kernel/debug/tel/shm/m3/key_section " + R + "/proc/driver")
                                  .c_str()),
                  0);
        for (int d = 0; d < 2; ++d) {
            const std::string node = "/dev/crmdev" + std::to_string(d);
            std::ofstream(rooted(node)).put('\0');
            mem_[d] = std::make_unique<MemoryFile>(node, kMemSize);
            ASSERT_TRUE(mem_[d]->ok());
            // Runs while the test thread reads the list, hence the lock. Entries look like "0:"
            // plus the request in hex, so both devices can share one list and their order is kept.
            ctl_[d] = std::make_unique<CtlServer>(node, [this, d](uint32_t req, std::string *bytes, int *) {
                std::lock_guard<std::mutex> hold(lock_);
                calls_.push_back(std::to_string(d) + ":" + hex(req));
                uint32_t v = 0;
                // The constraint is recorded with its value, as in "=1", so that tests can tell
                // taking it from releasing it.
                if (req == RM_IOC_M3_SET_ACQ_CONS && bytes->size() >= 4) {
                    std::memcpy(&v, bytes->data(), 4);
                    calls_.back() += "=" + std::to_string(v);
                    return 0;
                }
                if (req == RM_IOC_M3_PWR_ON)
                    v = power_on_flag_;
                else if (req == RM_IOC_M3_QUERY_PM2)
                    v = pm2_flag_;
                else
                    return 0;
                // The answer goes back through the caller's buffer; one shorter than four bytes is
                // left untouched.
                if (bytes->size() >= 4)
                    std::memcpy(&(*bytes)[0], &v, 4);
                return 0;
            });
            ASSERT_TRUE(ctl_[d]->ok());
        }
        std::ofstream(rooted("/dev/hubipc")).put('\0');
        cplink_ = std::make_unique<SocketNode>("/dev/cplinkdev67");
        ASSERT_TRUE(cplink_->ok());
        // Link ioctls go into the same list as the power calls, which lets a test compare the
        // order of the two.
        cplink_ctl_ = std::make_unique<CtlServer>("/dev/cplinkdev67", [this](uint32_t req, std::string *, int *) {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back("cplink:" + hex(req));
            return 0;
        });
        // The contents repeat the file name, so the dump check can tell which file landed under
        // which heading.
        for (const char *k : {"ap_rptr", "cp_wptr", "ap_wptr", "cp_rptr"})
            std::ofstream(R + "/sys/kernel/debug/tel/shm/m3/key_section/" + k) << k << "-value\n";
        std::ofstream(R + "/proc/driver/cplink") << "cplink state\n";
        image_.resize(100);
        // Steps of 13, an odd number, do not repeat within 256 bytes, so a shifted copy would
        // show: byte 0 is 1, byte 1 is 14, byte 20 is 261 - 256 = 5.
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = char(i * 13 + 1);
        write_image(image_);
        // The index matters: kSensor and kGnss select these sockets, and first_init() derives the
        // module number as index + 1.
        client_[0] = bind_client("/data/system/gps/lpm_client_sensor");
        client_[1] = bind_client("/data/system/gps/lpm_client_gnss");
    }

    void TearDown() override
    {
        // The daemon goes first, before the sockets are closed and before the members that the
        // ioctl handlers use are destroyed.
        root_.stop(9);
        if (HasFailure() && getenv("GPSPOWERD_TEST_LOG"))
            std::fprintf(stderr, "--- daemon log\n%s--- ioctl.log\n%s", log().c_str(), slurp(R + "/ioctl.log").c_str());
        for (int fd : client_)
            if (fd >= 0)
                close(fd);
    }

    // Recorded and expected calls both pass through here, so the strings match exactly: 0xD202
    // becomes "D202".
    static std::string hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof(b), "%X", v);
        return b;
    }

    void write_image(const std::string &bytes)
    {
        std::ofstream(R + "/system/etc/gps/cm3.bin", std::ios::binary) << bytes;
    }

    int bind_client(const std::string &path)
    {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", rooted(path).c_str());
        // bind() fails if the path already exists, so a leftover socket file has to go first.
        unlink(a.sun_path);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        return fd;
    }

    void start(const std::map<std::string, std::string> &props = {})
    {
        if (!props.empty()) {
            ASSERT_TRUE(seed_properties(props));
        }
        // The daemon's log (stderr) goes to a file the test reads.
        const int saved = dup(2);
        const int log = open((R + "/gps.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The child inherits descriptor 2, so it is swapped just for the launch. dup2() does not
        // carry over close-on-exec, so the log stays open in the daemon although it was opened
        // with O_CLOEXEC.
        dup2(log, 2);
        const bool ok = root_.start(GPSPOWERD_PATH, {});
        // Restored before the result is asserted, since a failing ASSERT returns from here at once
        // and would leave the test's own stderr in the log file.
        dup2(saved, 2);
        close(saved);
        close(log);
        ASSERT_TRUE(ok);
        // Set up once the server thread is spawned (after the socket).
        ASSERT_TRUE(eventually([&] { return this->log().find("Exit [tlqnLpmSrvInit]") != std::string::npos; }));
    }

    // Sleeps 20 ms between tries, up to 60000 / 20 = 3000 of them, then checks one last time. The
    // time spent in done() is not counted, so the real wait can be longer.
    static bool eventually(const std::function<bool()> &done)
    {
        for (int waited = 0; waited < kPatienceMs; waited += 20) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    bool logged(const std::string &text) const { return log().find(text) != std::string::npos; }

    std::string log() const { return slurp(R + "/gps.log"); }

    // size must be at least 6, because source is written at bytes 4 and 5. The rest is filled with
    // 0x5A, so the server also meets non-zero bytes in the fields it has no use for.
    void send(int client, uint16_t type, uint16_t source, int uid = -1, size_t size = 8)
    {
        std::string m(size, '\x5A');
        std::memcpy(&m[0], &type, 2);
        std::memcpy(&m[4], &source, 2);
        send_raw(client, m, uid);
    }

    void send_raw(int client, const std::string &m, int uid = -1)
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", rooted("/data/system/gps/lpm_server").c_str());
        iovec iov{const_cast<char *>(m.data()), m.size()};
        // CMSG_FIRSTHDR yields a cmsghdr pointer into this array, which therefore needs that
        // type's alignment.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr msg{};
        msg.msg_name = &a;
        msg.msg_namelen = sizeof(a);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (uid >= 0) {  // root may speak for another uid
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_CREDENTIALS;
            c->cmsg_len = CMSG_LEN(sizeof(ucred));
            // The pid and gid stay the sender's own, so a refusal can be put down to the uid.
            ucred cred{getpid(), uid_t(uid), getgid()};
            std::memcpy(CMSG_DATA(c), &cred, sizeof(cred));
        }
        EXPECT_EQ(sendmsg(client_[client], &msg, 0), ssize_t(m.size()));
    }

    // The next report to a client, or {0xFFFF} after timeout_ms.
    Msg report(int client, int timeout_ms = kPatienceMs)
    {
        // 300 ms splits into 0 s and 300000 us, and 60000 ms into 60 s and 0 us. A timeout of 0
        // would make recv() wait without limit.
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        setsockopt(client_[client], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        uint8_t b[64];
        const ssize_t n = recv(client_[client], b, sizeof(b), 0);
        Msg m{0xFFFF, 0, 0, 0};
        // The buffer is larger than a report, so an oversized datagram shows its real length and
        // is not taken for a valid one. A wrong length gives 0xFFFF, just as silence does.
        if (n == 8)
            std::memcpy(&m, b, 8);
        return m;
    }

    // The next message on the cplink port from gpspowerd, or "".
    std::string from_daemon(int timeout_ms = kPatienceMs)
    {
        std::string m;
        return cplink_->recv(&m, timeout_ms) ? m : "";
    }

    void to_daemon(const std::string &m) { ASSERT_TRUE(cplink_->send(m)); }

    // Returns a copy, so the caller can walk it while the handlers keep appending.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    void clear_calls()
    {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.clear();
    }
    // Compares whole entries: a constraint call must be asked for with its "=0" or "=1" suffix, or
    // it is not counted.
    size_t count(const std::string &call)
    {
        size_t n = 0;
        for (const auto &c : calls())
            n += c == call;
        return n;
    }

    // Waits until call was made n times.
    bool wait_count(const std::string &call, size_t n, int timeout_ms = kPatienceMs)
    {
        // Satisfied by n or more calls, so a test that needs an exact number checks count()
        // afterwards. The count runs from the last clear_calls(); without one, n has to include
        // the earlier calls.
        for (int waited = 0; count(call) < n; waited += 20) {
            if (waited >= timeout_ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Reads the ioctl log, which clear_calls() does not touch, so a test compares against a number
    // taken beforehand.
    size_t wakeups()
    {
        size_t n = 0;
        for (const auto &l : read_ioctl_log())
            n += l.request == HUBIPC_IOC_WAKEUP;
        return n;
    }

    std::string window(int device, uint32_t offset, uint32_t size)
    {
        std::string b(size, '\0');
        EXPECT_TRUE(mem_[device]->read_at(uint64_t(CM3_FIRMWARE_ADDRESS) + offset, b.data(), size));
        return b;
    }

    // The first init of a client through READY, the sleep request and SLEEP.
    void first_init(int client)
    {
        const uint16_t module = uint16_t(client + 1);
        send(client, LPM_MSG_SERVICE_INIT, module);
        // Accepted once per test: the messages that follow, later inits included, use this same
        // connection.
        ASSERT_GE(cplink_->accept(kPatienceMs), 0);
        to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
        // READY does not complete a first init. The server answers it with a sleep request, and
        // INIT_DONE reaches the client after the CM3 confirms with SLEEP.
        const std::string sleep = from_daemon();
        ASSERT_EQ(sleep.size(), 22u);
        uint8_t want[22];
        cplk_sleep_request(0, want);
        EXPECT_EQ(sleep, std::string(reinterpret_cast<char *>(want), 22));  // des 0
        to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_SLEEP));
        const Msg m = report(client);
        EXPECT_EQ(m.type, LPM_STATUS_INIT_DONE);
        EXPECT_EQ(m.source, 3);
        EXPECT_EQ(m.destination, module);
    }

    Launcher root_;
    std::string R;
    std::unique_ptr<MemoryFile> mem_[2];
    std::unique_ptr<CtlServer> ctl_[2];
    std::unique_ptr<SocketNode> cplink_;
    std::unique_ptr<CtlServer> cplink_ctl_;
    int client_[2] = {-1, -1};
    std::string image_;
    // Guards calls_. The two flags are atomic instead, so a test can change them while the
    // handlers run.
    std::mutex lock_;
    std::vector<std::string> calls_;
    // The answer to the power-on ioctl: 0 leads the daemon to load the firmware, 1 makes it keep
    // what is in the window.
    std::atomic<uint32_t> power_on_flag_{0};
    // The answer to the PM2 query: with 1 a reset skips the exception record, with 0 it looks at
    // it.
    std::atomic<uint32_t> pm2_flag_{1};
};

constexpr int kSensor = 0, kGnss = 1;

// One daemon lives through all the phases, and a phase starts from the state the previous one
// left, so they cannot be reordered or dropped singly.
TEST_F(Gpspowerd, StateTable)
{
    start();
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_ON)), 1u);  // start-up power cycle of device 0
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_OFF)), 1u);
    clear_calls();

    first_init(kGnss);
    auto c = calls();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], "0:" + hex(RM_IOC_M3_SET_MEMMAP));
    EXPECT_EQ(c[1], "0:" + hex(RM_IOC_M3_PWR_ON));
    EXPECT_EQ(c[2], "0:" + hex(RM_IOC_M3_RELEASE));
    EXPECT_EQ(window(0, 0, 100), image_);
    EXPECT_EQ(window(0, 100, CM3_FIRMWARE_SIZE - 100), std::string(CM3_FIRMWARE_SIZE - 100, '\0'));

    // The second client's init: 5 at once, nothing loaded.
    clear_calls();
    send(kSensor, LPM_MSG_SERVICE_INIT, 1);
    EXPECT_EQ(report(kSensor).type, LPM_STATUS_INIT_DONE);
    // Stop right after init: 7 at once, the CM3 not messaged.
    send(kGnss, LPM_MSG_SERVICE_STOP, 2);
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_STOPPED);
    EXPECT_EQ(from_daemon(200), "");
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_ON)), 0u);

    // Start wakes through the hub IPC; WAKEUP reports 8.
    send(kGnss, LPM_MSG_SERVICE_START, 2);
    ASSERT_TRUE(eventually([&] { return wakeups() > 0; }));
    const auto lines = read_ioctl_log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().node, "/dev/hubipc");
    EXPECT_EQ(lines.back().request, HUBIPC_IOC_WAKEUP);
    EXPECT_EQ(lines.back().arg_hex, "02000000550000005500000000000000");
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_WAKEUP));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_STARTED);
    // GNSS holds the DDR constraint while it runs (released by the stop before).
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_SET_ACQ_CONS) + "=0"), 1u);
    // The list was last cleared before the stop, so it holds one release from that stop and one
    // hold from this start.
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_SET_ACQ_CONS) + "=1"), 1u);
    // Start in state 8: at once.
    send(kSensor, LPM_MSG_SERVICE_START, 1);
    EXPECT_EQ(report(kSensor).type, LPM_STATUS_STARTED);

    // A WAKEUP with no start pending changes nothing.
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_WAKEUP));
    // Absence can be checked just by waiting, so a short timeout replaces the one-minute default.
    EXPECT_EQ(report(kGnss, 300).type, 0xFFFF);

    // Stop: the sleep request, SLEEP, 7.
    send(kGnss, LPM_MSG_SERVICE_STOP, 2);
    const std::string sleep = from_daemon();
    ASSERT_EQ(sleep.size(), 22u);
    // Byte 18 is the low byte of des, which carries the device index.
    EXPECT_EQ(sleep[18], 0);
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_SLEEP));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_STOPPED);

    // Start with a silent CM3: three 1.2-s waits, a wake-up each, no report.
    const size_t woken = wakeups();
    send(kGnss, LPM_MSG_SERVICE_START, 2);
    ASSERT_TRUE(eventually([&] { return logged("LPM_MSG_SERVICE_START ack for [source=2] time out, 3!"); }));
    EXPECT_EQ(report(kGnss, 300).type, 0xFFFF);
    EXPECT_EQ(wakeups(), woken + 3);
    EXPECT_TRUE(logged("LPM_MSG_SERVICE_START ack for [source=2] time out, 2!"));

    // Cleanup of the first of two keeps power; the second powers off.
    clear_calls();
    send(kSensor, LPM_MSG_SERVICE_CLEANUP, 1);
    EXPECT_EQ(report(kSensor).type, LPM_STATUS_CLEANED_UP);
    // Gives a wrong power-off time to show up before the zero count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count("1:" + hex(RM_IOC_M3_PWR_OFF)) + count("0:" + hex(RM_IOC_M3_PWR_OFF)), 0u);
    send(kGnss, LPM_MSG_SERVICE_CLEANUP, 2);
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_CLEANED_UP);
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_PWR_OFF), 1));

    // The next init is a RE_INIT: the firmware loads again.
    clear_calls();
    // Spoils the first four image bytes, so finding them restored below proves a real reload.
    mem_[0]->write_at(CM3_FIRMWARE_ADDRESS, "XXXX", 4);
    send(kGnss, LPM_MSG_SERVICE_INIT, 2);
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 1));
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
    ASSERT_EQ(from_daemon().size(), 22u);
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_SLEEP));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_INIT_DONE);
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_ON)), 1u);
    EXPECT_EQ(window(0, 0, 4), image_.substr(0, 4));

    // Reset, twice in a row: the second arrives during the first and is ignored.
    clear_calls();
    pm2_flag_ = 0;
    // Word 3, at byte offset 12, marks the record valid. Word 4 is the id, logged as 42, and the
    // last word, 0x25, is the one logged as bfar.
    const uint32_t record[17] = {0, 0, 0, 1, 42, 0x10, 0x11, 0x12, 0x13, 0x1C, 0x1E, 0x1F, 0x21, 0x22, 0x23, 0x24, 0x25};
    mem_[0]->write_at(uint64_t(CM3_FIRMWARE_ADDRESS) + 0x3FC00, record, sizeof(record));
    send(kGnss, LPM_MSG_SERVICE_RESET, 2);
    send(kGnss, LPM_MSG_SERVICE_RESET, 2);
    ASSERT_TRUE(wait_count("cplink:" + hex(CPLINK_IOC_ERRTO), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_OFF)), 0u);  // waits for the link error
    // The state here is 0, the same value as READY, so it is proc_id that makes this a link error.
    to_daemon(cm3_message(GPS_CPLK_RPT_ERR, 0, 0, 0));
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the second reset is served
    c = calls();
    const auto at = [&c](const std::string &call) {
        // A missing call gets the index c.size(), above that of a recorded one, so an order check
        // can pass when its right-hand call never came. The comparison with c.size() below rules
        // that out for RELEASE.
        return std::find(c.begin(), c.end(), call) - c.begin();
    };
    EXPECT_LT(at("cplink:" + hex(CPLINK_IOC_ERRTO)), at("0:" + hex(RM_IOC_M3_PWR_OFF)));
    EXPECT_LT(at("0:" + hex(RM_IOC_M3_PWR_OFF)), at("0:" + hex(RM_IOC_M3_PWR_ON)));
    EXPECT_LT(at("cplink:" + hex(CPLINK_IOC_RECOVERY)), at("0:" + hex(RM_IOC_M3_RELEASE)));
    EXPECT_LT(at("0:" + hex(RM_IOC_M3_RELEASE)), long(c.size()));
    EXPECT_EQ(count("cplink:" + hex(CPLINK_IOC_ERRTO)), 1u);
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_RELEASE)), 1u);
    const std::string dump = slurp(R + "/data/system/gps/tlqngps/cplink.txt");
    // The cp_ files appear under cm3_ headings, while their contents keep the file's own name.
    EXPECT_EQ(dump, "ap_rptr\nap_rptr-value\ncm3_wptr\ncp_wptr-value\nap_wptr\nap_wptr-value\ncm3_rptr\n"
                    "cp_rptr-value\ncplink state\n");
    const std::string l = log();
    EXPECT_NE(l.find("Dump CM3 exception logs"), std::string::npos);
    EXPECT_NE(l.find("id  42"), std::string::npos);
    EXPECT_NE(l.find("bfar 0x      25"), std::string::npos);
    EXPECT_EQ(report(kGnss, 200).type, 0xFFFF);
    // After a reset READY is enough: RESET_DONE follows with no SLEEP sent. Two requests lead to
    // one report, which the last wait confirms.
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_RESET_DONE);
    EXPECT_EQ(report(kGnss, 300).type, 0xFFFF);
}

TEST_F(Gpspowerd, FirmwareWindow)
{
    // A long image is cut at the window; the bytes after it stay.
    std::string big(300 * 1024, '\0');
    // The fixed seed gives the same image on every run.
    std::mt19937 rng(7);
    for (char &b : big)
        b = char(rng());
    write_image(big);
    // Marks the first bytes past the window; the 0x1000 extra bytes in kMemSize leave room for
    // them.
    mem_[0]->write_at(uint64_t(CM3_FIRMWARE_ADDRESS) + CM3_FIRMWARE_SIZE, "\xEE\xEE\xEE\xEE", 4);
    start();
    first_init(kGnss);
    EXPECT_EQ(window(0, 0, CM3_FIRMWARE_SIZE), big.substr(0, CM3_FIRMWARE_SIZE));
    EXPECT_EQ(window(0, CM3_FIRMWARE_SIZE, 4), "\xEE\xEE\xEE\xEE");

    // A core that says it was initialised is not loaded again (power-on flag 1).
    send(kGnss, LPM_MSG_SERVICE_CLEANUP, 2);
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_CLEANED_UP);
    power_on_flag_ = 1;
    // Stands in for the loaded image: a load would overwrite it, so its survival shows that none
    // took place.
    mem_[0]->write_at(CM3_FIRMWARE_ADDRESS, "KEEP", 4);
    send(kGnss, LPM_MSG_SERVICE_INIT, 2);
    // Nothing clears the list in this test, so the release counts add up: 1 from first_init(), 2
    // here, then 3 and 4 after the two resets.
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 2));
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
    ASSERT_EQ(from_daemon().size(), 22u);
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_SLEEP));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_INIT_DONE);
    EXPECT_EQ(window(0, 0, 4), "KEEP");

    // A reset in PM2, or with no valid record, logs no exception.
    power_on_flag_ = 0;
    pm2_flag_ = 1;
    send(kGnss, LPM_MSG_SERVICE_RESET, 2);
    ASSERT_TRUE(wait_count("cplink:" + hex(CPLINK_IOC_ERRTO), 1));
    to_daemon(cm3_message(GPS_CPLK_RPT_ERR, 0, 0, 0));
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 3));
    EXPECT_EQ(log().find("Dump CM3 exception logs"), std::string::npos);
    EXPECT_EQ(window(0, 0, 4), big.substr(0, 4));  // reloaded
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
    EXPECT_EQ(report(kGnss).type, LPM_STATUS_RESET_DONE);
    pm2_flag_ = 0;
    const uint32_t invalid = 0;
    // Offset 12 is word 3 of the record, the validity mark, now zero.
    mem_[0]->write_at(uint64_t(CM3_FIRMWARE_ADDRESS) + 0x3FC00 + 12, &invalid, 4);
    send(kGnss, LPM_MSG_SERVICE_RESET, 2);
    ASSERT_TRUE(wait_count("cplink:" + hex(CPLINK_IOC_ERRTO), 2));
    to_daemon(cm3_message(GPS_CPLK_RPT_ERR, 0, 0, 0));
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 4));
    const std::string l = log();
    // With the PM2 answer at 0 the dump begins, but the invalid record leaves it without an
    // exception entry.
    EXPECT_NE(l.find("Dump CM3 exception logs"), std::string::npos);
    EXPECT_EQ(l.find("CM3 expcetion"), std::string::npos);
}

TEST_F(Gpspowerd, MissingFirmwareLeavesCoreUnreleased)
{
    // SetUp() has already written the image, so it is removed before the daemon starts.
    unlink((R + "/system/etc/gps/cm3.bin").c_str());
    start();
    clear_calls();
    send(kGnss, LPM_MSG_SERVICE_INIT, 2);
    // The daemon connects to the port even though there is no image to load.
    ASSERT_GE(cplink_->accept(kPatienceMs), 0);
    // No core to release: the init's ack wait runs out, nothing reported.
    ASSERT_TRUE(eventually([&] { return logged("LPM_MSG_SERVICE_INIT ack for [source=2] time out!"); }));
    EXPECT_EQ(report(kGnss, 300).type, 0xFFFF);
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_RELEASE)), 0u);
    // The image comes back while the daemon is running, so the second init succeeds only if the
    // file is read again.
    write_image(image_);
    clear_calls();
    send(kGnss, LPM_MSG_SERVICE_INIT, 2);  // still uninitialised: loads again
    ASSERT_TRUE(wait_count("0:" + hex(RM_IOC_M3_RELEASE), 1));
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_PWR_ON)), 1u);
    EXPECT_EQ(count("0:" + hex(RM_IOC_M3_RELEASE)), 1u);
    EXPECT_EQ(window(0, 0, 100), image_);
}

TEST_F(Gpspowerd, RefusedAndJunk)
{
    start();
    clear_calls();
    send(kGnss, LPM_MSG_SERVICE_INIT, 2, 2000);  // not root, system or gps
    send(kGnss, LPM_MSG_SERVICE_RESET, 2);       // before any init: ignored
    // Both requests should leave no trace, so the test allows time for a wrong ioctl before it
    // looks at the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(report(kGnss, 200).type, 0xFFFF);

    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 11, on both sides of the 6 bytes a request needs. About a quarter
        // of the bytes are drawn from 0 to 11, which makes near-valid types and sources common.
        std::string junk(rng() % 12, '\0');
        for (char &b : junk)
            b = char(rng() % 4 == 0 ? rng() % 12 : rng());
        if (junk.size() >= 6 && (junk[0] == 1 || junk[0] == 2 || junk[0] == 3 || junk[0] == 10))
            junk[0] = 9;  // no service that would wait on the CM3
        send_raw(kGnss, junk);
    }
    send(kGnss, 7, 2, -1, 5000);  // a long datagram of an unknown type
    // Served: the sensor's init, with cplink junk in between.
    send(kSensor, LPM_MSG_SERVICE_INIT, 1, -1, 4096 + 100);
    ASSERT_GE(cplink_->accept(kPatienceMs), 0);
    for (int i = 0; i < 100; ++i) {
        std::string junk(rng() % 40, '\0');
        for (char &b : junk)
            b = char(rng());
        // Gives 7 to 206, above the highest known state, 6. Frames of 20 bytes or fewer have no
        // state byte to overwrite.
        if (junk.size() > 20)
            junk[20] = char(7 + rng() % 200);  // no state the server acts on
        to_daemon(junk);
    }
    to_daemon(cm3_message(0x200, 0, 8, GPS_ME_STATE_READY));
    std::string sleep;
    // Takes up to three frames, since the first one need not be the 22-byte sleep request.
    for (int i = 0; i < 3 && sleep.size() != 22; ++i)
        sleep = from_daemon();
    ASSERT_EQ(sleep.size(), 22u);
    EXPECT_EQ(sleep[18], 0);
    // src is 1 here and 0 in first_init(); the SLEEP must count all the same.
    to_daemon(cm3_message(0x200, 1, 8, GPS_ME_STATE_SLEEP));
    EXPECT_EQ(report(kSensor).type, LPM_STATUS_INIT_DONE);
}

TEST(GpspowerdChip, OtherChipExits)
{
    Launcher root;
    root.enter();
    // Type 2 leads main() to its early return, so the process ends with 0 and never sets up the
    // server.
    ASSERT_TRUE(seed_properties({{"test.gps.chip_type", "2"}}));
    ASSERT_TRUE(root.start(GPSPOWERD_PATH, {}));
    EXPECT_EQ(root.wait(kPatienceMs), 0);
}

TEST(GpspowerdProtocol, Parsers)
{
    // Six bytes are enough, and bytes 2, 3 and those past 5 may hold anything. Rejected are the
    // empty and the 3-byte input, types 0 and 11, and source 3. The empty vector may hand over a
    // null pointer, so length has to be checked before data is read.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t type, source;
    } cases[] = {
        {{}, false, 0, 0},
        {{1, 0, 0, 0, 2, 0}, true, 1, 2},
        {{10, 0, 9, 9, 1, 0, 7, 7}, true, 10, 1},
        {{11, 0, 0, 0, 1, 0}, false, 0, 0},
        {{0, 0, 0, 0, 1, 0}, false, 0, 0},
        {{1, 0, 0, 0, 3, 0}, false, 0, 0},
        {{1, 0, 0}, false, 0, 0},
    };
    for (const Case &c : cases) {
        LpmRequest r{};
        EXPECT_EQ(lpm_parse_request(c.bytes.data(), int(c.bytes.size()), &r), c.ok);
        // The fields are compared on success only; a refused request promises nothing about them.
        if (c.ok) {
            EXPECT_EQ(r.type, c.type);
            EXPECT_EQ(r.source, c.source);
        }
    }
    uint8_t m[22];
    cplk_sleep_request(1, m);
    // Device 1 shows up as des at byte 18. src is 8, the value the CM3's own messages carry as
    // des, and the length field is again 10.
    const uint8_t want[22] = {67, 0, 0, 0, 1, 1, 0, 0, 10, 0, 0, 0, 3, 0, 10, 0, 8, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m, want, 22), 0);
}

}  // namespace
