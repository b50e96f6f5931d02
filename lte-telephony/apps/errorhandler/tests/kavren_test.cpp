#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <devsim/testing.h>
#include <diag/diag_al.h>
#include <nvmheader/nvm_file_header.h>

#include "KavrenHandler.h"

namespace {

using devsim::testing::Launcher;
using devsim::testing::MemoryFile;
using devsim::testing::SocketNode;

// Simulated CP memory: the load table at RO base 0 (byte 4), the RW RAM
// with the postmortem descriptor table, the EE buffer and the stream header.
constexpr uint32_t kRwBegin = 0x800000, kRwSize = 0x10000;
constexpr uint32_t kImageBegin = 0x800000;  // descriptor pointer at +12
constexpr uint32_t kTable = 0x801000;
constexpr uint32_t kEeBuf = 0x802010, kEeSize = 256;
constexpr uint32_t kHeap = 0x803000, kHeapSize = 1000;
constexpr uint32_t kShared = 0x808000;
constexpr uint32_t kBlocks = 0x809000;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void put32(std::string *s, size_t at, uint32_t v)
{
    if (s->size() < at + 4)
        s->resize(at + 4);
    memcpy(&(*s)[at], &v, 4);
}

class Kavren : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.enter();
        const std::string r = root_.root();
        const std::string py = "cd '" CPIMAGE_DIR "' && /usr/bin/python3 -c \"import random, cpimage; "
                               "cpimage.make_root('" + r + "', {'persist.sys.current.cp': '3', 'ro.sys.exist.cp': '33'}, "
                               "random.Random(5))\"";
        ASSERT_EQ(std::system(py.c_str()), 0);
        ASSERT_EQ(std::system(("mkdir -p " + r + "/NVM " + r + "/data " + r + "/tmp " + r +
                               "/system/etc/tel && touch " + r + "/dev/cplink " + r + "/tmp/atcmdsrv_ok && ln -s cpmem.mem " +
                               r + "/dev/ceh.mem").c_str()),
                  0);
        setenv("NVM_ROOT_DIR", "/NVM", 1);
        node_ = std::make_unique<SocketNode>("/dev/ceh");
        ASSERT_TRUE(node_->ok());
        mem_ = std::make_unique<MemoryFile>("/dev/cpmem", 16 << 20);
        ASSERT_TRUE(mem_->ok());
        write_load_table();
        write_descriptors(true);
        gDumpHugeMemory = 0;
        kavrenSetStreamPolls(50, 50, 50, 50);
        ASSERT_GE(kavrenOpenCeh(), 0);
        ASSERT_EQ(kavrenReadRoBase(), 0);
    }

    void TearDown() override { kavrenCloseCeh(); }

    void write_load_table()
    {
        std::string t(508, '\0');
        put32(&t, 444, kImageBegin);
        put32(&t, 448, kImageBegin + 0xFFFC);
        memcpy(&t[452], "LOAD_TABLE_SIGN", 16);
        put32(&t, 468, kShared);
        put32(&t, 472, kShared + 0xFFC);
        put32(&t, 476, kRwBegin);
        put32(&t, 480, kRwBegin + kRwSize - 4);
        ASSERT_TRUE(mem_->write_at(4, t.data(), t.size()));
    }

    void write_entry(int index, const char *name, uint32_t address, uint32_t size)
    {
        std::string e(16, '\0');
        memcpy(&e[0], name, strnlen(name, 8));
        put32(&e, 8, address);
        put32(&e, 12, size);
        ASSERT_TRUE(mem_->write_at(kTable + 16 * index, e.data(), 16));
    }

    void write_descriptors(bool assert_mark, const char *text = "ps_main.c 42: -+-bad state: x")
    {
        std::string p;
        put32(&p, 0, kTable);
        ASSERT_TRUE(mem_->write_at(kImageBegin + 12, p.data(), 4));
        write_entry(0, "EE_Hbuf", kEeBuf, kEeSize);
        write_entry(1, "HEAPAREA", kHeap, kHeapSize);
        write_entry(2, "ZERO", kHeap, 0);
        write_entry(3, "", 0, 0);
        const uint16_t mark = assert_mark ? 0x57E2 : 0x1234;
        ASSERT_TRUE(mem_->write_at(kEeBuf - 4, &mark, 2));
        std::string buf(kEeSize, '\0');
        for (size_t i = 0; i < 12; ++i)
            buf[i] = char(0xA0 + i);
        memcpy(&buf[12], text, strlen(text) + 1);
        ASSERT_TRUE(mem_->write_at(kEeBuf, buf.data(), buf.size()));
        std::string heap(kHeapSize, '\0');
        for (size_t i = 0; i < heap.size(); ++i)
            heap[i] = char(i * 13 + 1);
        ASSERT_TRUE(mem_->write_at(kHeap, heap.data(), heap.size()));
    }

    std::string cp(uint32_t address, size_t size)
    {
        std::string s(size, '\0');
        EXPECT_TRUE(mem_->read_at(address, &s[0], size));
        return s;
    }

    std::string file(const std::string &path) { return slurp(root_.root() + path); }
    bool has(const std::string &path) { return exists(root_.root() + path); }

    static KavrenMessage message(uint32_t id, const char *text1 = "", const char *text2 = "", uint32_t silent = 0,
                                 uint32_t reset = 0)
    {
        KavrenMessage m;
        memset(&m, 0, sizeof m);
        m.msgId = id;
        snprintf(m.text1, sizeof m.text1, "%s", text1);
        snprintf(m.text2, sizeof m.text2, "%s", text2);
        m.silentReset = silent;
        m.resetCp = reset;
        return m;
    }

    // CEH commands and cpmem load-info blocks in the ioctl log, in order.
    std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        for (const auto &l : devsim::testing::read_ioctl_log()) {
            if (l.node == "/dev/ceh" && l.request == KAVREN_CEH_API_IOCTL)
                out.push_back("ceh" + std::to_string(strtoul(l.arg_hex.substr(0, 2).c_str(), nullptr, 16)));
            else if (l.node == "/dev/cpmem" && l.request == 0x40045A01u)
                out.push_back("load");
        }
        return out;
    }

    Launcher root_;
    std::unique_ptr<SocketNode> node_;
    std::unique_ptr<MemoryFile> mem_;
};

