// kavren as a process: "/dev/ceh" served by the test, a fake diag master on
// "/tmp/master_cmi_socket", the outputs under the root.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <devsim/testing.h>

#include "KavrenHandler.h"

namespace {

using Clock = std::chrono::steady_clock;
using devsim::testing::Launcher;
using devsim::testing::MemoryFile;
using devsim::testing::SocketNode;

// Little-endian whatever the host: le32(19) is the bytes 13 00 00 00 in hex.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
uint16_t get16(const std::string &s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// A file that does not exist reads as an empty string, so callers can poll for a file before it
// has been created.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plays the diag master over one datagram socket: it waits for kavren to register, sends it
// commands and collects its reports. Reports queue up in the socket until read, so those left from
// an earlier step would be taken as answers to the next command.
class FakeMaster {
public:
    explicit FakeMaster(const std::string &root) : root_(root)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/master_cmi_socket", root.c_str());
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        chmod(a.sun_path, 0666);
    }
    ~FakeMaster() { close(fd_); }
    // The first number is the report's module and the second its id; the payload is what follows
    // the 16-byte header.
    struct Report {
        uint16_t first, second;
        std::string payload;
    };
    // Takes a 44-byte datagram whose byte 4 is 9 as the registration and discards others that
    // arrive before it.
    bool registered(int timeout_ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            std::string d;
            if (receive(&d, 100) && d.size() == 44 && d[4] == 9)
                return true;
        }
        return false;
    }
    // Sends one command and returns up to count reports. With count 0 it does not read at all. An
    // empty result is how the tests show that a command sends no report.
    std::vector<Report> ask(uint32_t id, const std::string &payload, size_t count = 1, int timeout_ms = 30000)
    {
        // The length word covers the 16-byte header as well: a three-byte payload gives 19.
        const std::string p = le32(uint32_t(16 + payload.size())) + std::string{'\x81', 0, 0, 0} + le32(id) + le32(0) +
                              payload;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/client_kavren", root_.c_str());
        sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
        std::vector<Report> out;
        std::string d;
        // The timeout runs anew for each datagram, so the whole call can take longer. Datagrams
        // shorter than the header are dropped and not counted.
        while (out.size() < count && receive(&d, timeout_ms))
            if (d.size() >= 16)
                out.push_back({get16(d, 8), get16(d, 10), d.substr(16)});
        return out;
    }

    // Drops the reports sent so far.
    void drain()
    {
        std::string d;
        // Ends after 200 ms without a datagram, so it also catches reports that are still on their
        // way.
        while (receive(&d, 200)) {
        }
    }

private:
    bool receive(std::string *d, int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return false;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0)
            return false;
        d->assign(buf, size_t(n));
        return true;
    }
    std::string root_;
    int fd_ = -1;
};

