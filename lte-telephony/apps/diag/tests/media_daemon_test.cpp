// diag's SD, FS, TCP and UART media as a program under a private root: a
// fake vold on "/dev/socket/vold", "/proc/mounts" as a file, the simulated
// CP, the USB pty as the reference copy of the stream, a network namespace
// of the test's own with a tap "rndis0" and socat as the PC tool, and a pty
// "/dev/ttyS1" handed over by diag-client playing the AT server.
#include "sim_cp.h"

#include "../media/tests/cmdport_client.h"

#include <devsim/testing.h>
#include <diag/diag_al.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using devsim::testing::Launcher;
using devsim::testing::PtyNode;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lowest byte first: 0x1234 becomes 34 12 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// Does no bounds check, so callers first wait until the text is long enough, as with the 28-byte
// file headers.
uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
uint16_t get16(const std::string &s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
// Builds a frame of a 16-byte header and the payload: total length (4 bytes), sap, service, two
// zero bytes, id (4), a zero word (4). With no payload the length field is 16, so pcCommand(0x80,
// 0, 0) starts 10 00 00 00 80 00.
std::string pcCommand(uint8_t sap, uint8_t service, uint32_t id, const std::string &payload = "") {
    std::string c = le32(static_cast<uint32_t>(16 + payload.size()));
    c += static_cast<char>(sap);
    c += static_cast<char>(service);
    c += std::string(2, '\0') + le32(id) + le32(0) + payload;
    return c;
}
// The CP packets (source 0, first id 7) of a report stream, in order.
std::string cpPackets(const std::string &s) {
    std::string out;
    for (size_t at = 0; at + 16 <= s.size();) {
        const uint16_t length = get16(s, at);
        // A length under 16 would stall or misalign the walk. A last packet that has not fully
        // arrived is left out, so the function can be polled on a growing stream: with 30 bytes of
        // a 40-byte packet there, the walk stops before it.
        if (length < 16 || at + length > s.size()) break;
        if (get16(s, at + 4) == 0 && get16(s, at + 8) == 7) out += s.substr(at, length);
        at += length;
    }
    return out;
}
// Walks the packets as cpPackets does, but looks at the first id alone, whatever the source. The
// tests use it with 0xFFFF to spot the answer to the PC tool's connect.
bool hasPacketFrom(const std::string &s, uint16_t firstId) {
    for (size_t at = 0; at + 16 <= s.size();) {
        const uint16_t length = get16(s, at);
        if (length < 16 || at + length > s.size()) break;
        if (get16(s, at + 8) == firstId) return true;
        at += length;
    }
    return false;
}

// Goes in front of the client's path in a shell command, hence the trailing space; a native build
// runs the client directly.
std::string emulatorPrefix() {
#ifdef DIAG_CLIENT_EMULATOR
    return std::string(DIAG_CLIENT_EMULATOR) + " " + DIAG_CLIENT_EMULATOR_ARGS + " ";
#else
    return "";
#endif
}
// The clock preload cannot go before a sanitizer's runtime.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GCC announces its sanitizers with these macros. Clang is asked through __has_feature, in a
    // nested #if because a compiler without it could not parse the expression.
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool crossBuild() {
#ifdef DIAG_CLIENT_EMULATOR
    return true;
#else
    return false;
#endif
}

// A file that does not exist yet reads as an empty string, so tests can poll for a size or a text
// without checking for the file first.
std::string slurp(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything a descriptor yields, read on its own thread.
class Reader {
public:
    // Borrows the descriptor and does not close it, so whoever owns it has to outlive the Reader.
    // The thread starts in the constructor's body, when the flags, the lock and the buffer already
    // exist.
    explicit Reader(int fd) : fd_(fd) { thread_ = std::thread([this] { run(); }); }
    ~Reader() {
        stop_ = true;
        thread_.join();
    }
    std::string bytes() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    // Lets a test compare from a chosen moment on, without what the descriptor yielded earlier.
    void clear() {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_.clear();
    }
    bool closed() const { return closed_; }

private:
    void run() {
        char b[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor waits for the thread to notice stop_.
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd_, b, sizeof b);
            if (n <= 0) {
                closed_ = n == 0 || errno != EAGAIN;
                // End of file or an error does not end the loop: a pty master reports an error
                // while nobody has the slave open, and yields data again once somebody does. The
                // pause keeps the loop from spinning, because poll returns at once in that state.
                std::this_thread::sleep_for(5ms);
                continue;
            }
            // Taken after the read, so bytes() and clear() do not wait for the descriptor.
            std::lock_guard<std::mutex> hold(lock_);
            bytes_.append(b, static_cast<size_t>(n));
        }
    }
    int fd_;
    std::atomic<bool> stop_{false}, closed_{false};
    std::mutex lock_;
    std::string bytes_;
    std::thread thread_;
};

// The volume daemon: takes diag's connection and sends it texts.
class FakeVold {
public:
    // Built in SetUp, so the socket is listening before diag starts. On failure listen_ is -1,
    // which poll ignores, and accept() then times out with false.
    FakeVold() {
        sandbox_mkdir("/dev", 0755);
        sandbox_mkdir("/dev/socket", 0755);
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        socklen_t length = sizeof a;
        sandbox_unix_address("/dev/socket/vold", &a, &length);
        if (bind(listen_, reinterpret_cast<sockaddr *>(&a), length) != 0 || listen(listen_, 4) != 0) {
            close(listen_);
            listen_ = -1;
        }
    }
    ~FakeVold() {
        if (client_ >= 0) close(client_);
        if (listen_ >= 0) close(listen_);
    }
    bool accept(int timeoutMs) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        // A new connection replaces the previous one, and send() writes to the latest.
        if (client_ >= 0) close(client_);
        // The :: picks the system call, which the member of the same name would otherwise hide.
        client_ = ::accept(listen_, nullptr, nullptr);
        return client_ >= 0;
    }
    // A message with its NUL, in pieces of at most piece bytes.
    void send(const std::string &text, size_t piece = 1000) {
        // The NUL ends a message on the stream. The text of mounted() has 84 characters, 85 bytes
        // with the NUL, so mounted(20) sends four pieces of 20 and one of 5. The receiver has to
        // join them up to the NUL, and the 30 ms pauses make it likely that they arrive apart.
        const std::string m = text + '\0';
        for (size_t at = 0; at < m.size(); at += piece) {
            ::send(client_, m.data() + at, std::min(piece, m.size() - at), MSG_NOSIGNAL);
            std::this_thread::sleep_for(30ms);
        }
    }
    void mounted(size_t piece = 1000) {
        send("605 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)", piece);
    }
    void unmounted() { send("605 Volume sdcard /mnt/shell/emulated state changed from 4 (Mounted) to 5 (Unmounting)"); }

private:
    int listen_ = -1;
    int client_ = -1;
};

