// The SD and FS media in this process: the volume daemon's messages, the
// mount table, and the log files, folders and rotation driven through the
// media manager with the event loop pumped by the test.
#include <diagmedia/config.h>
#include <diagmedia/fs.h>
#include <diagmedia/hooks.h>
#include <diagmedia/media.h>
#include <diagmedia/sd.h>

#include <diag/diag_al.h>
#include <gtest/gtest.h>
#include <platform/log_capture.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kMounted[] = "605 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)";

TEST(Vold, MessageTable) {
    const struct {
        const char *message;
        int event;
    } cases[] = {
        {kMounted, SD_EVENT_MOUNTED},
        {"605 Volume sdcard /mnt/shell/emulated state changed from 4 (Mounted) to 5 (Unmounting)", SD_EVENT_UNMOUNTED},
        {"605 Volume sdcard /mnt/shell/emulated state changed from 0 (No-Media) to 1 (Idle)", 0},
        {"605 Volume sdcard /mnt/other state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"605 Volume sdcard /mnt/shell/emulated/x state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"604 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"6050 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"605 Volume usbdisk /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"605  Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4 (Mounted)", 0},
        {"605 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 40 (Mounted)", 0},
        {"605 Volume sdcard /mnt/shell/emulated state changed from 3 (Checking) to 4", SD_EVENT_MOUNTED},
        {"605 Volume sdcard /mnt/shell/emulated state changed", 0},
        {"605", 0},
        {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(voldParseMessage(c.message, "/mnt/shell/emulated"), c.event) << c.message;
    EXPECT_EQ(voldParseMessage(kMounted, ""), 0);
}

TEST(Vold, AssemblyKeepsFragmentsAndDropsAnOverlongOne) {
    VoldAssembly a{};
    std::vector<std::string> got;
    auto collect = [](const char *m, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(m); };
    auto feed = [&](const std::string &bytes) {
        EXPECT_LE(bytes.size(), voldAssemblyRoom(&a));
        memcpy(a.bytes + a.fill, bytes.data(), bytes.size());
        return voldAssemblyTake(&a, bytes.size(), collect, &got);
    };
    EXPECT_EQ(feed(std::string("605 one\0" "60", 10)), 1);
    EXPECT_EQ(a.fill, 2u);
    EXPECT_EQ(feed(std::string("5 tw", 4)), 0);
    EXPECT_EQ(feed(std::string("o\0\0", 3)), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"605 one", "605 two", ""}));
    EXPECT_EQ(a.fill, 0u);
    // A whole buffer without its NUL can never complete: dropped, room again.
    feed(std::string(VOLD_BUFFER_SIZE, 'x'));
    EXPECT_EQ(a.fill, static_cast<size_t>(VOLD_BUFFER_SIZE));
    EXPECT_EQ(voldAssemblyRoom(&a), static_cast<size_t>(VOLD_BUFFER_SIZE));
    EXPECT_EQ(feed(std::string("605 three\0", 10)), 1);
    EXPECT_EQ(got.back(), "605 three");
}

TEST(Mounts, LineTable) {
    EXPECT_EQ(sdMountLineMatches("/dev/fuse /mnt/shell/emulated fuse rw 0 0\n", "/mnt/shell/emulated"), 1);
    EXPECT_EQ(sdMountLineMatches("/dev/block/mmcblk0p1 /mnt/media_rw/sdcard1 vfat rw 0 0\n", "/mnt/shell/emulated"),
              0);
    EXPECT_EQ(sdMountLineMatches("rootfs / rootfs ro 0 0\n", ""), 0);
}

TEST(Sdl, HeaderBytesAreLittleEndianWords) {
    const SdlFileHeader h = {1, 1, 0x11223344, 0xA0B0C0D0, 7, 0x5F000000, 0};
    uint8_t b[28];
    sdlHeaderBytes(&h, b);
    const uint8_t expect[28] = {1, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0,
                                7, 0, 0, 0, 0, 0, 0, 0x5F, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b, expect, 28), 0);
}

uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

std::string packet(uint32_t length, char fill) {
    std::string p(length, fill);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(length >> (8 * i));
    return p;
}

uint32_t fakeVersion() { return 0xC0DE0001; }

