// cplogd as a program under a private root: the simulated IML driver on
// "/dev/imldev0", a fake vold, "/proc/mounts" as a file, socat as the
// command-port client.
#include "sim_iml.h"

#include "../../diag/media/tests/cmdport_client.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using devsim::testing::Launcher;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FakeVold {
public:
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
        if (client_ >= 0) close(client_);
        client_ = ::accept(listen_, nullptr, nullptr);
        return client_ >= 0;
    }
    void send(const std::string &text) { ::send(client_, text.c_str(), text.size() + 1, MSG_NOSIGNAL); }

private:
    int listen_ = -1;
    int client_ = -1;
};

class Cplogd : public ::testing::Test {
protected:
    void SetUp() override {
        root_.enter();
        for (const char *d : {"/tmp", "/data", "/data/property", "/proc", "/sdcard", "/dev"}) sandbox_mkdir(d, 0755);
        mounted(true);
        iml_ = std::make_unique<SimIml>();
        vold_ = std::make_unique<FakeVold>();
        ASSERT_TRUE(iml_->ok());
    }
    void TearDown() override {
        if (HasFailure() && getenv("CPLOGD_TEST_LOG")) fprintf(stderr, "%s\n", log().c_str());
        root_.stop(SIGKILL);
    }
    void write(const std::string &path, const std::string &text) {
        std::ofstream(devsim::testing::rooted(path), std::ios::binary | std::ios::trunc) << text;
    }
    // Not devsim's rooted(): it makes the parent folders, which the daemon
    // must be the one to create.
    std::string read(const std::string &path) { return slurp(root_.root() + path); }
    void mounted(bool yes) {
        write("/proc/mounts", yes ? "/dev/fuse /mnt/shell/emulated fuse rw 0 0\n" : "rootfs / rootfs ro 0 0\n");
    }
    void config(const std::string &text) { write("/data/tlqn_tel_iml.cfg", text); }
    bool start() {
        root_.set_stderr(root_.root() + "/cplogd.log");
        return root_.start(CPLOGD_PATH, {}, {{"PLATFORM_PRIVS", "record"}}) &&
               waitFor([&] { return access((root_.root() + "/tmp/IML_CMD_SOCKET").c_str(), F_OK) == 0; });
    }
    std::string log() { return slurp(root_.root() + "/cplogd.log"); }
    int count(const std::string &text) {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    bool waitLog(const std::string &text, int timeoutMs = 30000, int times = 1) {
        return waitFor([&] { return count(text) >= times; }, timeoutMs);
    }
    // Commands, each with its NUL; every reply, or what came in 30 s.
    std::string command(const std::string &printfText) {
        return cmdport_test::commands(root_.root() + "/tmp/IML_CMD_SOCKET", printfText);
    }
    static std::string reply(const char *text) { return std::string(text) + '\0'; }
    std::vector<std::string> openFiles() {
        std::vector<std::string> out;
        const std::string dir = "/proc/" + std::to_string(root_.pid()) + "/fd";
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                char target[512];
                const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
                if (n > 0) out.emplace_back(target, static_cast<size_t>(n));
            }
            closedir(d);
        }
        return out;
    }
    bool holds(const std::string &part) {
        for (const auto &f : openFiles())
            if (f.find(part) != std::string::npos) return true;
        return false;
    }
    bool ringMapped() {
        return slurp("/proc/" + std::to_string(root_.pid()) + "/maps").find("imldev0.mem") != std::string::npos;
    }
    // Same bytes, by cmp: length bytes of file at its offset and of the ring's block k.
    bool cmpWithRing(const std::string &file, size_t offset, uint32_t k) {
        const std::string cmd = "cmp -s -n 8192 -i " + std::to_string(offset) + ":" +
                                std::to_string(8192ull * (k + 1)) + " " + root_.root() + file + " " +
                                iml_->memPath();
        return system(cmd.c_str()) == 0;
    }
    size_t size(const std::string &file) { return read(file).size(); }
    // Blocks through a ring of count blocks, as the CP fills it: never
    // more than count - 1 ahead of the daemon. Returns the blocks' bytes.
    std::string feed(uint32_t count, uint32_t blocks, uint32_t tag, uint32_t *write) {
        std::string all;
        for (uint32_t sent = 0; sent < blocks;) {
            if (!waitFor([&] { return (*write + count - iml_->readIndex()) % count < count - 1; }, 30000)) break;
            const uint32_t pending = (*write + count - iml_->readIndex()) % count;
            uint32_t room = count - 1 - pending;
            for (; room && sent < blocks; --room, ++sent) {
                *write = (*write + 1) % count;
                all += iml_->fill(*write, tag + sent);
            }
            iml_->advance(*write);
        }
        return all;
    }
    Launcher root_;
    std::unique_ptr<SimIml> iml_;
    std::unique_ptr<FakeVold> vold_;
};