// The condition is tested before the clock, so it runs at least once; after that it is tried about
// every 10 ms.
bool eventually(const std::function<bool()> &done, int timeout_ms = 30000)
{
    for (const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms); !done();) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.enter();
        const std::string r = root_.root();
        // The directories must exist before the fake master is made, because it binds its socket
        // inside tmp.
        ASSERT_EQ(std::system(("mkdir -p " + r + "/NVM " + r + "/data " + r + "/tmp " + r + "/dev && chmod 777 " + r +
                               "/tmp").c_str()),
                  0);
        master_ = std::make_unique<FakeMaster>(r);
    }
    // Can be called again after a kill: the files under the root remain, so the second run finds
    // what the first one left.
    bool start(const std::vector<std::string> &extra = {})
    {
        // The node is created before the process, so it is there when kavren opens "/dev/ceh".
        ceh_ = std::make_unique<SocketNode>("/dev/ceh");
        std::vector<std::string> args = {"-L", "7", "-f", "/kavren.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!root_.start(KAVREN_PATH, args, {{"NVM_ROOT_DIR", "/NVM"}, {"PLATFORM_PRIVS", "record"}}))
            return false;
        client_ = ceh_->accept(30000);
        // Waiting for the registration as well means that a diag command sent right after start()
        // finds its receiver.
        return client_ >= 0 && master_->registered(30000);
    }
    // Kills with signal 9, so kavren gets no chance to tidy up. Dropping the node lets the next
    // start() create it again at the same path.
    void stop()
    {
        root_.stop(9, 5000);
        ceh_.reset();
    }
    std::string file(const std::string &path) { return slurp(root_.root() + path); }
    // Looks through the whole file, so text from an earlier message or run also counts. Tests that
    // repeat a message search from a saved offset instead.
    bool wait_for(const std::string &path, const std::string &text, int timeout_ms = 30000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (file(path).find(text) == std::string::npos) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    Launcher root_;
    std::unique_ptr<FakeMaster> master_;
    std::unique_ptr<SocketNode> ceh_;
    int client_ = -1;
};

TEST_F(Daemon, MessagesCommandsAndBootCounter)
{
    ASSERT_TRUE(start());
    const std::string up = root_.root() + "/NVM/kavren_up_times";
    // The counter is a little-endian word: 1 after the first start, and 2 after the restart at the
    // end of this test.
    ASSERT_TRUE(wait_for("/NVM/kavren_up_times", std::string("\1\0\0\0", 4)));
    EXPECT_NE(file("/privs.log").find("setuid 1000"), std::string::npos);

    // 3028 with 0 0 0, reported as the 60-byte record (module 10, id 3024).
    auto reps = master_->ask(3028, std::string(3, '\0'));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].first, 10);
    EXPECT_EQ(reps[0].second, 3024);
    ASSERT_GE(reps[0].payload.size(), 60u);
    // Compares the last 60 bytes, the size of the record, whatever may precede them in the
    // payload.
    const std::string rec = reps[0].payload.substr(reps[0].payload.size() - 60);
    // The three zero bytes sent replace the first three flags. The fourth is 0 by default and the
    // next two are 1, which shows that the rest came from the defaults.
    EXPECT_EQ(rec.substr(0, 6), std::string("\0\0\0\0\1\1", 6));
    // Byte 6 is the final action, and 5 is EE_RESET_COMM_SILENT, the choice when no debug tier is
    // set.
    EXPECT_EQ(uint8_t(rec[6]), 5);
    // 3031 without a mapped load table.
    reps = master_->ask(3031, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].first, 14);
    EXPECT_EQ(reps[0].second, 3032);

    // Random messages (unknown ids, unterminated texts), then an AP crash
    // with reset-CP 0 through "/dev/ceh": still handled.
    srand(7);
    for (int i = 0; i < 20; ++i) {
        std::string junk(KAVREN_MESSAGE_SIZE, '\0');
        for (char &c : junk)
            c = char(rand());
        // The id is the first little-endian word, so the other three bytes are cleared below. i %
        // 6 gives the four known kinds, 1 to 4, and the unknown ids 0 and 5.
        junk[0] = char(i % 6);  // every kind, and unknown ids
        junk[1] = junk[2] = junk[3] = 0;
        ASSERT_TRUE(ceh_->send(junk, client_));
    }
    // A malformed (short) message is skipped, and the task goes on: the
    // next valid AP crash restarts the process it names.
    ASSERT_TRUE(ceh_->send(std::string(100, 'x'), client_));
    KavrenMessage m;
    // Clearing the message also sets resetCp to 0, the case the test wants for this crash.
    memset(&m, 0, sizeof m);
    m.msgId = KAVREN_AP_CRASH_MSG;
    strcpy(m.text2, "mirabex");
    ASSERT_TRUE(ceh_->send(std::string(reinterpret_cast<const char *>(&m), sizeof m), client_));
    EXPECT_TRUE(wait_for("/kavren.log", "KavrenTask: malformed message of 100 bytes skipped"));
    EXPECT_TRUE(wait_for("/exec.log", "start\tmirabex\n"));
    // By now the later crash has been handled, so an exit logged because of the short message
    // would already be in the file.
    EXPECT_EQ(file("/kavren.log").find("Exit Error Handler Task"), std::string::npos);
    EXPECT_TRUE(wait_for("/panic.log", "telephony process mirabex crash\n"));
    EXPECT_TRUE(wait_for("/data/rem.txt", "<TeleCrash>mirabex"));

    stop();
    ASSERT_TRUE(start());
    EXPECT_TRUE(wait_for("/NVM/kavren_up_times", std::string("\2\0\0\0", 4)));
    stop();
}