TEST_F(Kavren, CpAssertSilentResetReloadsCp)
{
    eeStartupConfiguration();  // no dbg tier: silent reset
    ASSERT_EQ(eeConfiguration.finalAction, EE_RESET_COMM_SILENT);
    int before[4];
    kavrenCounters(before);
    const KavrenMessage m = message(KAVREN_WDT_INT_MSG);
    KavrenHandleMessage(&m);

    const std::string panic = file("/panic.log");
    const std::string want = "1 No." + std::to_string(before[0] + 1) +
                             " CP Assert, Cause:COMM EE LOG: ps_main.c 42: -+-bad state: x, CP Version: unknown";
    EXPECT_EQ(panic.rfind(want, 0), 0u) << panic;
    EXPECT_FALSE(has("/NVM/com_EE_Hbuf.bin"));
    EXPECT_FALSE(has("/NVM/diag.sdl"));
    EXPECT_FALSE(has("/tmp/atcmdsrv_ok"));
    const std::vector<std::string> want_requests = {"ceh5", "ceh2", "load", "ceh3", "ceh4"};
    EXPECT_EQ(requests(), want_requests);
    // The CP image of the partition (type 1 at 0x200000) is back in CP memory.
    const std::string modem = file("/dev/block/platform/soc.2/by-name/MODEM");
    ASSERT_GE(modem.size(), size_t(0x210000));
    EXPECT_TRUE(cp(0x100000, 0x10000) == modem.substr(0x200000, 0x10000));
    // The notifier got the cause as one argument (dbg tier is not 0x7a10).
    EXPECT_NE(file("/exec.log").find("\tmessage\tCOMM EE LOG: ps_main.c 42: -+-bad state: x\n"), std::string::npos);
}

TEST_F(Kavren, SilentResetStopsWhenCpNotHeld)
{
    // The driver's result for command 2 is left 0 by the log: the reload
    // runs. A missing MODEM partition fails the load and stops before 3/4.
    ASSERT_EQ(unlink((root_.root() + "/dev/block/platform/soc.2/by-name/MODEM").c_str()), 0);
    KavrenFinalAction(EE_RESET_COMM_SILENT);
    const std::vector<std::string> want = {"ceh5", "ceh2"};
    EXPECT_EQ(requests(), want);
}