const char kSd[] = "[SystemSettings]\ndefault_media = 1\n";

TEST_F(Cplogd, FinishedBlocksGoToTheFileAndTheReadIndexFollows) {
    config(kSd);
    const uint32_t n = 8;
    iml_->header(n, n - 2, n - 2);
    ASSERT_TRUE(start());
    ASSERT_TRUE(iml_->opened(30000));
    ASSERT_TRUE(waitLog("iml ring head (8192): signature:494d4c31, block number : 8"));
    const std::string file = "/sdcard/IMLLog000/sdlog000.iml";
    ASSERT_TRUE(waitFor([&] { return holds("IMLLog000/sdlog000.iml"); }));
    // Write index N - 1, read index N - 2: one block, the ring's last.
    iml_->fill(n - 1, 1);
    ASSERT_TRUE(iml_->advance(n - 1));
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == n - 1; }));
    EXPECT_EQ(size(file), 8192u);
    EXPECT_TRUE(cmpWithRing(file, 0, n - 1));
    // Write index 1: blocks 0 and 1, past the wrap.
    iml_->fill(0, 2);
    iml_->fill(1, 3);
    ASSERT_TRUE(iml_->advance(1));
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == 1; }));
    ASSERT_EQ(size(file), 3 * 8192u);
    EXPECT_TRUE(cmpWithRing(file, 8192, 0));
    EXPECT_TRUE(cmpWithRing(file, 16384, 1));
    // Equal indexes: nothing.
    ASSERT_TRUE(iml_->advance(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(size(file), 3 * 8192u);
    EXPECT_EQ(iml_->readIndex(), 1u);
    EXPECT_EQ(command("status\\0"), reply("SUCCESS SD"));
    struct stat st {};
    ASSERT_EQ(stat((root_.root() + file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(stat((root_.root() + "/sdcard/IMLLog000").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Privileges: capabilities kept across user 1000, then the four.
    const std::string privs = read("/privs.log");
    EXPECT_NE(privs.find("prctl 8 1\nsetuid 1000\ncapset 0x19980330 0 0x200e 0x200e 0x0"), std::string::npos) << privs;
}

TEST_F(Cplogd, FilesRotateAtLogSizeAndWrapAtMaxLogNum) {
    config("[SystemSettings]\ndefault_media = 1\n[SDSettings]\nlog_size = 1\nmax_log_num = 5\n");
    const uint32_t n = 64;
    iml_->header(n, 0, 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(iml_->opened(30000));
    ASSERT_TRUE(waitFor([&] { return holds("sdlog000.iml"); }));
    uint32_t write = 0;
    const std::string all = feed(n, 5 * 128 + 10, 100, &write);
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == write; }, 30000));
    const std::string dir = "/sdcard/IMLLog000/";
    for (int f = 1; f < 5; ++f) {
        char name[32];
        snprintf(name, sizeof name, "sdlog%03d.iml", f);
        EXPECT_EQ(read(dir + name), all.substr(static_cast<size_t>(f) * 1048576, 1048576)) << name;
    }
    // sdlog004 reached 1 MiB: sdlog000 was truncated and holds the last ten.
    EXPECT_EQ(read(dir + "sdlog000.iml"), all.substr(5 * 1048576)) << "the wrap rewrites sdlog000";
    EXPECT_EQ(access((root_.root() + dir + "sdlog005.iml").c_str(), F_OK), -1);
}

TEST_F(Cplogd, CommandsStatusStopSwitchAndNoStart) {
    iml_->header(16, 3, 3);
    ASSERT_TRUE(start());
    struct stat st {};
    ASSERT_EQ(stat((root_.root() + "/tmp/IML_CMD_SOCKET").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_NE(read("/privs.log").find("chown /tmp/IML_CMD_SOCKET.new 4294967295 1007"), std::string::npos)
        << read("/privs.log");
    // Default medium 0: nothing opens, nothing is read.
    EXPECT_FALSE(iml_->opened(500));
    EXPECT_EQ(command("status\\0"), reply("SUCCESS"));
    EXPECT_EQ(command("stop DDR\\0STOP ddr\\0start SD\\0switch TAPE\\0bogus\\0"),
              reply("SUCCESS") + reply("SUCCESS") + reply("INVALID") + reply("INVALID") + reply("INVALID"));
    EXPECT_EQ(command("status\\0"), reply("SUCCESS"));
    EXPECT_FALSE(holds("IMLLog"));
    // "switch SD" captures.
    EXPECT_EQ(command("switch SD\\0"), reply("SUCCESS"));
    ASSERT_TRUE(iml_->opened(30000));
    ASSERT_TRUE(waitFor([&] { return holds("sdlog000.iml"); }));
    iml_->fill(4, 7);
    ASSERT_TRUE(iml_->advance(4));
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == 4; }));
    EXPECT_TRUE(cmpWithRing("/sdcard/IMLLog000/sdlog000.iml", 0, 4));
    EXPECT_TRUE(ringMapped());
    // "switch DDR": the file closes, the ring goes, the device is held again.
    EXPECT_EQ(command("switch DDR\\0status\\0"), reply("SUCCESS") + reply("SUCCESS DDR"));
    EXPECT_TRUE(iml_->closedByDaemon(30000)) << "the ring-mode open is closed";
    ASSERT_TRUE(iml_->opened(30000)) << "DDR holds the device";
    EXPECT_FALSE(holds("sdlog"));
    EXPECT_FALSE(ringMapped());
    iml_->fill(5, 8);
    iml_->advance(5);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(iml_->readIndex(), 4u) << "DDR reads nothing";
    EXPECT_FALSE(iml_->closedByDaemon(0));
    // And back: "switch SD" releases DDR's open and maps the ring again.
    EXPECT_EQ(command("switch sd\\0"), reply("SUCCESS"));
    EXPECT_TRUE(iml_->closedByDaemon(30000));
    ASSERT_TRUE(iml_->opened(30000));
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == 5; }));
}