// CP memory as "/dev/ceh.mem": the load table at RO base 0, the RW RAM at
// 0x1000 with the descriptor table, an asserting EE buffer, a heap region
// and the {address, size} pair that command 3030 names.
constexpr uint32_t kMemSize = 0x2000, kEeBuf = 0x1210, kEeSize = 64, kHeap = 0x1300, kHeapSize = 32;
// The pair at 0x1400 holds 0x1500 and 40, so command 3030 with 0x1400 saves the bytes from 0x1500
// to 0x1527.
constexpr uint32_t kPair = 0x1400, kDumpBuf = 0x1500, kDumpSize = 40;

// Builds the image that the expectations are cut from: the tests compare saved files and reports
// with pieces of this same string.
std::string cp_memory()
{
    std::string m(kMemSize, '\0');
    auto w = [&](uint32_t at, uint32_t v) { memcpy(&m[at], &v, 4); };
    // The table starts at byte 4, so its word at offset 444 lies at byte 448. Command 3031 reads
    // offsets 444, 448 and 476 and must return the values set here.
    w(4 + 444, 0x1000);
    w(4 + 448, 0x1FFC);
    memcpy(&m[4 + 452], "LOAD_TABLE_SIGN", 16);
    w(4 + 468, 0xFFFFF000);  // no EE log stream
    w(4 + 476, 0x1000);
    // The end is the address of the last word, not one past it: 0x1FFC for an area that stops at
    // 0x2000.
    w(4 + 480, 0x1FFC);
    // Points to the region table at 0x1100. Each entry takes 16 bytes: 8 for the name, then the
    // address and the size, so the second entry starts at 0x1110.
    w(0x100C, 0x1100);
    memcpy(&m[0x1100], "EE_Hbuf", 7);
    w(0x1108, kEeBuf);
    w(0x110C, kEeSize);
    memcpy(&m[0x1110], "HEAP", 4);
    w(0x1118, kHeap);
    w(0x111C, kHeapSize);
    m[kEeBuf - 4] = char(0xE2);
    m[kEeBuf - 3] = 0x57;
    for (uint32_t i = 0; i < 12; ++i)
        m[kEeBuf + i] = char(0xA0 + i);
    // The text starts 12 bytes into the buffer, after the counting bytes. The length 24 is 23
    // characters and the terminator, which the report is expected to carry too.
    memcpy(&m[kEeBuf + 12], "ps.c 7: -+-bad state: y", 24);
    for (uint32_t i = 0; i < kHeapSize; ++i)
        m[kHeap + i] = char(i * 5 + 1);
    w(kPair, kDumpBuf);
    w(kPair + 4, kDumpSize);
    for (uint32_t i = 0; i < kDumpSize; ++i)
        m[kDumpBuf + i] = char(0x30 + i);
    return m;
}