TEST_F(Kavren, RfNvFailureFailsReload)
{
    ASSERT_EQ(unlink((root_.root() + "/nvd/rfcal_data.bin").c_str()), 0);
    EXPECT_EQ(KavrenLoadCpImages(), -1);
}

TEST_F(Kavren, StallDumpsRegionsAndStreams)
{
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}}));
    eeStartupConfiguration();
    ASSERT_EQ(eeConfiguration.finalAction, EE_STALL);
    kavrenSetStreamPolls(2001, 1200, 5000, 5000);
    ASSERT_EQ(std::system(("mkdir -p " + root_.root() + "/sys/power && touch " + root_.root() +
                           "/sys/power/wake_lock " + root_.root() + "/sys/power/wake_unlock").c_str()),
              0);

    // The CP side of one stream: offer, OPEN, three blocks, CLOSE.
    std::atomic<bool> done{false};
    std::string streamed, lock_during, unlock_during;
    std::thread cp_thread([&] {
        std::string h(44, '\0');
        put32(&h, 0, 0x50495045);
        put32(&h, 4, 0);
        memcpy(&h[28], "EELOG", 5);
        put32(&h, 40, 1);
        mem_->write_at(kShared, h.data(), h.size());
        auto field = [&](uint32_t at, uint32_t v) { mem_->write_at(kShared + at, &v, 4); };
        auto ack = [&] {
            uint32_t v = 0;
            mem_->read_at(kShared + 36, &v, 4);
            return v;
        };
        // kavren clears ackNo once it has taken the offer.
        field(36, 0xFFFF);
        for (int i = 0; i < 5000 && ack() != 0; ++i)
            usleep(1000);
        // Mid-handling: the wake lock is held.
        lock_during = file("/sys/power/wake_lock");
        unlock_during = file("/sys/power/wake_unlock");
        field(4, 1);
        usleep(5000);
        field(4, 2);
        for (uint32_t b = 0; b < 3; ++b) {
            std::string block(100 + b * 50, char('a' + b));
            mem_->write_at(kBlocks + b * 0x400, block.data(), block.size());
            streamed += block;
            field(12, uint32_t(block.size()));
            field(16, kBlocks + b * 0x400);
            field(8, b + 1);
            for (int i = 0; i < 5000 && ack() != b + 1; ++i)
                usleep(1000);
        }
        field(4, 3);
        done = true;
    });
    const KavrenMessage m = message(KAVREN_WDT_INT_MSG);
    KavrenHandleMessage(&m);
    cp_thread.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(lock_during, "ErrorHandler");
    EXPECT_EQ(unlock_during, "");
    EXPECT_EQ(file("/sys/power/wake_lock"), "ErrorHandler");
    EXPECT_EQ(file("/sys/power/wake_unlock"), "ErrorHandler");

    EXPECT_EQ(file("/NVM/com_EE_Hbuf.bin"), cp(kEeBuf, kEeSize));
    EXPECT_EQ(file("/NVM/com_HEAPARE.bin"), cp(kHeap, kHeapSize));
    EXPECT_FALSE(has("/NVM/com_ZERO.bin"));
    EXPECT_EQ(file("/NVM/com_EELOG.bin"), streamed);
    EXPECT_TRUE(has("/NVM/diag.sdl"));
    EXPECT_FALSE(has("/data/com_DDR_RW.bin"));  // an assert, no -M
    const auto &list = kavrenDumpList();
    for (const char *p : {"/NVM/diag.sdl", "/NVM/com_EE_Hbuf.bin", "/NVM/com_HEAPARE.bin", "/NVM/com_ZERO.bin",
                          "/NVM/com_EELOG.bin"})
        EXPECT_NE(std::find(list.begin(), list.end(), p), list.end()) << p;
    EXPECT_EQ(file("/panic.log").rfind("1 non silent CP Assert, Cause:COMM EE LOG: ", 0), 0u);
    // No reset: no CEH command after the start-up one.
    const std::vector<std::string> want = {"ceh5"};
    EXPECT_EQ(requests(), want);
}