// Sets up diag's surroundings under a private root, but leaves the start to each test: config(),
// properties and further devices come first, then start().
class MediaDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, since the folders, files, pty and sockets made below belong to this
        // root.
        root_.enter();
        // Parents stand before their children, so each folder has a place to go when its turn
        // comes.
        for (const char *d : {"/tmp", "/data", "/data/property", "/proc", "/sdcard", "/nvm", "/nvm/mdb", "/sys",
                              "/sys/class", "/sys/class/android_usb", "/sys/class/android_usb/android0",
                              "/sys/devices", "/sys/devices/virtual", "/sys/devices/virtual/android_usb",
                              "/sys/devices/virtual/android_usb/android0"})
            sandbox_mkdir(d, 0755);
        write("/data/property/persist.sys.timezone", "UTC\n");
        // No line for /mnt/shell/emulated: diag starts with the card absent, and a test adds that
        // line when the card should be there.
        write("/proc/mounts", "rootfs / rootfs ro 0 0\n");
        write("/nvm/mdb/AP_MDB.zip", "the AP's message database");
        // Longer than 65536 bytes, so a copy cut off after one 64 KiB block would show in the
        // comparison.
        write("/nvm/mdb/CP_MDB.zip", std::string(70000, 'm'));
        setUsb(true);
        usb_ = std::make_unique<PtyNode>("/dev/ttydiag0");
        cp_ = std::make_unique<SimCp>();
        vold_ = std::make_unique<FakeVold>();
        ASSERT_TRUE(usb_->ok());
    }
    void TearDown() override {
        // Printed while the root still exists, and only for a failed test with DIAG_TEST_LOG set.
        if (HasFailure() && getenv("DIAG_TEST_LOG")) fprintf(stderr, "%s\n", log().c_str());
        root_.stop(SIGKILL);
        // The reader polls the master that usb_ owns, so it stops before usb_ is destroyed.
        usbReader_.reset();
    }
    void write(const std::string &path, const std::string &text) {
        std::ofstream(devsim::testing::rooted(path), std::ios::binary | std::ios::trunc) << text;
    }
    // Not devsim's rooted(): it makes the parent folders, which the daemon
    // must be the one to create.
    std::string read(const std::string &path) { return slurp(root_.root() + path); }
    // Changes the two files only. A test that wants diag to notice sends the uevent itself.
    void setUsb(bool configured) {
        write("/sys/class/android_usb/android0/state", configured ? "CONFIGURED\n" : "DISCONNECTED\n");
        write("/sys/devices/virtual/android_usb/android0/functions", configured ? "tolquin_diag,adb\n" : "adb\n");
    }
    void config(const std::string &text) { write("/data/tlqn_tel_diag.cfg", text); }
    bool start(const std::map<std::string, std::string> &env = {}) {
        std::map<std::string, std::string> all = {{"NVM_ROOT_DIR", "/nvm"}};
        // insert keeps keys already present, so a caller can add variables but cannot replace
        // NVM_ROOT_DIR.
        all.insert(env.begin(), env.end());
        // The file after -f is the one log() reads, so waitLog() and count() depend on this
        // argument.
        if (!root_.start(DIAG_PATH, {"-L", "8", "-f", "/diag.log"}, all)) return false;
        // On a second start the old reader has to be reset beforehand: the new one is built before
        // the assignment drops the old, and two readers on one master would share out its bytes
        // between them.
        usbReader_ = std::make_unique<Reader>(usb_->master());
        return cp_->connected(30000);
    }
    std::string log() { return slurp(root_.root() + "/diag.log"); }
    // Counts over the whole log and not from the last call. To wait for a repeated event, give
    // waitLog the running total, such as 3 for the third accepted client.
    int count(const std::string &text) {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    // Tries done before looking at the clock, so it runs at least once even with a timeout of 0.
    // The limit is checked between calls, so a slow done can overrun it.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool waitLog(const std::string &text, int timeoutMs = 30000, int times = 1) {
        return waitFor([&] { return count(text) >= times; }, timeoutMs);
    }
    // The PC tool's connect on a port diag has just opened, said again each
    // second until answered: diag flushes the port's input right after opening it.
    template <class Port, class Reader>
    bool connectPc(Port &port, Reader &reader) {
        for (const auto end = Clock::now() + 30s; Clock::now() < end;) {
            if (!port.write(pcCommand(0x80, 0, 0))) return false;
            // A connect said twice may be answered twice. That does not disturb the later stream
            // checks, since cpPackets passes only packets with first id 7.
            if (waitFor([&] { return hasPacketFrom(reader.bytes(), 0xFFFF); }, 1000)) return true;
        }
        return false;
    }
    // A command-port exchange: every command's reply, or what came in 30 s.
    std::string command(const std::string &printfText) {
        return cmdport_test::commands(root_.root() + "/tmp/DIAG_CMD_SOCKET", printfText);
    }
    // Targets of diag's open descriptors.
    std::vector<std::string> openFiles() {
        std::vector<std::string> out;
        // The host's own /proc, not the one under the root, because the pid is the real process.
        const std::string dir = "/proc/" + std::to_string(root_.pid()) + "/fd";
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                char target[512];
                // readlink adds no NUL, so the length it returns is used. The entries "." and ".."
                // and descriptors closed meanwhile fail here and are passed over.
                const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
                if (n > 0) out.emplace_back(target, static_cast<size_t>(n));
            }
            closedir(d);
        }
        return out;
    }
    // Matches a part of the path, because the targets are host paths that start with the private
    // root. A process that has ended has no readable list, so the answer is then false.
    bool holds(const std::string &part) {
        for (const auto &f : openFiles())
            if (f.find(part) != std::string::npos) return true;
        return false;
    }
    // Looks for a message of type 3 whose first payload word is the state. One match anywhere in
    // the list is enough; its place there does not matter.
    bool waitState(uint32_t state, int timeoutMs = 30000) {
        return cp_->waitFor(
            [&](const std::vector<SimCp::Sent> &s) {
                for (const auto &m : s)
                    if (m.type == 3 && get32(m.payload, 0) == state) return true;
                return false;
            },
            timeoutMs);
    }
    // Declared first and so destroyed last: the peers close their descriptors before the launcher
    // goes.
    Launcher root_;
    std::unique_ptr<PtyNode> usb_;
    std::unique_ptr<SimCp> cp_;
    std::unique_ptr<FakeVold> vold_;
    std::unique_ptr<Reader> usbReader_;
};