// A CP memory whose RW area is 40 MB of pages that compress to about a
// tenth, so that tar and gzip take their time.
constexpr uint32_t kSlowRw = 0x1000, kSlowRwSize = 40u << 20;
// Uses fatal assertions, which only leave this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void fill_slow_cp(MemoryFile &cp, uint32_t seed)
{
    ASSERT_TRUE(cp.ok());
    std::string mem = cp_memory();
    const uint32_t end = kSlowRw + kSlowRwSize - 4;
    // Moves the end of the RW area to the last word of the large file, 0x2800FFC; the rest of the
    // small image stays as it is.
    memcpy(&mem[4 + 480], &end, 4);
    ASSERT_TRUE(cp.write_at(0, mem.data(), mem.size()));
    std::string page(65536, '\0');
    // Carried from page to page, so the 6000 varied bytes differ each time and gzip cannot simply
    // refer back to the page before. The other 59536 bytes of a page stay zero.
    uint32_t x = seed;
    for (uint32_t at = 0x2000; at < kSlowRw + kSlowRwSize; at += page.size()) {
        for (size_t i = 0; i < 6000; ++i)
            page[i] = char((x = x * 1103515245u + 12345u) >> 24);
        // The area is not a whole number of pages from 0x2000 on: after 639 full ones, min cuts
        // the last piece to 61440 bytes.
        ASSERT_TRUE(cp.write_at(at, page.data(), std::min<size_t>(page.size(), kSlowRw + kSlowRwSize - at)));
    }
}

// Builds the expected record the way command 3028 does, by laying head over the defaults. These
// are the defaults in the test process, with final action 5, and head must not exceed 60 bytes.
std::string record(const std::string &head)
{
    EE_Configuration_t c;
    eeDefaults(&c);
    memcpy(&c, head.data(), head.size());
    return std::string(reinterpret_cast<const char *>(&c), sizeof c);
}