TEST_F(Kavren, WatchdogDumpsRwRam)
{
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a30"}}));
    eeStartupConfiguration();
    write_descriptors(false);
    const KavrenMessage m = message(KAVREN_WDT_INT_MSG);
    KavrenHandleMessage(&m);
    EXPECT_EQ(kavrenAssertFlag(), 0);
    EXPECT_NE(file("/panic.log").find("Cause:COMM WDT expired (NOT caused by ASSERT)"), std::string::npos);
    EXPECT_EQ(file("/data/com_DDR_RW.bin"), cp(kRwBegin, kRwSize));
    EXPECT_EQ(GetCrashName("COMM WDT expired (NOT caused by ASSERT)"), "WDT");
}

TEST_F(Kavren, CrashNames)
{
    {
        std::ofstream t(root_.root() + "/system/etc/tel/dsp_lookup_table.txt");
        t << "0A,Underrun\n" << std::string(200, '7') << "\n1F,Overflow\r\n";
    }
    struct Case {
        const char *cause, *name;
    } cases[] = {
        {"COMM EE LOG: DSP_COM_ERR=1f", "DSP_COM_ERR_0x1f_Overflow"},
        {"COMM EE LOG: DSP_COM_ERR=0x0a at x", "DSP_COM_ERR_0xa_Underrun"},
        {"COMM EE LOG: DSP_COM_ERR=2b", "DSP_COM_ERR_0x2b_unknown"},
        {"COMM EE LOG: DSP_COM_ERR", "DSP_COM_ERR_unknown"},
        {"COMM EE LOG: x.c -+-bad state: x", "Assert_bad_state__x"},
        {"COMM EE LOG: a/b -+-v1.2 ok", "Assert_v1.2_ok"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetCrashName(c.cause), c.name) << c.cause;
    ASSERT_EQ(commImageTableInit(), 1);
    char cause[512];
    EXPECT_EQ(KavrenGetCause(cause, sizeof cause), 1);
    EXPECT_EQ(GetCrashName("COMM EE LOG: plain"), "Assert_unknown");
    write_descriptors(false);
    EXPECT_EQ(KavrenGetCause(cause, sizeof cause), 0);
    EXPECT_EQ(GetCrashName("x"), "WDT");
    KavrenUnmapComm();
    EXPECT_EQ(GetCrashName(("-+-" + std::string(300, 'z')).c_str()).size(), 149u);
}

TEST_F(Kavren, ApCrashRestartsService)
{
    eeStartupConfiguration();
    for (const char *name : {"kavrend", "KAVRENx", "mirabex"}) {
        const KavrenMessage m = message(KAVREN_AP_CRASH_MSG, "", name);
        KavrenHandleMessage(&m);
    }
    const std::string exec = file("/exec.log");
    EXPECT_EQ(exec, "start\tmirabex\n");
    EXPECT_NE(file("/panic.log").find("2 No.3 telephony process mirabex crash\n"), std::string::npos);
    // A name with shell text stays one argument.
    const KavrenMessage m = message(KAVREN_AP_ASSERT_MSG, "boom", "x; reboot");
    KavrenHandleMessage(&m);
    EXPECT_NE(file("/exec.log").find("start\tx; reboot\n"), std::string::npos);
}

TEST_F(Kavren, SilentResetRequestOverridesStall)
{
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}}));
    eeStartupConfiguration();
    const KavrenMessage m = message(KAVREN_CP_SILENT_RESET_MSG, "AP wants it", "", 1);
    KavrenHandleMessage(&m);
    EXPECT_NE(file("/panic.log").find("CP Reset on AP request, Cause:AP wants it\n"), std::string::npos);
    const std::vector<std::string> want = {"ceh5", "ceh2", "load", "ceh3", "ceh4"};
    EXPECT_EQ(requests(), want);
}

void on_signal(int) {}