class LocalMedia : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/diag_local.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root_ = dir;
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        umask(0);
        for (const char *d : {"/proc", "/sdcard", "/data", "/nvm", "/nvm/mdb"}) sandbox_mkdir(d, 0755);
        write("/proc/mounts", "rootfs / rootfs ro 0 0\n/dev/fuse /mnt/shell/emulated fuse rw 0 0\n");
        write("/nvm/mdb/AP_MDB.zip", "ap mdb");
        write("/nvm/mdb/CP_MDB.zip", std::string(5000, 'c'));
        setenv("NVM_ROOT_DIR", "/nvm", 1);
        memset(&diagConfig, 0, sizeof diagConfig);
        strcpy(diagConfig.log_path, "/sdcard");
        strcpy(diagConfig.mount_path, "/mnt/shell/emulated");
        strcpy(diagConfig.folder_prefix, "Log");
        strcpy(diagConfig.boot_log_path, "/data/orla");
        diagConfig.folder_num = 7;
        diagConfig.max_log_num = 3;
        diagConfig.log_size = 100;
        diagConfig.boot_max_log_num = 3;
        diagConfig.boot_log_size = 100;
        static const DiagMediaHooks hooks = {nullptr, fakeVersion, nullptr};
        diagSetMediaHooks(&hooks);
        diagSdRegister();
        diagFsRegister();
        set_log_level(8);
        platform::log_capture_begin();
    }
    void TearDown() override {
        diagStopAllMedia();
        pump([] { return false; }, 20);
        platform::log_capture_end();
        system(("rm -rf " + root_).c_str());
        unsetenv("PLATFORM_ROOT");
        unsetenv("NVM_ROOT_DIR");
    }
    void write(const std::string &path, const std::string &text) {
        std::ofstream(root_ + path, std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const std::string &path) {
        std::ifstream in(root_ + path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    mode_t mode(const std::string &path) {
        struct stat st{};
        return ::stat((root_ + path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Runs the event loop until done or timeoutMs.
    bool pump(const std::function<bool()> &done, int timeoutMs = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            utlEventLoop(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // As the CP thread writes: one packet under the media-output lock.
    void send(const std::string &p) {
        pthread_mutex_lock(diagReportSenderLock());
        diagSendToMedia(p.data(), static_cast<uint32_t>(p.size()));
        pthread_mutex_unlock(diagReportSenderLock());
    }
    bool logged(const std::string &text) {
        for (const auto &l : platform::log_capture_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string root_;
};

// The first start of the process looks for the card ("SD Mounting").
TEST_F(LocalMedia, SdFolderCommandOutsideMountAndWithoutNvmRoot) {
    EXPECT_EQ(diagChangeSdFolder("x"), -1) << "medium not started";
    InitSD();
    write("/proc/mounts", "rootfs / rootfs ro 0 0\n");
    unsetenv("NVM_ROOT_DIR");
    diagStartMedium(2);
    ASSERT_TRUE(pump([] { return utlGetStateMachineState(sdMachine()) == SD_MACHINE_MOUNTING; }));
    // Started but not mounted: the folder is made, the command still fails.
    EXPECT_EQ(diagChangeSdFolder("early"), -1);
    EXPECT_EQ(mode("/sdcard/early"), 0770u);
    EXPECT_TRUE(logged("cannot locate NVM directory"));
    // The card appears: the next mount check finds it.
    write("/proc/mounts", "/dev/fuse /mnt/shell/emulated fuse rw 0 0\n");
    ASSERT_TRUE(pump([] { return sdStatus() == 1; }, 6000));
    EXPECT_TRUE(logged("Looking for SD partition"));
}

TEST_F(LocalMedia, SdFilesRotateWrapAndCarryTheirHeaders) {
    InitSD();
    const uint32_t t0 = static_cast<uint32_t>(time(nullptr));
    diagStartMedium(2);
    ASSERT_TRUE(pump([] { return sdStatus() == 1; }));
    EXPECT_STREQ(sdFolder(), "/sdcard/Log007");
    EXPECT_EQ(mode("/sdcard/Log007"), 0770u);
    EXPECT_EQ(read("/sdcard/Log007/AP_MDB.zip"), "ap mdb");
    EXPECT_EQ(read("/sdcard/Log007/CP_MDB.zip"), std::string(5000, 'c'));
    std::string p[10];
    for (int i = 0; i < 10; ++i) {
        p[i] = packet(40, static_cast<char>('a' + i));
        send(p[i]);
    }
    const uint32_t t1 = static_cast<uint32_t>(time(nullptr));
    // 100-byte files: three packets each; the fourth file wraps to 000.
    const std::string f0 = read("/sdcard/Log007/sdlog000.sdl"), f1 = read("/sdcard/Log007/sdlog001.sdl"),
                      f2 = read("/sdcard/Log007/sdlog002.sdl");
    ASSERT_EQ(f0.size(), 28u + 40);
    EXPECT_EQ(f0.substr(28), p[9]);
    EXPECT_EQ(f1.substr(28), p[3] + p[4] + p[5]);
    EXPECT_EQ(f2.substr(28), p[6] + p[7] + p[8]);
    EXPECT_FALSE(sandbox_access("/sdcard/Log007/sdlog003.sdl", F_OK) == 0);
    for (const auto &[file, number] : {std::pair{f0, 0u}, {f1, 1u}, {f2, 2u}}) {
        EXPECT_EQ(get32(file, 0), 1u);
        EXPECT_EQ(get32(file, 4), 1u);
        EXPECT_EQ(get32(file, 8), diagTraceDatabaseId());
        EXPECT_EQ(get32(file, 12), 0xC0DE0001u);
        EXPECT_EQ(get32(file, 16), number);
        EXPECT_GE(get32(file, 20), t0);
        EXPECT_LE(get32(file, 20), t1);
        EXPECT_EQ(get32(file, 24), 0u);
    }
    EXPECT_EQ(mode("/sdcard/Log007/sdlog001.sdl"), 0660u);

    // A named folder replaces the open file with its sdlog000; with
    // log_size 0 it grows without rotation.
    diagConfig.log_size = 0;
    EXPECT_EQ(diagChangeSdFolder("named"), 0);
    EXPECT_EQ(diagChangeSdFolder("Log"), -1) << "the folder prefix itself";
    for (const char *outside : {"..", "a/b", "../up", "/abs"}) EXPECT_EQ(diagChangeSdFolder(outside), -1) << outside;
    for (int i = 0; i < 10; ++i) send(p[i]);
    EXPECT_EQ(read("/sdcard/named/sdlog000.sdl").size(), 28u + 400);
    EXPECT_EQ(read("/sdcard/named/CP_MDB.zip").size(), 5000u);

    // The unmount closes the file; sends then fail; a new mount starts at 000.
    sdRaiseUnmounted();
    EXPECT_EQ(sdStatus(), 0);
    EXPECT_EQ(sdSend(p[0].data(), 40), -1);
    sdRaiseMounted();
    EXPECT_EQ(sdStatus(), 1);
    send(p[1]);
    EXPECT_EQ(read("/sdcard/Log007/sdlog000.sdl").substr(28), p[1]);
}

TEST_F(LocalMedia, BootLogFillsItsFilesStopsContinuesAfterARestartAndSurvivesAFailedOpen) {
    InitFS();
    ASSERT_NE(fsMachine(), nullptr);
    EXPECT_EQ(mode("/data/orla"), 0770u);
    diagStartMedium(5);
    ASSERT_TRUE(pump([] { return fsStatus() == 1; }));
    std::string all;
    for (int i = 0; i < 9; ++i) {
        const std::string p = packet(40, static_cast<char>('0' + i));
        all += p;
        send(p);
    }
    ASSERT_TRUE(pump([] { return !diagMediumIsStarted(5); }));
    EXPECT_EQ(fsStatus(), 0);
    for (int n = 0; n < 3; ++n) {
        const std::string f = read("/data/orla/fslog00" + std::to_string(n) + ".sdl");
        ASSERT_EQ(f.size(), 28u + 120);
        EXPECT_EQ(get32(f, 16), static_cast<uint32_t>(n));
        EXPECT_EQ(get32(f, 12), 0xC0DE0001u);
        EXPECT_EQ(f.substr(28), all.substr(120 * n, 120));
    }
    EXPECT_EQ(mode("/data/orla/fslog000.sdl"), 0660u);
    EXPECT_EQ(diagMediumTxBytes(5), 360u);

    // Restarted: the numbering goes on, and one more file ends it again.
    diagStartMedium(5);
    ASSERT_TRUE(pump([] { return fsStatus() == 1; }));
    for (int i = 0; i < 3; ++i) send(packet(40, 'r'));
    ASSERT_TRUE(pump([] { return !diagMediumIsStarted(5); }));
    EXPECT_EQ(read("/data/orla/fslog003.sdl").size(), 28u + 120);
    EXPECT_NE(sandbox_access("/data/orla/fslog004.sdl", F_OK), 0);

    // A file that cannot be opened at a rotation stops the medium, not the
    // process.
    diagConfig.boot_max_log_num = 10;
    diagStartMedium(5);
    ASSERT_TRUE(pump([] { return fsStatus() == 1; }));
    send(packet(40, 'a'));
    ASSERT_EQ(rename((root_ + "/data/orla").c_str(), (root_ + "/data/gone").c_str()), 0);
    for (int i = 0; i < 2; ++i) send(packet(40, 'b'));
    ASSERT_TRUE(pump([] { return !diagMediumIsStarted(5); }));
    EXPECT_TRUE(logged("couldn't open output file"));
    EXPECT_EQ(read("/data/gone/fslog004.sdl").size(), 28u + 120);
    // Started again without its directory: back to Boot, still started.
    diagStartMedium(5);
    auto failedOpens = [] {
        int n = 0;
        for (const auto &l : platform::log_capture_lines()) n += l.find("fslog005.sdl error") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(pump([&] { return failedOpens() == 2; }));
    EXPECT_EQ(utlGetStateMachineState(fsMachine()), static_cast<uint32_t>(FS_MACHINE_BOOT));
    EXPECT_EQ(diagMediumIsStarted(5), 1);
    EXPECT_EQ(fsStatus(), 0);
}

}  // namespace