// The steps build on each other: each one starts from the live record and the file that the step
// before left.
TEST_F(Daemon, DiagCommandsAndFinalActions)
{
    const std::string mem = cp_memory();
    MemoryFile cp("/dev/ceh", kMemSize);
    ASSERT_TRUE(cp.ok() && cp.write_at(0, mem.data(), mem.size()));
    const std::string r = root_.root();
    // The kernel's wake-lock files.
    ASSERT_EQ(std::system(("mkdir -p " + r + "/system/etc/tel " + r + "/sys/power && touch " + r +
                           "/sys/power/wake_lock " + r + "/sys/power/wake_unlock").c_str()),
              0);
    ASSERT_TRUE(start());
    const std::string config = "/NVM/KavrenHandlerConfig_Linux.nvm";
    // The file is written during startup, so the test waits until it is complete: 264 + 60 = 324
    // bytes.
    ASSERT_TRUE(eventually([&] { return file(config).size() == 264 + sizeof(EE_Configuration_t); }));

    // 3031: imageBegin, imageEnd, ramRWbegin.
    auto reps = master_->ask(3031, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].first, 14);
    EXPECT_EQ(reps[0].second, 3031);
    EXPECT_EQ(reps[0].payload, le32(0x1000) + le32(0x1FFC) + le32(0x1000));

    // 3029: the assert text, the EE buffer, then one saved file per region.
    reps = master_->ask(3029, "", 4);
    ASSERT_EQ(reps.size(), 4u);
    const std::string text("ps.c 7: -+-bad state: y", 24);
    EXPECT_TRUE(reps[0].first == 13 && reps[0].second == 3030 && reps[0].payload == text);
    EXPECT_TRUE(reps[1].first == 13 && reps[1].second == 3028 && reps[1].payload == mem.substr(kEeBuf, kEeSize));
    // The payload is the file's path with its terminator, 20 + 1 characters here, followed by the
    // size as a little-endian word.
    EXPECT_TRUE(reps[2].first == 8 && reps[2].second == 3040 &&
                reps[2].payload == std::string("/NVM/com_EE_Hbuf.bin", 21) + le32(kEeSize));
    EXPECT_TRUE(reps[3].first == 8 && reps[3].second == 3040 &&
                reps[3].payload == std::string("/NVM/com_HEAP.bin", 18) + le32(kHeapSize));
    EXPECT_EQ(file("/NVM/com_EE_Hbuf.bin"), mem.substr(kEeBuf, kEeSize));
    EXPECT_EQ(file("/NVM/com_HEAP.bin"), mem.substr(kHeap, kHeapSize));

    // 3030: the pair's buffer as "dumpBuf"; a pair running off CP memory
    // saves nothing (the next answer is 3031's).
    reps = master_->ask(3030, le32(kPair));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_TRUE(reps[0].first == 8 && reps[0].second == 3040 &&
                reps[0].payload == std::string("/NVM/com_dumpBuf.bin", 21) + le32(kDumpSize));
    EXPECT_EQ(file("/NVM/com_dumpBuf.bin"), mem.substr(kDumpBuf, kDumpSize));
    // Only 4 of the pair's 8 bytes lie inside the memory. Asking for 0 reports returns at once, so
    // a report sent in error would turn up as the first answer to the 3031 below.
    master_->ask(3030, le32(kMemSize - 4), 0);
    reps = master_->ask(3031, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].second, 3031);

    // 3026 loads a file written by another writer, 3025 reports it; 3024
    // goes back to the defaults (no dbg tier: silent reset) and saves them.
    const std::string header = file(config).substr(0, 264);
    ASSERT_EQ(file(config), header + record(""));
    // Sets the assert and warning flags and final action 1, EE_STALL. The last two bytes, D2 04,
    // replace the low half of the log size: 7640 becomes 1234, as the upper half is zero.
    const std::string other = record(std::string("\1\0\1\0\0\0\1\0\xd2\4", 10));
    std::ofstream(r + config, std::ios::binary) << header << other;
    // No report is expected, so this waits out the full 300 ms, which also leaves time for the
    // load before 3025 asks for the record.
    EXPECT_TRUE(master_->ask(3026, "", 1, 300).empty());
    reps = master_->ask(3025, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_TRUE(reps[0].first == 10 && reps[0].second == 3024 && reps[0].payload == other);
    reps = master_->ask(3024, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].payload, record(""));
    EXPECT_EQ(file(config), header + record(""));

    // 3028 sets final action 8, 3027 saves it: the next message ends with
    // the RAM-dump archive and the RAM-dump request.
    const std::string ramdump = record(std::string("\1\1\0\0\1\1\x08", 7));
    reps = master_->ask(3028, ramdump.substr(0, 7));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].payload, ramdump);
    // The save is needed because the record is loaded from the file again before a message; a
    // change in memory alone would be lost.
    EXPECT_TRUE(master_->ask(3027, "", 1, 300).empty());
    EXPECT_EQ(file(config), header + ramdump);
    // 700 bytes is not a multiple of tar's 512-byte block, so the archive must pad the file with
    // 324 bytes.
    std::string small(700, '\0');
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = char(i * 3);
    std::ofstream(r + "/data/small.bin", std::ios::binary) << small;
    // The middle name does not exist. The archive has to pass over it and still hold the two
    // others, which the check script is given.
    std::ofstream(r + "/system/etc/tel/ramdump_loglist") << "/NVM/com_HEAP.bin\n/data/missing\n/data/small.bin\n";
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    m.msgId = KAVREN_WDT_INT_MSG;
    ASSERT_TRUE(ceh_->send(std::string(reinterpret_cast<const char *>(&m), sizeof m), client_));
    // This line is logged at the end of a message, so the files and the ioctl log are complete
    // when they are checked below.
    ASSERT_TRUE(wait_for("/kavren.log", "KavrenTask: release_wake_lock", 60000));
    EXPECT_EQ(file("/sys/power/wake_lock"), "ErrorHandler");
    EXPECT_EQ(file("/sys/power/wake_unlock"), "ErrorHandler");
    const std::string check = "/usr/bin/python3 '" TEST_DIR "/check_archive.py' '" + r + "/tmp/ramfiletmp.tar.gz' '" + r +
                              "' /NVM/com_HEAP.bin /data/small.bin";
    EXPECT_EQ(std::system(check.c_str()), 0);
    // The working copies under "/NVM" must be gone once the archive stands in "/tmp".
    EXPECT_FALSE(access((r + "/NVM/ramfiletmp.tar.gz").c_str(), F_OK) == 0);
    EXPECT_FALSE(access((r + "/NVM/ramfiletmp.tar").c_str(), F_OK) == 0);
    int ramdumps = 0;
    for (const auto &l : devsim::testing::read_ioctl_log())
        ramdumps += l.node == "/dev/ceh" && l.request == KAVREN_CEH_RAMDUMP_IOCTL;
    EXPECT_EQ(ramdumps, 1);
    EXPECT_NE(file("/kavren.log").find("RAMDUMP Emulate PANIC"), std::string::npos);

    // Final action 6: the restart request, after which kavren is gone.
    master_->drain();
    const std::string gpio = record(std::string("\1\1\0\0\1\1\x06", 7));
    ASSERT_EQ(master_->ask(3028, gpio.substr(0, 7)).size(), 1u);
    EXPECT_TRUE(master_->ask(3027, "", 1, 300).empty());
    ASSERT_EQ(file(config), header + gpio);
    ASSERT_TRUE(ceh_->send(std::string(reinterpret_cast<const char *>(&m), sizeof m), client_));
    EXPECT_TRUE(wait_for("/reboot.log", "restart\n", 60000));
    EXPECT_NE(file("/kavren.log").find("GPIO Reset !!!"), std::string::npos);
    // kavren ended inside the final action: taken twice, released once.
    EXPECT_EQ(file("/sys/power/wake_lock"), "ErrorHandlerErrorHandler");
    EXPECT_EQ(file("/sys/power/wake_unlock"), "ErrorHandler");
    stop();
}


