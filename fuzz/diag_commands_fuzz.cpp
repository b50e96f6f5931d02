// diag's own commands over random payloads, their peers answering random
// replies: the audio services and engine, the NMEA server, the I2C and SoC
// debugger nodes, the CP's AT channel and the log devices. Input: command
// id, u16 reply length, the reply, then the payload.
#include "diag_fuzz_common.h"

#include "commands/commands.h"
#include "tests/fakes.h"

#include <devsim/devsim.h>
#include <devsim/testing.h>
#include <platform/sandbox.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ftw.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::string g_reply;

std::string reply() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_reply;
}

// Reads the request as a peer would, then answers the reply and closes.
void answer(int fd, size_t request) {
    diagtest::readExactly(fd, request, 200);
    diagtest::writeAll(fd, reply());
}

int registers(uint32_t request, std::string *bytes, int *error) {
    const std::string r = reply();
    const uint8_t first = r.empty() ? 0 : static_cast<uint8_t>(r[0]);
    if (first & 1) {
        *error = EIO;
        return -1;
    }
    for (size_t i = 0; i < bytes->size() && i + 1 < r.size(); ++i) (*bytes)[i] = r[i + 1];
    if (request == DEVSIM_READ_INOUT) return first & 2 ? 2 : static_cast<int>(bytes->size());
    return 0;
}

struct Peers {
    std::string root;
    std::unique_ptr<diagtest::StreamServer> acm, sw, acoustic, engine, nmea;
    std::unique_ptr<devsim::testing::CtlServer> i2c, soc;
    std::unique_ptr<devsim::testing::PtyNode> at;
};
Peers *g_peers;

int removeOne(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }
void removeRoot() {
    if (g_peers) nftw(g_peers->root.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

void setUpPeers() {
    char dir[] = "/tmp/dcf.XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("PLATFORM_ROOT", dir, 1);
    for (const char *d : {"/tmp", "/dev", "/dev/i2c", "/NVM", "/data", "/data/misc", "/data/misc/audio"})
        sandbox_mkdir(d, 0755);
    // What the commands write and nobody reads goes nowhere.
    symlink("/dev/null", (std::string(dir) + "/exec.log").c_str());
    symlink("/dev/null", (std::string(dir) + "/ioctl.log").c_str());
    symlink("/dev/null", (std::string(dir) + "/dev/audiostub_ctl").c_str());
    symlink("/dev/null", (std::string(dir) + "/dev/i2c-1").c_str());
    symlink("/dev/null", (std::string(dir) + "/dev/socdebugger").c_str());
    g_peers = new Peers;
    g_peers->root = dir;
    g_peers->acm.reset(new diagtest::StreamServer("/data/misc/audio/audio_calibration_ACM", [](int fd) { answer(fd, 32); }));
    g_peers->sw.reset(new diagtest::StreamServer("/data/misc/audio/audio_swcalibration_ACM", [](int fd) { answer(fd, 32); }));
    g_peers->acoustic.reset(new diagtest::StreamServer("/data/misc/audio/acoustic_calibration", [](int fd) { answer(fd, 32); }));
    g_peers->engine.reset(new diagtest::StreamServer("/data/misc/audio/audio_calibration_AEC", [](int fd) { answer(fd, 2048); }));
    g_peers->nmea.reset(new diagtest::StreamServer("/tmp/nmea2diag", [](int fd) { answer(fd, 8); }));
    g_peers->i2c.reset(new devsim::testing::CtlServer("/dev/i2c-1", registers));
    g_peers->soc.reset(new devsim::testing::CtlServer("/dev/socdebugger", registers));
    g_peers->at.reset(new devsim::testing::PtyNode("/dev/cptty8"));
    atexit(removeRoot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setUpPeers();
    diagfuzz::setUp();
    diagCommandsSetQuick(1);
    diagCommandsSetTcmdPort(1);  // nothing listens there: the relay is refused at once
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint32_t id = data[0] % DIAG_COMMAND_COUNT;
    size_t replyLength = static_cast<size_t>(data[1] | data[2] << 8);
    if (replyLength > size - 3) replyLength = size - 3;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_reply.assign(reinterpret_cast<const char *>(data + 3), replyLength);
    }
    const uint8_t *payload = data + 3 + replyLength;
    const uint32_t payloadLength = static_cast<uint32_t>(size - 3 - replyLength);
    diagDispatchCommand(id, payload, payloadLength);
    // The CP's AT channel and the log devices send the reply too.
    if (diagAtIfRunning()) g_peers->at->write(reply());
    g_peers->at->read(65536, 0);
    diagLogcatForward(data[1] & 1, data + 3, replyLength);
    diagfuzz::drainCp();
    return 0;
}