TEST_F(Kavren, TaskRetriesInterruptedRead)
{
    eeStartupConfiguration();
    struct sigaction sa {};
    sa.sa_handler = on_signal;  // no SA_RESTART: the read returns EINTR
    sigaction(SIGUSR1, &sa, nullptr);
    const int client = node_->accept(2000);
    ASSERT_GE(client, 0);
    std::atomic<bool> ended{false};
    std::thread task([&] {
        KavrenTaskLoop();
        ended = true;
    });
    usleep(50000);
    pthread_kill(task.native_handle(), SIGUSR1);
    usleep(50000);
    EXPECT_FALSE(ended);
    const KavrenMessage m = message(KAVREN_AP_CRASH_MSG, "", "mirabex");
    ASSERT_TRUE(node_->send(std::string(reinterpret_cast<const char *>(&m), sizeof m), client));
    // A short and a long message are skipped; the next valid one is handled.
    ASSERT_TRUE(node_->send(std::string(100, 'x'), client));
    ASSERT_TRUE(node_->send(std::string(1, '\4'), client));
    const KavrenMessage next = message(KAVREN_AP_CRASH_MSG, "", "gpspowerd");
    ASSERT_TRUE(node_->send(std::string(reinterpret_cast<const char *>(&next), sizeof next), client));
    for (int i = 0; i < 3000 && file("/exec.log").find("gpspowerd") == std::string::npos; ++i)
        usleep(10000);
    EXPECT_FALSE(ended);
    node_.reset();  // the driver gone (end of file): the task ends
    task.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(file("/exec.log"), "start\tmirabex\nstart\tgpspowerd\n");
    signal(SIGUSR1, SIG_DFL);
}

TEST_F(Kavren, Configuration)
{
    struct Case {
        const char *tier;
        int action;
    } cases[] = {{"0x7a20", 1}, {"0x7a30", 1}, {"0x7a10", 5}, {"0x7a40", 5}, {"", 5}};
    const std::string path = root_.root() + "/NVM/KavrenHandlerConfig_Linux.nvm";
    for (const Case &c : cases) {
        ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", c.tier}}));
        eeStartupConfiguration();
        const std::string f = slurp(path);
        ASSERT_EQ(f.size(), 324u);
        EXPECT_EQ(int(uint8_t(f[264 + 6])), c.action) << c.tier;
        EXPECT_EQ(f.substr(8, 19), std::string("EE_Configuration_t\0", 19));
        EXPECT_EQ(f.substr(136, 4), std::string("2.0\0", 4));
    }
    // Version "1.0": the defaults, not the record.
    std::string f = slurp(path);
    f[136] = '1';
    f[264 + 6] = 9;
    std::ofstream(path, std::ios::binary) << f;
    EE_Configuration_t c;
    memset(&c, 0x55, sizeof c);
    EXPECT_EQ(eeLoadConfiguration(&c), 0);
    EXPECT_EQ(eeConfiguration.finalAction, 5);
    EXPECT_EQ(c.AssertHandlerOn, 0x55);
    // Command 3028 with 0 0 0.
    const DiagProgram *program = nullptr;
    kavrenRegisterDiag();
    program = diagGetProgram();
    ASSERT_NE(program, nullptr);
    eeConfiguration.finalAction = 1;
    eeConfiguration.delayOnStartup = 77;
    const uint8_t zeros[3] = {0, 0, 0};
    program->table[3028 - 3024](zeros, 3);
    EE_Configuration_t d;
    eeDefaults(&d);
    d.AssertHandlerOn = d.ExcepHandlerOn = d.WarningHandlerOn = 0;
    EXPECT_EQ(memcmp(&eeConfiguration, &d, sizeof d), 0);
    EXPECT_EQ(eeConfiguration.EELogFileSize, 7640u);
    EXPECT_EQ(eeConfiguration.further[0], 2);
    EXPECT_EQ(eeConfiguration.further[6], 0xF4);
}