// The files of a directory under the root, by name.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns -1 when the file is gone, which happens when kavren renames or removes it between the
// listing and this call.
off_t size_of(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// kavren killed (-9) at points all through the archiving of a 40 MB CP RW
// dump: every archive under its final name is whole (gzip -t, tar tzf),
// none is world-readable-writable, and the next start removes what the
// killed run left half-written.
TEST_F(Daemon, ArchivesAreWholeOrAbsentWhereverKavrenIsKilled)
{
    MemoryFile cp("/dev/ceh", kSlowRw + kSlowRwSize);
    ASSERT_NO_FATAL_FAILURE(fill_slow_cp(cp, 12345));
    // Tier "0x7a20" makes EE_STALL the final action, and "QB1" becomes part of the archive names.
    // Both are set before the start because kavren reads the tier then.
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}, {"gsm.version.baseband", "QB1"}}));
    const std::string r = root_.root();
    const std::string dir = r + "/sdcard/log/modem_dump";
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    m.msgId = KAVREN_WDT_INT_MSG;
    const std::string wdt(reinterpret_cast<const char *>(&m), sizeof m);
    // A working file has a leading dot and the given tail. Returns its full path, or an empty
    // string when there is none.
    auto partial = [&](const char *tail) {
        for (const std::string &e : entries(dir))
            if (e[0] == '.' && ends_with(e, tail))
                return dir + "/" + e;
        return std::string();
    };
    // Where each trial is killed: the tar begun or half-way, the gzip copy
    // begun or under way, or the archive just published.
    const char *const kPoints[] = {"tar begun", "tar half", "gzip begun", "gzip going", "published"};
    std::map<std::string, int> killed;
    int whole = 0;
    for (int trial = 0; trial < 20; ++trial) {
        // With -M the whole 40 MB area is dumped, which makes the archiving last long enough to be
        // hit at each stage.
        ASSERT_TRUE(start({"-M", "yes"})) << trial;
        // What the killed run left is gone before anything else happens.
        for (const std::string &e : entries(dir)) {
            EXPECT_FALSE(e[0] == '.' || ends_with(e, ".tar")) << "left after a restart: " << e;
            EXPECT_TRUE(ends_with(e, ".tar.gz")) << e;
        }
        // The log is appended to across restarts, so the search for the end of this message starts
        // where the log ends now; an earlier run's line would match otherwise.
        const size_t logged = file("/kavren.log").size();
        const auto done = [&] {
            return file("/kavren.log").find("KavrenTask: release_wake_lock", logged) != std::string::npos;
        };
        ASSERT_TRUE(ceh_->send(wdt, client_));
        // Twenty trials over five points make four attempts at each.
        const int point = trial % 5;
        const auto reached = [&] {
            const std::string tar = partial(".tar.part"), gz = partial(".tar.gz.part");
            switch (point) {
            case 0: return !tar.empty();
            // Half of the area is 20 MB, so the kill falls in the middle of writing the tar.
            case 1: return !tar.empty() && size_of(tar) >= off_t(kSlowRwSize / 2);
            case 2: return !gz.empty();
            case 3: return !gz.empty() && size_of(gz) >= 256 * 1024;
            default: return done();
            }
        };
        std::string at = "finished first";
        for (const auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end;) {
            if (reached()) {
                at = kPoints[point];
                break;
            }
            if (done())
                break;  // the stage went by between two looks
            // A short pause, because some stages last only briefly and would be missed with a
            // longer one.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        root_.stop(9, 30000);
        ceh_.reset();
        ++killed[at];
        for (const std::string &e : entries(dir)) {
            // Working files may well be left at this moment; it is the next start that has to
            // remove them.
            if (e[0] == '.' || !ends_with(e, ".tar.gz"))
                continue;
            const std::string path = dir + "/" + e;
            EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0) << at << ": " << e;
            EXPECT_EQ(std::system(("tar tzf '" + path + "' > /dev/null 2>&1").c_str()), 0) << at << ": " << e;
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // main sets the umask to 0, so the mode must come from the call that creates the file.
            EXPECT_EQ(st.st_mode & 0777, 0640u) << e;
            ++whole;
        }
    }
    for (const auto &[at, n] : killed)
        printf("killed at \"%s\": %d\n", at.c_str(), n);
    printf("%d checks of archives under their final names, all whole\n", whole);
    // Asks for four different outcomes, not all five, since a stage can pass between two looks.
    EXPECT_GE(killed.size(), 4u) << "the kills did not spread over the archiving";
    // A last start cleans up; a full run then publishes one more archive.
    const size_t before = entries(dir).size();
    ASSERT_TRUE(start({"-M", "yes"}));
    for (const std::string &e : entries(dir))
        EXPECT_TRUE(e[0] != '.' && ends_with(e, ".tar.gz")) << e;
    const size_t logged = file("/kavren.log").size();
    ASSERT_TRUE(ceh_->send(wdt, client_));
    ASSERT_TRUE(eventually(
        [&] { return file("/kavren.log").find("KavrenTask: release_wake_lock", logged) != std::string::npos; },
        120000));
    const std::vector<std::string> after = entries(dir);
    // One more archive than before, but at most nine: with nine already there, the new one pushes
    // out the oldest.
    EXPECT_EQ(after.size(), std::min<size_t>(before + 1, 9));
    for (const std::string &e : after) {
        EXPECT_TRUE(e[0] != '.' && ends_with(e, ".tar.gz")) << e;
        EXPECT_EQ(std::system(("gzip -t '" + dir + "/" + e + "'").c_str()), 0) << e;
    }
    // Nothing kavren made is world-writable (stand-in sockets aside).
    std::vector<std::string> dirs = {r};
    while (!dirs.empty()) {
        const std::string d = dirs.back();
        dirs.pop_back();
        for (const std::string &e : entries(d)) {
            const std::string path = d + "/" + e;
            struct stat st {};
            // lstat and the link test keep the walk from following a link out of the root or round
            // in a circle.
            if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || path.rfind(r + "/uevent", 0) == 0)
                continue;
            if (path == r + "/tmp")
                continue;  // the test made it 0777 for the fake master
            EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.substr(r.size());
            if (S_ISDIR(st.st_mode))
                dirs.push_back(path);
        }
    }
    stop();
}

