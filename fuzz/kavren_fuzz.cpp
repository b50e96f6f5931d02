// kavren over arbitrary CP memory (load table, descriptor table, EE buffer,
// stream header) and arbitrary ceh messages: an input of 782 bytes or more
// is also handled as one whole 780-byte message over that CP memory.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <devsim/testing.h>
#include <voss/voss.h>

#include "KavrenHandler.h"

namespace {

constexpr uint32_t kMemSize = 0x20000;

struct Root {
    devsim::testing::Launcher launcher;
    std::unique_ptr<devsim::testing::SocketNode> node;
    std::unique_ptr<devsim::testing::MemoryFile> mem;
    Root()
    {
        set_log_level(0);
        launcher.enter();
        setenv("NVM_ROOT_DIR", "/NVM", 1);
        (void)!std::system(("mkdir -p " + launcher.root() + "/dev " + launcher.root() + "/NVM " + launcher.root() +
                            "/data").c_str());
        node = std::make_unique<devsim::testing::SocketNode>("/dev/ceh");
        mem = std::make_unique<devsim::testing::MemoryFile>("/dev/ceh", kMemSize);
        kavrenOpenCeh();
        kavrenSetRoBase(0);
        kavrenSetStreamPolls(1, 1, 1, 1);
    }
    // What handled messages leave under the root, dropped now and then.
    void tidy()
    {
        for (const char *p : {"/ioctl.log", "/panic.log", "/exec.log", "/privs.log", "/NVM/exception_log.txt",
                              "/data/rem.txt", "/tmp/cp_assert_report_flag"})
            unlink((launcher.root() + p).c_str());
        (void)!std::system(("rm -rf " + launcher.root() + "/sdcard " + launcher.root() + "/data/log").c_str());
    }
};

}  // namespace

// A valid CP memory image: load table at byte 4 (RO base 0), the RW RAM at
// 0x1000 with a descriptor table, an asserting EE buffer and an offered
// stream. Inputs are laid over it.
std::vector<uint8_t> make_template()
{
    std::vector<uint8_t> m(0x2000);
    auto w = [&](uint32_t at, uint32_t v) { memcpy(&m[at], &v, 4); };
    const uint32_t t = 4;
    w(t + 444, 0x1000);
    w(t + 448, 0x1FFC);
    memcpy(&m[t + 452], "LOAD_TABLE_SIGN", 16);
    w(t + 468, 0x1800);
    w(t + 472, 0x1FFC);
    w(t + 476, 0x1000);
    w(t + 480, 0x1FFFC);
    w(0x100C, 0x1100);
    memcpy(&m[0x1100], "EE_Hbuf", 7);
    w(0x1108, 0x1210);
    w(0x110C, 64);
    memcpy(&m[0x1110], "HEAP", 4);
    w(0x1118, 0x1300);
    w(0x111C, 32);
    m[0x120C] = 0xE2;
    m[0x120D] = 0x57;
    memcpy(&m[0x121C], "x.c -+-bad state: DSP_COM_ERR=1f", 32);
    w(0x1800, 0x50495045);
    w(0x1808, 1);
    w(0x180C, 16);
    w(0x1810, 0x1900);
    w(0x1814, 16);
    memcpy(&m[0x1800 + 28], "EELOG", 5);
    w(0x1800 + 40, 1);
    return m;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Root *root = new Root;
    static const std::vector<uint8_t> base = make_template();
    if (size < 2)
        return 0;
    // The first two bytes place the rest of the input over the template.
    std::vector<uint8_t> memory = base;
    const size_t at = (size_t(data[0]) << 8 | data[1]) % memory.size();
    data += 2;
    size -= 2;
    const size_t n = size < memory.size() - at ? size : memory.size() - at;
    memcpy(memory.data() + at, data, n);
    root->mem->write_at(0, memory.data(), memory.size());

    if (commImageTableInit()) {
        char cause[512];
        KavrenGetCause(cause, sizeof cause);
        (void)GetCrashName(cause);
        SaveComPostmortem();
        KavrenReadEELogStreams();
        EELOG_shareReadFWrite();
        KavrenDumpDdrRw(size ? uint32_t(data[0]) << 12 : 1);
    }
    KavrenUnmapComm();
    kavrenDumpListClear();

    // A ceh message's texts as a crash cause and a service name.
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    memcpy(&m, data, size < sizeof m ? size : sizeof m);
    std::string text(m.text1, strnlen(m.text1, sizeof m.text1));
    (void)GetCrashName(text.c_str());

    // A whole message, handled as the task would (no configuration file:
    // the default final action, a silent reset that the stand-ins record).
    if (size >= sizeof m) {
        static unsigned handled;
        kavrenDumpListClear();
        KavrenHandleMessage(&m);
        if (++handled % 64 == 0)
            root->tidy();
    }
    return 0;
}
