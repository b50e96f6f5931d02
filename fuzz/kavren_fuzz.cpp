// kavren over arbitrary CP memory (load table, descriptor table, EE buffer,
// stream header) and arbitrary ceh message texts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Root *root = new Root;
    if (size < 508)
        return 0;
    // The load table, signed so that the walks run; the rest is CP RAM.
    std::vector<uint8_t> table(data, data + 508);
    memcpy(table.data() + 452, "LOAD_TABLE_SIGN", 16);
    root->mem->write_at(4, table.data(), table.size());
    const size_t ram = size - 508 < kMemSize - 0x1000 ? size - 508 : kMemSize - 0x1000;
    root->mem->write_at(0x1000, data + 508, ram);

    if (commImageTableInit()) {
        char cause[512];
        KavrenGetCause(cause, sizeof cause);
        (void)GetCrashName(cause);
        SaveComPostmortem();
        KavrenReadEELogStreams();
        EELOG_shareReadFWrite();
        KavrenDumpDdrRw(uint32_t(data[0]) << 12);
    }
    KavrenUnmapComm();
    kavrenDumpListClear();

    // A ceh message's texts as a crash cause and a service name.
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    memcpy(&m, data, size < sizeof m ? size : sizeof m);
    std::string text(m.text1, strnlen(m.text1, sizeof m.text1));
    (void)GetCrashName(text.c_str());
    return 0;
}
