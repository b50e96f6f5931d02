// diag's commands end to end: the PC tool sends command packets on the
// USB tty and reads the answers with a small Python reader of
// DiagReportPackets; the peers are fakes under the private root.
#include "fakes.h"
#include "sim_cp.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <diag/diag_al.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace diagtest;
using namespace std::chrono_literals;
using devsim::testing::Launcher;
using devsim::testing::PtyNode;
using Clock = std::chrono::steady_clock;

std::string pcCommand(uint32_t id, const std::string &payload = "") {
    return le32(static_cast<uint32_t>(16 + payload.size())) + "\x81" + std::string(3, '\0') + le32(id) + le32(0) +
           payload;
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(devsim::testing::rooted(path), std::ios::binary | std::ios::trunc) << text;
}

// pc_reader.py on the USB tty's master; its lines as they come.
class PcTool {
public:
    explicit PcTool(int fd) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            fcntl(fd, F_SETFD, 0);
            const std::string number = std::to_string(fd);
            execl("/usr/bin/python3", "python3", PC_READER_PATH, number.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        thread_ = std::thread([this] {
            std::string held;
            char b[4096];
            ssize_t n;
            while ((n = read(out_, b, sizeof b)) > 0) {
                held.append(b, static_cast<size_t>(n));
                size_t nl;
                while ((nl = held.find('\n')) != std::string::npos) {
                    std::lock_guard<std::mutex> hold(lock_);
                    lines_.push_back(held.substr(0, nl));
                    held.erase(0, nl + 1);
                    changed_.notify_all();
                }
            }
        });
    }
    ~PcTool() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (thread_.joinable()) thread_.join();
        if (out_ >= 0) close(out_);
    }
    // The lines of a trace pair ("2/11"), once count of them came.
    std::vector<std::string> wait(const std::string &pair, size_t count = 1, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> hold(lock_);
        std::vector<std::string> got;
        changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            got.clear();
            for (const std::string &l : lines_)
                if (l.rfind(pair + " ", 0) == 0) got.push_back(l.substr(pair.size() + 1));
            return got.size() >= count;
        });
        return got;
    }
    size_t count(const std::string &pair) { return wait(pair, 0, 0).size(); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

std::string ownReport(const std::string &payload) { return "8000 " + hex(payload); }

class DiagCommands : public ::testing::Test {
protected:
    void SetUp() override {
        diagtest::privateLoopback();  // port 54321 of our own
        root_.enter();
        for (const char *d : {"/tmp", "/data", "/data/property", "/nvm", "/NVM", "/dev", "/dev/log", "/sys",
                              "/sys/class", "/sys/class/android_usb", "/sys/class/android_usb/android0",
                              "/sys/devices", "/sys/devices/virtual", "/sys/devices/virtual/android_usb",
                              "/sys/devices/virtual/android_usb/android0"})
            sandbox_mkdir(d, 0755);
        writeFile("/data/tlqn_tel_diag.cfg", "[SystemSettings]\ndefault_media = 1\n");
        writeFile("/data/property/persist.sys.timezone", "UTC\n");
        writeFile("/sys/class/android_usb/android0/state", "CONFIGURED\n");
        writeFile("/sys/devices/virtual/android_usb/android0/functions", "tolquin_diag,adb\n");
        usb_ = std::make_unique<PtyNode>("/dev/ttydiag0");
        ASSERT_TRUE(usb_->ok());
    }
    void TearDown() override {
        if (HasFailure() && getenv("DIAG_TEST_LOG")) fprintf(stderr, "%s\n", log().c_str());
        root_.stop(SIGKILL);
    }
    bool start() {
        cp_.reset();  // its node goes with it
        cp_ = std::make_unique<SimCp>();
        if (!root_.start(DIAG_PATH, {"-L", "7", "-f", "/diag.log"}, {{"NVM_ROOT_DIR", "/nvm"}})) return false;
        if (!cp_->connected(10000)) return false;
        return waitLog("state 4 received", 30000);
    }
    std::string log() {
        std::ifstream in(root_.root() + "/diag.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool waitLog(const std::string &text, int timeoutMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return false;
    }
    void pc(uint32_t id, const std::string &payload = "") { ASSERT_TRUE(usb_->write(pcCommand(id, payload))); }
    Launcher root_;
    std::unique_ptr<PtyNode> usb_;
    std::unique_ptr<SimCp> cp_;
};

TEST_F(DiagCommands, InterfacesAsThePcToolSeesThem) {
    PtyNode at("/dev/cptty8");
    devsim::testing::SocketNode mainLog("/dev/log/main"), radioLog("/dev/log/radio");
    std::mutex lock;
    std::vector<std::string> tcmd, nmea;
    StreamServer tcmdServer(54321, [&](int fd) {
        std::string c;
        char ch;
        while (read(fd, &ch, 1) == 1 && (c += ch, ch != '\n')) {
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            tcmd.push_back(c);
        }
        writeAll(fd, "PONG");
    });
    StreamServer nmeaServer("/tmp/nmea2diag", [&](int fd) {
        const std::string m = readExactly(fd, 8);
        {
            std::lock_guard<std::mutex> hold(lock);
            nmea.push_back(hex(m));
        }
        writeAll(fd, "$GPRMC,x*11\r\n");
        std::this_thread::sleep_for(100ms);  // then the server closes
    });
    ASSERT_TRUE(at.ok() && mainLog.ok() && radioLog.ok() && tcmdServer.ok() && nmeaServer.ok());
    ASSERT_TRUE(start());
    PcTool tool(usb_->master());

    // AT interface: LF becomes CR, a leading control character sends
    // nothing, CP lines come back as 2/11 (an empty one as a blank).
    pc(4);
    ASSERT_TRUE(waitLog("ATCmdIF task created"));
    pc(2, "AT\n");
    EXPECT_EQ(at.read(100, 1000), "AT\r");
    pc(2, "\x02" "AT");
    EXPECT_EQ(at.read(100, 300), "");
    ASSERT_TRUE(at.write("OK\r\n\r\nRING\r\ntail"));
    const auto lines = tool.wait("2/11", 3);
    EXPECT_EQ(lines, (std::vector<std::string>{ownReport(std::string("OK\0", 3)), ownReport(std::string(" \0", 2)),
                                               ownReport(std::string("RING\0", 5))}));
    pc(5);

    // Test commands: the NUL becomes LF, each reply is traced.
    pc(21);
    pc(23, std::string("AT+PING\0", 8));
    EXPECT_EQ(tool.wait("6/47"), (std::vector<std::string>{ownReport(std::string("PONG\0", 5))}));
    pc(22);
    pc(23, std::string("late\0", 5));
    EXPECT_EQ(tool.wait("6/87").size(), 1u);
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(tcmd, (std::vector<std::string>{"AT+PING\n"}));
    }

    // Logcat: by device and priority; priority 9 is not traced.
    pc(7);
    ASSERT_GE(mainLog.accept(5000), 0);
    ASSERT_GE(radioLog.accept(5000), 0);
    auto entry = [](uint8_t priority, const std::string &tag, const std::string &message) {
        const std::string payload = std::string(1, static_cast<char>(priority)) + tag + '\0' + message + '\0';
        return le16(static_cast<uint16_t>(payload.size())) + le16(0) + le32(7) + le32(8) + le32(3600) + le32(0) +
               payload;
    };
    ASSERT_TRUE(mainLog.send(entry(9, "T", "nine")));
    ASSERT_TRUE(radioLog.send(entry(3, "RIL", "debug")));
    EXPECT_EQ(tool.wait("2/20"), (std::vector<std::string>{ownReport(std::string("[01:00:00] (7,8) RIL-debug\0", 27))}));
    pc(8);
    EXPECT_EQ(tool.wait("6/37", 3).size(), 3u);

    // NMEA: 2 bytes are refused; 4 bytes start; the server's close ends it.
    pc(10, "ab");
    EXPECT_EQ(tool.wait("6/30").size(), 1u);
    pc(10, "\x01\x02\x03\x04");
    EXPECT_EQ(tool.wait("6/31").size(), 1u);
    EXPECT_EQ(tool.wait("6/27"), (std::vector<std::string>{ownReport(std::string("$GPRMC,x*11\r\n\0", 14))}));
    EXPECT_EQ(tool.wait("6/26").size(), 1u);
    EXPECT_EQ(tool.wait("6/25"), (std::vector<std::string>{"8000 00000000"}));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(nmea, (std::vector<std::string>{"0000000001020304"}));
    }

    // Registers on a bus without devices: zero pairs.
    pc(40, le16(3) + le16(0) + le32(7) + le32(0x30) + le32(1) + le32(0x10));
    EXPECT_EQ(tool.wait("7/96"), (std::vector<std::string>{"8000 0300140007000000300000000100000000000000" "00000000"}));
    EXPECT_EQ(tool.wait("7/92"), (std::vector<std::string>{"8000 03000000070000003000000001000000"}));
    EXPECT_EQ(tool.count("bad"), 0u);
}