// log_size counts in units of 1048576 bytes, as the size checks show, so about 1.5 MB of stream
// fills one file and part of a second. auto_inc makes folder_num 4 become 5 at the first mount.
const char kSdConfig[] =
    "[SystemSettings]\ndefault_media = 2\n"
    "[SDSettings]\nlog_size = 1\nmax_log_num = 3\nauto_inc = 1\nfolder_num = 4\n";

TEST_F(MediaDaemon, SdLogFollowsVoldWithHeadersRotationFoldersAndMdbCopies) {
    config(kSdConfig);
    // The property gives the folder names their "QB1234" start, so it is set before diag runs.
    devsim::testing::seed_properties({{"gsm.version.baseband", "QB1234"}});
    // A fixed clock where the preload works (not through the emulator).
    std::map<std::string, std::string> env;
    const char *faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    const bool fixedClock = !crossBuild() && !sanitized() && access(faketime, R_OK) == 0;
    // The "@" makes the faked clock start at this time and run on, so the time stamps below are
    // checked against a range. The monotonic clock stays real.
    if (fixedClock)
        env = {{"LD_PRELOAD", faketime}, {"FAKETIME", "@2026-03-04 05:06:07"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
               {"TZ", "UTC"}};
    // Taken before the start, so a file's time stamp cannot be lower when the real clock is used.
    const uint32_t t0 = static_cast<uint32_t>(time(nullptr));
    ASSERT_TRUE(start(env));
    ASSERT_TRUE(vold_->accept(30000)) << "diag connects to vold once the CP confirmed";
    ASSERT_TRUE(waitLog("Connected to vold"));
    // The card mounts: the message arrives in pieces.
    vold_->mounted(20);
    ASSERT_TRUE(waitLog("Vold Msg: 605 Volume sdcard /mnt/shell/emulated"));
    const std::string folder = "/sdcard/QB1234_CPLog005";  // auto_inc: 4 + 1
    // The header is seven 32-bit words, 28 bytes. Waiting for that size makes it complete before
    // any field is read.
    ASSERT_TRUE(waitFor([&] { return read(folder + "/sdlog000.sdl").size() >= 28; }));
    EXPECT_NE(read("/data/tlqn_tel_diag.cfg").find("folder_num = 5"), std::string::npos);
    // The copies are made beside the log file, maybe still while it opens.
    EXPECT_TRUE(waitFor([&] { return read(folder + "/AP_MDB.zip") == "the AP's message database"; }));
    EXPECT_TRUE(waitFor([&] { return read(folder + "/CP_MDB.zip") == std::string(70000, 'm'); }));
    struct stat st{};
    ASSERT_EQ(stat((root_.root() + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    ASSERT_EQ(stat((root_.root() + folder + "/sdlog000.sdl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // The USB medium beside it is the reference copy.
    EXPECT_EQ(command("start USB\\0"), std::string("SUCCESS\0", 8));
    ASSERT_TRUE(waitState(4));
    std::this_thread::sleep_for(300ms);
    // The files are compared with the whole USB copy further down, so what USB got before the
    // stream is dropped here.
    usbReader_->clear();
    const std::string stream = SimCp::packets(0, 3000, 31, 1000);  // about 1.5 MB
    cp_->stream(stream, 32);
    ASSERT_TRUE(waitFor([&] { return cpPackets(usbReader_->bytes()).size() == stream.size(); }, 30000));
    const std::string f0 = read(folder + "/sdlog000.sdl"), f1 = read(folder + "/sdlog001.sdl");
    ASSERT_GE(f0.size(), 28u + 1048576) << "rotation at log_size";
    // The file may end with the packet that crosses the limit, so its size stays below 28 +
    // 1048576 + 1100 = 1049704.
    EXPECT_LT(f0.size(), 28u + 1048576 + 1100) << "one packet past log_size at most";
    // Each file has its own header, so 28 bytes are cut from both before the halves are joined
    // again.
    EXPECT_EQ(cpPackets(f0.substr(28) + f1.substr(28)), stream);
    EXPECT_TRUE(f0.substr(28) + f1.substr(28) == usbReader_->bytes()) << "the SD files and the USB copy differ";
    for (const auto &[file, number] : {std::pair{f0, 0u}, {f1, 1u}}) {
        EXPECT_EQ(get32(file, 0), 1u);
        EXPECT_EQ(get32(file, 4), 1u);
        EXPECT_EQ(get32(file, 8), 1u) << "the build's trace-database identifier";
        EXPECT_EQ(get32(file, 12), 0x1234u) << "the CP version of the confirm";
        EXPECT_EQ(get32(file, 16), number);
        if (fixedClock) {
            EXPECT_GE(get32(file, 20), 1772600767u);  // 2026-03-04 05:06:07 UTC
            // Allows two minutes between the start of the faked clock and the opening of the file.
            EXPECT_LT(get32(file, 20), 1772600767u + 120);
        } else {
            EXPECT_GE(get32(file, 20), t0);
        }
        EXPECT_EQ(get32(file, 24), 0u);
    }

    // A new CP version: the next file carries it.
    cp_->setVersion(0x5678);
    cp_->linkDown();
    cp_->linkUp();
    ASSERT_TRUE(waitFor([&] { return read(folder + "/sdlog002.sdl").size() >= 28; }));
    EXPECT_EQ(get32(read(folder + "/sdlog002.sdl"), 12), 0x5678u);

    // "folder": the next numbered folder, persisted, with sdlog000 there.
    EXPECT_EQ(command("folder\\0"), std::string("SUCCESS\0", 8));
    ASSERT_TRUE(waitFor([&] { return read("/sdcard/QB1234_CPLog006/sdlog000.sdl").size() >= 28; }));
    EXPECT_NE(read("/data/tlqn_tel_diag.cfg").find("folder_num = 6"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return read("/sdcard/QB1234_CPLog006/CP_MDB.zip").size() == 70000u; }));

    // Unmount closes the file; a new mount (auto_inc) starts at 000 in 007.
    vold_->unmounted();
    // Waits for the release before the new mount, so that holds() below cannot be satisfied by a
    // file of the old one.
    ASSERT_TRUE(waitFor([&] { return !holds("sdlog"); }));
    vold_->mounted();
    ASSERT_TRUE(waitFor([&] { return holds("QB1234_CPLog007/sdlog000.sdl"); }));
    // SIGTERM closes the file and diag goes on.
    kill(root_.pid(), SIGTERM);
    ASSERT_TRUE(waitLog("SIGTERM received in SD state machine"));
    ASSERT_TRUE(waitFor([&] { return !holds("sdlog"); }));
    EXPECT_EQ(root_.wait(200), -1);

    // Restarted, the folder number goes on from the saved one.
    root_.stop(SIGKILL);
    usbReader_.reset();
    cp_.reset();
    cp_ = std::make_unique<SimCp>();
    // No vold message follows this time: the card is found from the mount table at the start. The
    // number goes from the saved 7 to 8.
    write("/proc/mounts", "/dev/fuse /mnt/shell/emulated fuse rw 0 0\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitFor([&] { return holds("QB1234_CPLog008/sdlog000.sdl"); }, 30000));
}

TEST_F(MediaDaemon, BootLogUntilTheCardMountsThenSdTakesOver) {
    config("[SystemSettings]\ndefault_media = 2\n"
           "[BootLogSettings]\nenable = 1\nlog_size = 1\nmax_log_num = 2\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(vold_->accept(30000));
    ASSERT_TRUE(waitFor([&] { return read("/data/orla/fslog000.sdl").size() >= 28; }));
    struct stat st{};
    ASSERT_EQ(stat((root_.root() + "/data/orla").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    // More than two files of 1048576 bytes, so the second one also reaches its limit.
    const std::string stream = SimCp::packets(0, 4400, 41, 1000);  // about 2.2 MB
    cp_->stream(stream, 42);
    // Two files of log_size, then the boot log stops itself.
    ASSERT_TRUE(waitFor([&] { return command("print active\\0") == std::string("SUCCESS SD\0", 11); }, 30000));
    const std::string f0 = read("/data/orla/fslog000.sdl"), f1 = read("/data/orla/fslog001.sdl");
    EXPECT_GE(f0.size(), 28u + 1048576);
    EXPECT_GE(f1.size(), 28u + 1048576);
    EXPECT_EQ(get32(f1, 16), 1u);
    EXPECT_EQ(get32(f1, 12), 0x1234u);
    // 56 is the two 28-byte headers. The files hold the stream from its first byte without a gap;
    // what came after the second file filled is not in them.
    EXPECT_EQ(stream.substr(0, f0.size() + f1.size() - 56), f0.substr(28) + f1.substr(28));
    EXPECT_NE(access((root_.root() + "/data/orla/fslog002.sdl").c_str(), F_OK), 0);

    // A new CP version while the card is not there opens no SD file.
    cp_->setVersion(0x4321);
    cp_->linkDown();
    cp_->linkUp();
    ASSERT_TRUE(waitLog("CP version 0x4321"));
    // Gives diag time to open a file it should not open, before the test looks for one.
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(access((root_.root() + "/sdlog000.sdl").c_str(), F_OK), 0);
    EXPECT_NE(access((root_.root() + "/sdcard/Log000").c_str(), F_OK), 0);

    // Restarted, it continues the numbering; the card's mount stops it.
    EXPECT_EQ(command("start FS\\0"), std::string("SUCCESS\0", 8));
    ASSERT_TRUE(waitFor([&] { return read("/data/orla/fslog002.sdl").size() >= 28; }));
    EXPECT_EQ(get32(read("/data/orla/fslog002.sdl"), 12), 0x4321u);
    const std::string more = SimCp::packets(5000, 50, 43, 1000);
    cp_->stream(more, 44);
    ASSERT_TRUE(waitFor([&] { return read("/data/orla/fslog002.sdl").size() == 28 + more.size(); }));
    // The table is written before the message, so it already shows the card when diag hears of the
    // mount.
    write("/proc/mounts", "/dev/fuse /mnt/shell/emulated fuse rw 0 0\n");
    vold_->mounted();
    ASSERT_TRUE(waitLog("bytes totally sent in FS"));
    // The count: everything written to the three files after their headers.
    EXPECT_EQ(count(std::to_string(f0.size() + f1.size() - 56 + more.size()) + " bytes totally sent in FS"), 1)
        << log().substr(log().find("bytes totally sent in FS") - 40, 80);
    // Exactly one line in all: the first run, which ended by itself at its limit, did not write
    // one.
    EXPECT_EQ(count("bytes totally sent in FS"), 1);
    EXPECT_EQ(command("print active\\0"), std::string("SUCCESS SD\0", 11));
    // Both conditions together: the SD log is open and no boot log file is held any more.
    ASSERT_TRUE(waitFor([&] { return holds("sdlog000.sdl") && !holds("fslog"); }));
}

// ---- PC media ----------------------------------------------------------------

// This process moves to a network namespace of its own with a tap "rndis0"
// (the tests after it stay there); no address outside it is ever used.
bool enterNetworkNamespace() {
    static int state = -1;
    if (state < 0) {
        // The order matters: the ip commands run only after unshare has succeeded, so a failure
        // cannot change the host's interfaces. The result is kept, and after a failure each later
        // test that needs the namespace skips as well.
        state = geteuid() == 0 && unshare(CLONE_NEWNET) == 0 &&
                system("ip link set lo up && ip tuntap add dev rndis0 mode tap") == 0;
    }
    return state == 1;
}

// Returns what the command printed on its standard output; the exit status is dropped.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
    return out;
}

// -H leaves out the header line, so an empty output means that nothing listens on this address and
// port.
bool listening() { return !run("ss -Hltn src 192.168.1.101:12345").empty(); }

// The PC tool: socat - TCP:192.168.1.101:12345, fed through a pipe, its
// output kept in a file.
class PcTool {
public:
    explicit PcTool(const std::string &out) : out_(out) {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(p[0], 0);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            // Left open, this copy of the write end would keep socat's own input from ending, and
            // finish() would have no effect.
            close(p[1]);
            execlp("socat", "socat", "-", "TCP:192.168.1.101:12345", static_cast<char *>(nullptr));
            // Reached only when exec fails. _exit leaves without running the test program's exit
            // handlers in the child.
            _exit(127);
        }
        close(p[0]);
        in_ = p[1];
    }
    ~PcTool() {
        finish();
        // ended() sets pid_ to -1 once it has reaped socat. Without this test kill would then get
        // -1, which signals every process it may reach.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool write(const std::string &bytes) {
        return ::write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    std::string output() const { return slurp(out_); }
    // Closing the pipe is end of input for socat, which then closes its side of the connection. A
    // second call does nothing, so the destructor can call it again.
    void finish() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    // socat ended within timeoutMs.
    bool ended(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::string out_;
    pid_t pid_ = -1;
    int in_ = -1;
};

// Connects without socat, so that the test holds the socket itself and can set its options. The
// caller closes it; -1 means the connection was not made.
int connectRaw() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(12345);
    a.sin_addr.s_addr = inet_addr("192.168.1.101");
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

TEST_F(MediaDaemon, TcpServesOneClientAtATimeAndFollowsResetsAndTheCable) {
    if (!enterNetworkNamespace()) GTEST_SKIP() << "needs root, a network namespace and /dev/net/tun";
    config("[SystemSettings]\ndefault_media = 3\n");
    ASSERT_TRUE(start());
    // diag gives the interface its address and listens a second later.
    ASSERT_TRUE(waitFor(listening, 30000));
    EXPECT_NE(run("ip -o -4 addr show dev rndis0").find("inet 192.168.1.101/24"), std::string::npos);

    auto pc = std::make_unique<PcTool>(root_.root() + "/pc1.out");
    ASSERT_TRUE(waitLog("is accepted!"));
    ASSERT_TRUE(waitState(4));
    // The listener is gone while a client is served, so the attempt below is refused instead of
    // waiting in a queue.
    EXPECT_FALSE(listening());
    const int second = connectRaw();
    EXPECT_LT(second, 0) << "one client at a time";
    if (second >= 0) close(second);
    // Commands in (the PC tool's connect is answered), the stream out.
    ASSERT_TRUE(pc->write(pcCommand(0x80, 0, 0)));
    ASSERT_TRUE(waitFor([&] { return hasPacketFrom(pc->output(), 0xFFFF); }));
    const std::string stream = SimCp::packets(0, 2000, 51, 600);
    cp_->stream(stream, 52);
    // Waits for the size first and compares once, so a stream still on its way is not taken for a
    // wrong one.
    ASSERT_TRUE(waitFor([&] { return cpPackets(pc->output()).size() >= stream.size(); }, 30000));
    EXPECT_TRUE(cpPackets(pc->output()) == stream);

    // The PC closes: a fresh listener; a reset: one more.
    pc->finish();
    ASSERT_TRUE(waitLog("TCP Connection closed by peer"));
    ASSERT_TRUE(waitFor(listening, 30000));
    const int reset = connectRaw();
    ASSERT_GE(reset, 0);
    // The first client already left one such line in the log, so the second is awaited by its
    // count.
    ASSERT_TRUE(waitLog("is accepted!", 30000, 2));
    // Lingering on with a time of 0 makes close send a reset instead of an orderly end.
    const linger abort = {1, 0};
    setsockopt(reset, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(reset);
    ASSERT_TRUE(waitLog("TCP Connection reset by peer"));
    EXPECT_EQ(count("TCP Connection reset by peer"), 1);
    ASSERT_TRUE(waitFor(listening, 30000));

    // Cable out with the interface still up: nothing; with it down: the
    // connection goes.
    pc = std::make_unique<PcTool>(root_.root() + "/pc2.out");
    ASSERT_TRUE(waitLog("is accepted!", 30000, 3));
    // The files change before the event goes out, so diag finds the cable gone when it looks.
    setUsb(false);
    auto cableOut = [] {
        devsim::testing::broadcast_uevent(
            "change", "/devices/virtual/android_usb/android0",
            {{"ACTION", "change"}, {"SUBSYSTEM", "android_usb"}, {"USB_STATE", "DISCONNECTED"}});
    };
    cableOut();
    ASSERT_TRUE(waitLog("net interface rndis0 is up"));
    // Checked after the log line, when diag has already dealt with the event: the connection has
    // to survive it.
    EXPECT_FALSE(pc->ended(300));
    ASSERT_EQ(system("ip link set rndis0 down"), 0);
    cableOut();
    ASSERT_TRUE(waitLog("net interface rndis0 is down"));
    EXPECT_TRUE(pc->ended(5000)) << "diag closed the connection";
    ASSERT_TRUE(waitFor(listening, 30000)) << "and listens again";
}

TEST_F(MediaDaemon, TcpPortHeldBusyGivesTwentyRetriesThenBoot) {
    if (!enterNetworkNamespace()) GTEST_SKIP() << "needs root, a network namespace and /dev/net/tun";
    // The holder needs the address before diag has assigned it. "replace" also works when the test
    // before left it there, and "up" undoes that test's "down".
    ASSERT_EQ(system("ip addr replace 192.168.1.101/24 dev rndis0 && ip link set rndis0 up"), 0);
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // past connections of the test before may linger
    setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(12345);
    a.sin_addr.s_addr = inet_addr("192.168.1.101");
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Being bound is not enough: Linux lets two sockets with SO_REUSEADDR share a port as long as
    // neither listens.
    ASSERT_EQ(listen(holder, 1), 0);
    config("[SystemSettings]\ndefault_media = 3\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("Enter TCPPrepareGiveUpEventHandler", 90000));
    // Twenty failed binds and as many retry events have to be in the log before diag gives up.
    EXPECT_EQ(count("bind tcp socket on 192.168.1.101:12345 error:Address already in use"), 20);
    EXPECT_EQ(count("Enter TCPPrepareRetryEventHandler"), 20);
    close(holder);
    // The port is free now, so a diag that was still trying would get time to take it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(listening()) << "in Boot until started again";
    // Two commands in one exchange bring two replies back to back, 2 x 8 = 16 bytes with their
    // NULs.
    EXPECT_EQ(command("stop TCP\\0start TCP\\0"), std::string("SUCCESS\0SUCCESS\0", 16));
    EXPECT_TRUE(waitFor(listening, 30000));
}

TEST_F(MediaDaemon, UartHandedOverByTheAtServerAndBack) {
    PtyNode uart("/dev/ttyS1");
    ASSERT_TRUE(uart.ok());
    char slave[256] = "";
    // /proc shows the pty's real slave path for an open descriptor and not the link /dev/ttyS1, so
    // holds() needs the link's target. The last byte of the buffer stays 0 and ends the string.
    ASSERT_GT(readlink(devsim::testing::rooted("/dev/ttyS1").c_str(), slave, sizeof slave - 1), 0);
    config("[SystemSettings]\ndefault_media = 0\n");
    devsim::testing::seed_properties({{"test.voss.uart_production", "1"}});
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("DIAG_HANDSHAKE_CONFIRM"));
    const std::string clientOut = root_.root() + "/atserver.out";
    FILE *atServer = popen((emulatorPrefix() + DIAG_CLIENT_PATH + " > " + clientOut + " 2>&1").c_str(), "w");
    ASSERT_NE(atServer, nullptr);
    ASSERT_TRUE(waitLog("CMM register message"));
    fputs("atswitch\n", atServer);
    // The pipe to the client is buffered, so without the flush the line would stay in this process
    // and the wait below would time out.
    fflush(atServer);
    ASSERT_TRUE(waitLog("AT switch message"));
    ASSERT_TRUE(waitFor([&] { return holds(slave); }));
    ASSERT_TRUE(waitState(4));
    // Declared after uart and therefore destroyed before it, while the master is still open.
    Reader pc(uart.master());
    ASSERT_TRUE(connectPc(uart, pc));
    const std::string stream = SimCp::packets(0, 300, 61, 300);
    cp_->stream(stream, 62);
    ASSERT_TRUE(waitFor([&] { return cpPackets(pc.bytes()).size() >= stream.size(); }, 30000));
    EXPECT_TRUE(cpPackets(pc.bytes()) == stream);

    // diag's command 1 hands the port back to the AT server.
    ASSERT_TRUE(uart.write(pcCommand(0x81, 0, 1)));
    ASSERT_TRUE(waitFor([&] { return slurp(clientOut).find("atswitch back") != std::string::npos; }));
    // The release has to be seen before the next switch; otherwise the wait for holds() after it
    // could be met by the old descriptor.
    ASSERT_TRUE(waitFor([&] { return !holds(slave); }));
    // Switched again, then stopped through the command port.
    fputs("atswitch\n", atServer);
    fflush(atServer);
    ASSERT_TRUE(waitFor([&] { return holds(slave); }));
    EXPECT_EQ(command("stop UART\\0"), std::string("SUCCESS\0", 8));
    EXPECT_TRUE(waitFor([&] { return !holds(slave); }));
    fputs("quit\n", atServer);
    // pclose waits for the client to end, which is why "quit" goes first.
    pclose(atServer);
}

TEST_F(MediaDaemon, StoredDefaultFilterWithholdsOnlyFromTheUart) {
    // The stored default names second ids 5 and 17; USB keeps every packet.
    CpTraceFilter f{};
    f.version = 2;
    memcpy(f.name, "uart", 4);
    f.useIdBitmap = 1;
    // One bit for each id, eight to a byte: 5 sets bit 5 of byte 0 (0x20), 17 sets bit 1 of byte 2
    // (0x02).
    for (const uint32_t id : {5u, 17u}) f.idBitmap[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
    // Computed last, after the other fields have their values, or it would not match what is
    // stored.
    f.checksum = cpTraceFilterChecksum(&f);
    // Names differ by case here: this folder is not the /nvm that SetUp made and NVM_ROOT_DIR
    // names.
    sandbox_mkdir("/NVM", 0755);
    write("/NVM/default_filter", std::string(reinterpret_cast<const char *>(&f), sizeof f));
    PtyNode uart("/dev/ttyS1");
    ASSERT_TRUE(uart.ok());
    char slave[256] = "";
    ASSERT_GT(readlink(devsim::testing::rooted("/dev/ttyS1").c_str(), slave, sizeof slave - 1), 0);
    config("[SystemSettings]\ndefault_media = 1\n");
    devsim::testing::seed_properties({{"test.voss.uart_production", "1"}});
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitLog("default filter loaded"));
    ASSERT_TRUE(waitLog("DIAG_HANDSHAKE_CONFIRM"));
    ASSERT_TRUE(waitState(4));
    // USB, the medium before the hand-over, gets every packet.
    const std::string first = SimCp::packets(0, 300, 62, 300);
    cp_->stream(first, 61);
    ASSERT_TRUE(waitFor([&] { return cpPackets(usbReader_->bytes()).size() >= first.size(); }, 30000));
    EXPECT_TRUE(cpPackets(usbReader_->bytes()) == first);
    FILE *atServer = popen((emulatorPrefix() + DIAG_CLIENT_PATH + " > /dev/null 2>&1").c_str(), "w");
    ASSERT_NE(atServer, nullptr);
    ASSERT_TRUE(waitLog("CMM register message"));
    fputs("atswitch\n", atServer);
    fflush(atServer);
    ASSERT_TRUE(waitFor([&] { return holds(slave); }));
    ASSERT_TRUE(waitState(4));
    Reader pc(uart.master());
    ASSERT_TRUE(connectPc(uart, pc));
    const std::string stream = SimCp::packets(0, 300, 63, 300);
    std::string kept;
    // Each packet starts with its length, which leads to the next one. The expected stream is
    // built by leaving out the packets whose second id, at offset 10, is 5 or 17.
    for (size_t at = 0; at < stream.size(); at += get16(stream, at)) {
        const uint16_t second = get16(stream, at + 10);
        if (second != 5 && second != 17) kept += stream.substr(at, get16(stream, at));
    }
    // Makes sure the stream does contain packets to withhold; with none, the comparison would pass
    // without a filter.
    ASSERT_LT(kept.size(), stream.size());
    cp_->stream(stream, 64);
    ASSERT_TRUE(waitFor([&] { return cpPackets(pc.bytes()).size() >= kept.size(); }, 30000));
    // The wait above ends as soon as enough bytes are there. The pause lets a packet that slipped
    // past the filter arrive and spoil the comparison.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(cpPackets(pc.bytes()) == kept);
    EXPECT_EQ(command("stop UART\\0"), std::string("SUCCESS\0", 8));
    fputs("quit\n", atServer);
    pclose(atServer);
}

}  // namespace
