// The hand-over against the real diag daemon in the same root: AT+MODECHAN
// makes ferrid diag's AT server, diag opens the UART, the PC tool's close
// command (id 1) on that UART gives it back to ferrid.
#include "ferrid_fixture.h"
#include "sim_cp.h"

#include <platform/sandbox.h>

#include <csignal>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ferrid_testing;
using drpath::testing::read_file;
using drpath::testing::show;
using drpath::testing::write_file;

// Least significant byte first, whatever the host's byte order: le32(16) gives 10 00 00 00.
std::string le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A diag command packet as the PC tool sends it.
std::string pc_command(uint32_t id)
{
    // The leading length counts the whole packet, itself included: 4 + 1 + 3 + 4 + 4 = 16 bytes.
    // The zero bytes need a counted string, as a literal would end at its first NUL.
    return le32(16) + "\x81" + std::string(3, '\0') + le32(id) + le32(0);
}

// Runs diag beside ferrid in one root. A test calls start_diag() before start(); both write the
// same properties file from the properties member.
struct FerridWithDiag : Ferrid {
    void SetUp() override
    {
        Ferrid::SetUp();
        for (const char *d : {"/tmp", "/data", "/data/property", "/nvm", "/NVM", "/dev/log",
                              "/sys/class/android_usb/android0", "/sys/devices/virtual/android_usb/android0"})
            sandbox_mkdir_p(d);
        write_file(root + "/data/tlqn_tel_diag.cfg", "[SystemSettings]\ndefault_media = 1\n");
        write_file(root + "/data/property/persist.sys.timezone", "UTC\n");
        write_file(root + "/sys/class/android_usb/android0/state", "CONFIGURED\n");
        write_file(root + "/sys/devices/virtual/android_usb/android0/functions", "tolquin_diag,adb\n");
        usb = std::make_unique<devsim::testing::PtyNode>("/dev/ttydiag0");
        // Appended after the base SetUp, which assigns properties and would discard anything added
        // earlier.
        properties += "test.voss.uart_production=1\n";
    }
    void TearDown() override
    {
        // The guard matters: with diag still at -1, kill would signal every process the user may
        // signal.
        if (diag > 0) {
            kill(diag, SIGKILL);
            waitpid(diag, nullptr, 0);
        }
        if (HasFailure())
            std::fprintf(stderr, "--- diag's log ---\n%s\n", read_file(root + "/diag.log").c_str());
        Ferrid::TearDown();
        cp.reset();
    }
    static void sandbox_mkdir_p(const char *path)
    {
        std::string partial;
        for (const char *p = path; *p; ++p) {
            partial += *p;
            // A directory is made at the end of each component, so "/data/property" makes "/data"
            // first. Results are ignored, since several paths share parents.
            if (p[1] == '/' || p[1] == '\0')
                sandbox_mkdir(partial.c_str(), 0755);
        }
    }
    bool start_diag()
    {
        write_file(root + "/properties", properties);
        cp = std::make_unique<SimCp>();
        diag = fork();
        if (diag == 0) {
            setenv("PLATFORM_ROOT", root.c_str(), 1);
            setenv("NVM_ROOT_DIR", "/nvm", 1);
            std::vector<std::string> words;
#ifdef DIAG_EMULATOR
            // The build's cross emulator, a ';'-separated command.
            const std::string emulator = DIAG_EMULATOR;
            // Empty words are skipped, so "a;;b" gives a and b. After the last word semi equals
            // the size, and at moves past it to end the loop.
            for (size_t at = 0; at <= emulator.size();) {
                const size_t semi = std::min(emulator.find(';', at), emulator.size());
                if (semi > at)
                    words.push_back(emulator.substr(at, semi - at));
                at = semi + 1;
            }
#endif
            for (const char *word : {DIAG_PATH, "-L", "7", "-f", "/diag.log"})
                words.push_back(word);
            // These pointers refer into the strings of words, which must not change from here
            // until execvp.
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // A failed fork or an absent connection ends the chain early, before any wait on the log.
        return diag > 0 && cp->connected(10000) &&
               eventually([&] { return read_file(root + "/diag.log").find("state 4 received") != std::string::npos; },
                          10000);
    }
    bool diag_logged(const std::string &text, int timeout_ms = 5000)
    {
        // The whole log is searched each time, so a line written before the call also counts.
        return eventually([&] { return read_file(root + "/diag.log").find(text) != std::string::npos; }, timeout_ms);
    }
    std::unique_ptr<devsim::testing::PtyNode> usb;
    std::unique_ptr<SimCp> cp;
    pid_t diag = -1;
};

TEST_F(FerridWithDiag, TheUartGoesToDiagAndComesBack)
{
    ASSERT_TRUE(start_diag());
    start();
    const std::string modechan = "\r\n+MODECHAN:0,OK\r\n\r\nOK\r\n";
    jig_send("AT+MODECHAN\r");
    EXPECT_EQ(show(jig_take(24)), show(modechan));
    ASSERT_TRUE(diag_logged("Receive CMM register message"));
    ASSERT_TRUE(diag_logged("Receive AT switch message"));
    ASSERT_TRUE(diag_logged("Media 4"));
    // The PC tool's close command on the UART that diag now serves.
    usleep(200000);
    // Written directly because jig_send would wait for ferrid to log the line, while diag is the
    // one reading the UART.
    ASSERT_TRUE(jig->write(pc_command(1)));
    ASSERT_TRUE(diag_logged("Switching to ATcmd server", 8000));
    const std::string back = jig_until(modechan, 10000);
    // Other bytes may precede the reply, so only the tail is compared; this check keeps the
    // subtraction below from wrapping.
    ASSERT_GE(back.size(), modechan.size()) << show(back);
    EXPECT_EQ(show(back.substr(back.size() - modechan.size())), show(modechan));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
}

}  // namespace