// Connects from a child that becomes uid/gid uid, with the given
// supplementary groups.
int connectAs(const std::string &path, uid_t uid, std::string *got, std::vector<gid_t> groups = {}) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) _exit(3);
        send(s, "status", 7, MSG_NOSIGNAL);
        pollfd p{s, POLLIN, 0};
        char b[64];
        ssize_t n = poll(&p, 1, 30000) > 0 ? recv(s, b, sizeof b, 0) : -2;
        if (n > 0) (void)!::write(pipefd[1], b, static_cast<size_t>(n));
        // Closed unread: an end of stream or a reset.
        _exit(n == 0 || (n == -1 && errno == ECONNRESET) ? 0 : 4);
    }
    close(pipefd[1]);
    char b[64];
    ssize_t n;
    while ((n = ::read(pipefd[0], b, sizeof b)) > 0) got->append(b, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Cplogd, TenClientsAtMostAndOnlyListedPeers) {
    ASSERT_TRUE(start());
    const std::string path = root_.root() + "/tmp/IML_CMD_SOCKET";
    std::vector<int> clients;
    for (int i = 0; i < 11; ++i) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        // the port may come up just after start() sees the daemon running
        int rc = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        for (int tries = 0; rc != 0 && i == 0 && tries < 250; ++tries) {
            usleep(20000);
            rc = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        ASSERT_EQ(rc, 0);
        clients.push_back(s);
        if (i == 10) break;
        // Served before the next one connects.
        send(s, "status", 7, MSG_NOSIGNAL);
        pollfd p{s, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1);
        char b[16];
        ASSERT_EQ(recv(s, b, sizeof b, 0), 8);
    }
    pollfd p{clients[10], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    char b[16];
    EXPECT_EQ(recv(clients[10], b, sizeof b, 0), 0) << "the eleventh is closed";
    EXPECT_EQ(count("Diag Command Clients reach max number! Connection will be closed"), 1);
    // The ten are still served.
    send(clients[9], "status", 7, MSG_NOSIGNAL);
    p = {clients[9], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    EXPECT_EQ(recv(clients[9], b, sizeof b, 0), 8);
    EXPECT_STREQ(b, "SUCCESS");
    for (int s : clients) close(s);
    // A stranger: the file mode keeps it out; past the mode, the peer check.
    chmod(root_.root().c_str(), 0755);
    chmod((root_.root() + "/tmp").c_str(), 0755);
    std::string got;
    EXPECT_EQ(connectAs(path, 2000, &got), 3) << "mode 0660 refuses the connect";
    chmod(path.c_str(), 0666);
    EXPECT_EQ(connectAs(path, 2000, &got), 0) << "connected, then closed without an answer";
    EXPECT_EQ(got, "");
    EXPECT_TRUE(waitLog("DIAG Command Port: peer refused"));
    got.clear();
    EXPECT_EQ(connectAs(path, 1000, &got), 4) << "user 1000 is served";
    EXPECT_EQ(got, reply("SUCCESS"));
    // User 2000 with the diag group among its supplementary groups.
    got.clear();
    EXPECT_EQ(connectAs(path, 2000, &got, {3, 1007}), 4) << "the diag group is served";
    EXPECT_EQ(got, reply("SUCCESS"));
    // cplogd's files: its configuration 0660, nothing world-writable but
    // the platform stand-ins' sockets and the mode this test gave the port.
    struct stat st {};
    ASSERT_EQ(stat((root_.root() + "/data/tlqn_tel_iml.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    chmod(path.c_str(), 0660);
    std::vector<std::string> dirs = {root_.root()};
    while (!dirs.empty()) {
        const std::string d = dirs.back();
        dirs.pop_back();
        DIR *dir = opendir(d.c_str());
        while (dirent *e = dir ? readdir(dir) : nullptr) {
            const std::string name = e->d_name, full = d + "/" + name;
            if (name == "." || name == ".." || lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            if (full.rfind(root_.root() + "/uevent", 0) == 0 || full.rfind(root_.root() + "/clock", 0) == 0) continue;
            EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << full.substr(root_.root().size());
            if (S_ISDIR(st.st_mode)) dirs.push_back(full);
        }
        if (dir) closedir(dir);
    }
}

TEST_F(Cplogd, AutoIncFolderNumbersPersistAcrossARestart) {
    config("[SystemSettings]\ndefault_media = 1\n[SDSettings]\nauto_inc = 1\nfolder_num = 4\n");
    iml_->header(4, 0, 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitFor([&] { return holds("IMLLog005/sdlog000.iml"); }));
    EXPECT_NE(read("/data/tlqn_tel_iml.cfg").find("folder_num = 5"), std::string::npos);
    root_.stop(SIGKILL);
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitFor([&] { return holds("IMLLog006/sdlog000.iml"); }));
    EXPECT_NE(read("/data/tlqn_tel_iml.cfg").find("folder_num = 6"), std::string::npos);
    // A full configuration was written back, with its comments.
    const std::string cfg = read("/data/tlqn_tel_iml.cfg");
    EXPECT_NE(cfg.find("diag_port = /dev/imldev0"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("Maximum Log File Number"), std::string::npos);
}

TEST_F(Cplogd, CardFromVoldThenASpeedLineEveryFiveSeconds) {
    config(kSd);
    mounted(false);
    const uint32_t n = 32;
    iml_->header(n, 0, 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(vold_->accept(30000));
    EXPECT_FALSE(iml_->opened(300)) << "no card, no capture";
    mounted(true);
    vold_->send("605 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)");
    ASSERT_TRUE(iml_->opened(30000));
    uint32_t write = 0;
    feed(n, 10, 1, &write);
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == write; }));
    ASSERT_TRUE(waitLog("read speed", 60000, 2));
    // The ten blocks show as 81920 / 5 in one window, the others say 0.
    const std::string l = log();
    EXPECT_NE(l.find("~~~~~~~~~~ Media[1], read speed 16384 bytes/s~~~~~"), std::string::npos) << l;
    EXPECT_NE(l.find("~~~~~~~~~~ Media[1], read speed 0 bytes/s~~~~~"), std::string::npos) << l;
    // The card goes: file closed, ring released.
    vold_->send("605 Volume sdcard /mnt/shell/emulated state changed from 4 (Mounted) to 5 (Unmounting)");
    EXPECT_TRUE(iml_->closedByDaemon(30000));
    EXPECT_TRUE(waitFor([&] { return !holds("sdlog"); }));
}

TEST_F(Cplogd, BadHeadersAreLoggedAndReadNothingUntilASaneOne) {
    config(kSd);
    iml_->header(8, 2, 2);
    ASSERT_TRUE(start());
    ASSERT_TRUE(iml_->opened(30000));
    ASSERT_TRUE(waitFor([&] { return holds("sdlog000.iml"); }));
    const struct {
        uint32_t count, read, write;
    } kBad[] = {{0, 0, 1}, {512, 2, 3},        {0xFFFFFFFF, 2, 3}, {8, 8, 3},
                {8, 2, 8}, {8, 0xFFFFFFFF, 2}, {8, 2, 0x80000000}};
    for (const auto &h : kBad) {
        iml_->header(h.count, h.read, h.write);
        ASSERT_TRUE(iml_->doorbell());
        char text[96];
        snprintf(text, sizeof text, "iml ring header refused: block number %u, read %u, write %u", h.count, h.read,
                 h.write);
        ASSERT_TRUE(waitLog(text)) << text;
        EXPECT_EQ(iml_->readIndex(), h.read);
    }
    EXPECT_EQ(size("/sdcard/IMLLog000/sdlog000.iml"), 0u);
    iml_->fill(3, 9);
    iml_->header(8, 2, 3);
    ASSERT_TRUE(iml_->doorbell());
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == 3; }));
    EXPECT_TRUE(cmpWithRing("/sdcard/IMLLog000/sdlog000.iml", 0, 3));
}

TEST_F(Cplogd, ARotationThatCannotOpenStopsSdButNotCplogd) {
    config("[SystemSettings]\ndefault_media = 1\n[SDSettings]\nlog_size = 1\n");
    sandbox_mkdir("/sdcard/IMLLog000", 0755);
    sandbox_mkdir("/sdcard/IMLLog000/sdlog001.iml", 0755);  // the next file cannot be opened
    const uint32_t n = 64;
    iml_->header(n, 0, 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(iml_->opened(30000));
    uint32_t write = 0;
    feed(n, 130, 5, &write);
    ASSERT_TRUE(waitLog("couldn't open output file"));
    EXPECT_TRUE(iml_->closedByDaemon(30000)) << "SD capture stops";
    EXPECT_EQ(size("/sdcard/IMLLog000/sdlog000.iml"), 1048576u);
    EXPECT_EQ(command("status\\0"), reply("SUCCESS"));
    EXPECT_EQ(root_.wait(0), -1) << "cplogd runs on";
}

TEST_F(Cplogd, RandomHeadersAndCommandTextThenTheNextSaneRingIsCaptured) {
    config(kSd);
    iml_->header(8, 0, 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(iml_->opened(30000));
    std::mt19937 random(87);
    const std::string path = root_.root() + "/tmp/IML_CMD_SOCKET";
    for (int i = 0; i < 200; ++i) {
        // Mostly refused headers; the sane ones among them are small.
        const uint32_t pick = random() % 4;
        const uint32_t count = pick == 0 ? random() : pick == 1 ? random() % 600 : random() % 40;
        iml_->header(count, pick == 3 ? random() : random() % 48, random() % 48);
        iml_->doorbell();
        if (i % 20 == 0) {
            std::string text(1 + random() % 600, '\0');
            for (char &c : text) c = static_cast<char>(random() % 4 ? 'a' + random() % 26 : random() % 256);
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                send(s, text.data(), text.size(), MSG_NOSIGNAL);
            close(s);
        }
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(300ms);
    // Whatever the ring said, a sane header is captured from there on.
    const uint32_t read = iml_->readIndex() % 16;
    iml_->header(16, read, read);
    ASSERT_TRUE(iml_->doorbell());
    std::this_thread::sleep_for(100ms);
    const size_t before = size("/sdcard/IMLLog000/sdlog000.iml");
    const uint32_t next = (read + 1) % 16;
    iml_->fill(next, 77);
    ASSERT_TRUE(iml_->advance(next));
    ASSERT_TRUE(waitFor([&] { return iml_->readIndex() == next; }));
    ASSERT_TRUE(waitFor([&] { return size("/sdcard/IMLLog000/sdlog000.iml") == before + 8192; }));
    EXPECT_TRUE(cmpWithRing("/sdcard/IMLLog000/sdlog000.iml", before, next));
    EXPECT_EQ(command("status\\0"), reply("SUCCESS SD"));
}

}  // namespace