TEST_F(DiagCommands, LogcatStartsWithDiagWhenConfigured) {
    writeFile("/data/tlqn_tel_diag.cfg", "[SystemSettings]\ndefault_media = 1\nlogcat_enable = 1\n");
    devsim::testing::SocketNode mainLog("/dev/log/main");
    ASSERT_TRUE(mainLog.ok());
    ASSERT_TRUE(start());
    PcTool tool(usb_->master());
    ASSERT_GE(mainLog.accept(5000), 0);
    const std::string payload = std::string("\x07" "App\0up\0", 8);
    ASSERT_TRUE(mainLog.send(le16(8) + le16(0) + le32(1) + le32(2) + le32(0) + le32(0) + payload));
    const time_t epoch = 0;
    tm local{};
    localtime_r(&epoch, &local);
    char when[16];
    strftime(when, sizeof when, "[%H:%M:%S]", &local);  // diag has this process's time zone
    EXPECT_EQ(tool.wait("2/15"), (std::vector<std::string>{ownReport(std::string(when) + " (1,2) App-up" + '\0')}));
}

TEST_F(DiagCommands, DefaultFilterSurvivesARestart) {
    ASSERT_TRUE(start());
    {
        PcTool tool(usb_->master());
        CpTraceFilter f{};
        f.version = 2;
        memcpy(f.name, "uart", 4);
        f.makeDefault = 1;
        f.withholdTraces = 1;
        f.checksum = cpTraceFilterChecksum(&f);
        pc(15, std::string(reinterpret_cast<const char *>(&f), sizeof f));
        EXPECT_EQ(tool.wait("6/41").size(), 1u);
        pc(18);
        const auto list = tool.wait("6/46");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].substr(5, 40), "02000000" "10000000" "01000000" "00000000" "75617274");
        // The live filter withholds CP traces from the UART only: USB still gets them.
        const std::string packets = SimCp::packets(0, 3, 5);
        cp_->stream(packets, 6);
        EXPECT_EQ(tool.wait("7/2").size(), 1u);
    }
    root_.stop(SIGKILL);
    ASSERT_TRUE(start());
    EXPECT_TRUE(waitLog("default filter loaded"));
}

}  // namespace