TEST_F(Kavren, HostileCpMemoryStaysInside)
{
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}}));
    eeStartupConfiguration();
    // Regions outside the windows, a name with a slash, 17 named entries.
    for (int i = 0; i < 17; ++i)
        write_entry(i, ("R" + std::to_string(i)).c_str(), kHeap, 8);
    write_entry(1, "../x", kHeap, 8);
    write_entry(2, "BIG", kRwBegin + kRwSize - 4, 8);
    write_entry(3, "FAR", 0x00F00000, 16);
    write_entry(16, "EXTRA", kHeap, 8);
    // The EE buffer (entry 0 was overwritten: no assert) and a stream whose
    // block reaches past the RW window.
    std::string h(44, '\0');
    put32(&h, 0, 0x50495045);
    memcpy(&h[28], "S", 1);
    put32(&h, 40, 3);
    put32(&h, 4, 2);
    put32(&h, 8, 1);
    put32(&h, 12, 0x7FFFFFFF);
    put32(&h, 16, kBlocks);
    ASSERT_TRUE(mem_->write_at(kShared, h.data(), h.size()));
    ASSERT_EQ(commImageTableInit(), 1);
    SaveComPostmortem();
    for (int i : {0, 4, 5, 15})
        EXPECT_EQ(file("/NVM/com_R" + std::to_string(i) + ".bin"), cp(kHeap, 8)) << i;
    EXPECT_TRUE(has("/NVM/com_.._x.bin"));
    EXPECT_FALSE(has("/NVM/com_BIG.bin"));
    EXPECT_FALSE(has("/NVM/com_FAR.bin"));
    EXPECT_FALSE(has("/NVM/com_EXTRA.bin"));
    EXPECT_FALSE(has("/x.bin"));
    // The stream header offered in state 2: never "offered" (state must be 0).
    EXPECT_EQ(EELOG_shareReadFWrite(), 0);
    // Offered, then a block past the window: the stream ends, nothing copied.
    put32(&h, 4, 0);
    ASSERT_TRUE(mem_->write_at(kShared, h.data(), h.size()));
    std::thread cp_thread([&] {
        usleep(20000);
        uint32_t two = 2;
        mem_->write_at(kShared + 4, &two, 4);
    });
    kavrenSetStreamPolls(50, 50, 2000, 50);
    EXPECT_EQ(EELOG_shareReadFWrite(), 0);
    cp_thread.join();
    EXPECT_EQ(file("/NVM/com_S.bin"), "");
    KavrenUnmapComm();
    // A load table whose RW area ends before it begins is not taken.
    std::string bad(4, '\0');
    put32(&bad, 0, kRwBegin - 8);
    ASSERT_TRUE(mem_->write_at(4 + 480, bad.data(), 4));
    EXPECT_EQ(commImageTableInit(), 0);
    EXPECT_EQ(KavrenCommAddress(kRwBegin, 4), nullptr);
}

}  // namespace

namespace {

std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Kavren, ArchiveAcceptedByPeers)
{
    ASSERT_TRUE(devsim::testing::seed_properties({{"ro.sys.dbg_tier", "0x7a20"}, {"gsm.version.baseband", "CP 1.2:x"}}));
    const std::string r = root_.root();
    std::string a(1000, '\0'), b(512, '\0');
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = char(i * 7 + 3);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = char(i ^ 0x5A);
    std::ofstream(r + "/NVM/com_A.bin", std::ios::binary) << a;
    std::ofstream(r + "/data/com_DDR_RW.bin", std::ios::binary) << b;
    chmod((r + "/NVM/com_A.bin").c_str(), 0640);
    kavrenDumpListClear();
    kavrenDumpListAdd("/NVM/com_A.bin");
    kavrenDumpListAdd("/NVM/missing.bin");  // skipped
    kavrenDumpListAdd("/data/com_DDR_RW.bin");
    ASSERT_EQ(ArchiveModemDumpRoot("Assert_bad_state__x"), 0);
    const std::string dir = r + "/sdcard/log/modem_dump";
    const auto names = list_dir(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("1_modem_dump_CP_1.2_x_Assert_bad_state__x_", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 7), ".tar.gz");
    const std::string check = "/usr/bin/python3 '" + std::string(TEST_DIR) + "/check_archive.py' '" + dir + "/" +
                              names[0] + "' '" + r + "' /NVM/com_A.bin /data/com_DDR_RW.bin";
    EXPECT_EQ(std::system(check.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + names[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
}

TEST_F(Kavren, ArchiveRefusesLargeUidAndRotates)
{
    const std::string r = root_.root();
    const std::string dir = r + "/sdcard/log/modem_dump";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    for (int n = 1; n <= 9; ++n)
        std::ofstream(dir + "/" + std::to_string(n) + "_modem_dump_x_WDT_" + std::to_string(n) + ".tar.gz") << n;
    std::ofstream(dir + "/keep.txt") << "k";
    std::ofstream(r + "/NVM/com_A.bin") << "abc";
    kavrenDumpListClear();
    kavrenDumpListAdd("/NVM/com_A.bin");
    ASSERT_EQ(ArchiveModemDumpRoot("WDT"), 0);
    auto names = list_dir(dir);
    ASSERT_EQ(names.size(), 10u);  // 2..9, the new 1, keep.txt
    for (int n = 2; n <= 9; ++n)
        EXPECT_NE(std::find(names.begin(), names.end(),
                            std::to_string(n) + "_modem_dump_x_WDT_" + std::to_string(n - 1) + ".tar.gz"),
                  names.end())
            << n;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("1_", 0) == 0; }), 1);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((r + "/NVM/com_A.bin").c_str(), 262144, 0), 0);
        EXPECT_EQ(ArchiveModemDumpRoot("WDT"), -1);
        // The refused archive leaves nothing, and the older ones stay put.
        std::vector<std::string> now = list_dir(dir);
        std::sort(now.begin(), now.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(now, names);
        ASSERT_EQ(chown((r + "/NVM/com_A.bin").c_str(), 262143, 0), 0);
        EXPECT_EQ(ArchiveModemDumpRoot("WDT"), 0);
    }
    // A full list drops the 50th file.
    kavrenDumpListClear();
    for (int i = 0; i < 60; ++i)
        kavrenDumpListAdd("/NVM/f" + std::to_string(i));
    EXPECT_EQ(kavrenDumpList().size(), 49u);
}