// A run killed before its archive is whole leaves the nine older archives
// as they were; the next whole run pushes out number 9 and adds number 1.
TEST_F(Daemon, KilledArchiveRunKeepsTheOlderArchives)
{
    MemoryFile cp("/dev/ceh", kSlowRw + kSlowRwSize);
    ASSERT_NO_FATAL_FAILURE(fill_slow_cp(cp, 777));
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}, {"gsm.version.baseband", "QB1"}}));
    const std::string r = root_.root();
    const std::string dir = r + "/sdcard/log/modem_dump";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::vector<std::string> old;
    for (int n = 1; n <= 9; ++n) {
        // The number is kept out of the stored tail, so the expected name after a shift can be
        // built by putting the next number in front.
        const std::string tail = "_modem_dump_QB1_old_2020-1-1-0-0-" + std::to_string(n) + ".tar.gz";
        std::ofstream(dir + "/" + std::to_string(n) + tail) << "archive " << n;
        old.push_back(tail);
    }
    std::vector<std::string> seeded = entries(dir);
    // readdir gives no fixed order, so lists are sorted before they are compared.
    std::sort(seeded.begin(), seeded.end());
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    m.msgId = KAVREN_WDT_INT_MSG;
    const std::string wdt(reinterpret_cast<const char *>(&m), sizeof m);

    ASSERT_TRUE(start({"-M", "yes"}));
    ASSERT_TRUE(ceh_->send(wdt, client_));
    const auto tar_begun = [&] {
        for (const std::string &e : entries(dir))
            if (e[0] == '.' && ends_with(e, ".tar.part"))
                return true;
        return false;
    };
    // The kill falls while the tar is still being written, before there is a finished archive to
    // make room for.
    ASSERT_TRUE(eventually(tar_begun, 120000)) << "no partial tar seen";
    root_.stop(9, 30000);
    ceh_.reset();
    ASSERT_TRUE(start({"-M", "yes"}));
    std::vector<std::string> kept = entries(dir);
    std::sort(kept.begin(), kept.end());
    // Equality covers both sides: the nine old archives keep their numbers, and the restart has
    // removed the partial tar.
    EXPECT_EQ(kept, seeded) << "a killed run moved or removed older archives";

    const size_t logged = file("/kavren.log").size();
    ASSERT_TRUE(ceh_->send(wdt, client_));
    ASSERT_TRUE(eventually(
        [&] { return file("/kavren.log").find("KavrenTask: release_wake_lock", logged) != std::string::npos; },
        120000));
    std::vector<std::string> want;
    // Numbers 1 to 8 move up by one, so "1_modem_dump_QB1_old..." is expected as
    // "2_modem_dump_QB1_old...". The old number 9 is left out because it must be gone.
    for (int n = 1; n <= 8; ++n)
        want.push_back(std::to_string(n + 1) + old[size_t(n - 1)]);
    std::string fresh;
    // The rest of the new name is not known in advance, so it is found by its number and baseband.
    // No shifted archive can match, since those now start at 2.
    for (const std::string &e : entries(dir))
        if (e.rfind("1_modem_dump_QB1_", 0) == 0 && ends_with(e, ".tar.gz"))
            fresh = e;
    ASSERT_FALSE(fresh.empty()) << "the whole run published no archive";
    EXPECT_EQ(std::system(("gzip -t '" + dir + "/" + fresh + "'").c_str()), 0);
    want.push_back(fresh);
    std::sort(want.begin(), want.end());
    std::vector<std::string> after = entries(dir);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, want);
    stop();
}

}  // namespace