TEST_F(Kavren, ReportsAndBootCounter)
{
    const std::string r = root_.root();
    std::ofstream(r + "/system/build.prop") << "ro.product.name=phone1\nro.build.version.incremental=eng.42\n";
    ASSERT_TRUE(devsim::testing::seed_properties({{"gsm.version.baseband", "CP_1.0:rest"}}));
    KavrenLogUptimes();
    KavrenLogUptimes();
    EXPECT_EQ(KavrenGetUptimes(), 2);
    RemAction(1, "COMM EE LOG: a\"b`c:d\nsecond line");
    RemAction(1, "COMM EE LOG: second assert");  // one CP assert per boot
    const std::string log = file("/NVM/exception_log.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("boottime:2  uptime: "), std::string::npos) << log;
    EXPECT_NE(log.find(", assert type:1, action: 1,assert info:COMM EE LOG- a b c-d  \n"), std::string::npos) << log;
    EXPECT_EQ(file("/data/rem.txt").rfind("&>phone1:0:1:2:", 0), 0u) << file("/data/rem.txt");
    EXPECT_NE(file("/data/rem.txt").find(":CP_1.0:eng.42:<CP>COMM EE LOG- a b c-d"), std::string::npos);
    RemAction(256, std::string(150, 'q').c_str());
    EXPECT_EQ(file("/data/rem.txt").size(), 160u);
    EXPECT_NE(file("/data/rem.txt").find("<TeleCrash>qqq"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Kavren, KernelPanicFilesMoved)
{
    const std::string r = root_.root();
    kavrenSetPanicDelay(0);
    KavrenLogUptimes();
    KavrenLogUptimes();
    ASSERT_EQ(std::system(("mkdir -p " + r + "/data/dontpanic " + r + "/data/log/panic").c_str()), 0);
    for (int n = 1; n <= 9; ++n)
        for (const char *w : {"apanic_console_", "apanic_threads_"})
            std::ofstream(r + "/data/log/panic/" + w + std::to_string(n) + ".txt") << n;
    std::ofstream(r + "/data/dontpanic/apanic_console")
        << "[ 1.0] KPANIC, BLD Version: v7.1\nfoo\n[ 2.0] Kernel panic - not syncing: Fatal exception\n";
    std::ofstream(r + "/data/dontpanic/apanic_threads") << "threads";
    KavrenCheckKernelPanic();
    EXPECT_EQ(file("/data/log/panic/apanic_console_10.txt").substr(0, 6), "[ 1.0]");
    EXPECT_EQ(file("/data/log/panic/apanic_threads_10.txt"), "threads");
    EXPECT_FALSE(has("/data/dontpanic/apanic_console"));
    const std::string kp = file("/data/kprem.txt");
    EXPECT_NE(kp.find(":32:1:0:"), std::string::npos) << kp;  // boot count - 1, uptime 0
    EXPECT_NE(kp.find("<KP>BLD Ver-v7.1 & Kernel panic - not syncing-Fatal exception"), std::string::npos) << kp;
    // Ten pairs: no further move.
    std::ofstream(r + "/data/dontpanic/apanic_console") << "x\n";
    KavrenCheckKernelPanic();
    EXPECT_TRUE(has("/data/dontpanic/apanic_console"));
    EXPECT_FALSE(has("/data/log/panic/apanic_console_11.txt"));
    EXPECT_NE(file("/data/kprem.txt").find("<KP>Unknown kernel panic"), std::string::npos);
}

}  // namespace
