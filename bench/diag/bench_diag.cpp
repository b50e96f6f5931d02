// 200 MB of CP report packets from a simulated CP on the "/dev/cplinkdev4"
// socket node to the PC side of the "/dev/ttydiag0" pty: through diag, and
// through `socat -u` between the same two endpoints.
//   bench_diag [megabytes]
#include <devsim/testing.h>
#include <platform/sandbox.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace devsim::testing;
using Clock = std::chrono::steady_clock;

namespace {

// One 4088-byte CP message payload: two 2044-byte report packets.
std::string payload() {
    std::string p(4088, 'x');
    for (int k = 0; k < 2; ++k) {
        p[k * 2044] = static_cast<char>(2044 & 0xFF);
        p[k * 2044 + 1] = static_cast<char>(2044 >> 8);
        p[k * 2044 + 2] = p[k * 2044 + 3] = 0;
    }
    return p;
}

std::string message(uint32_t type, const std::string &body) {
    std::string m(8, '\0');
    m[2] = static_cast<char>(body.size());
    m[3] = static_cast<char>(body.size() >> 8);
    memcpy(&m[4], &type, 4);
    return m + body;
}

// Streams count messages to the client and reads want bytes from the pty.
double relay(SocketNode &node, int client, PtyNode &pty, size_t count, size_t want) {
    const std::string m = message(0, payload());
    std::atomic<size_t> got{0};
    std::thread reader([&] {
        std::vector<char> b(1 << 16);
        while (got < want) {
            pollfd p{pty.master(), POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = read(pty.master(), b.data(), b.size());
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    });
    const auto t0 = Clock::now();
    for (size_t i = 0; i < count; ++i)
        if (!node.send(m, client)) break;
    reader.join();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (got < want) fprintf(stderr, "only %zu of %zu bytes arrived\n", got.load(), want);
    return s;
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(rooted(path), std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char **argv) {
    const size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 200;
    const size_t count = megabytes * 1000000 / 4088;
    const size_t payloadBytes = count * 4088;
    double diagSeconds = 0, socatSeconds = 0;
    {
        Launcher root;
        root.enter();
        for (const char *d : {"/tmp", "/data", "/sys", "/sys/class", "/sys/class/android_usb",
                              "/sys/class/android_usb/android0", "/sys/devices", "/sys/devices/virtual",
                              "/sys/devices/virtual/android_usb", "/sys/devices/virtual/android_usb/android0"})
            sandbox_mkdir(d, 0755);
        writeFile("/data/tlqn_tel_diag.cfg", "[SystemSettings]\ndefault_media = 1\n");
        writeFile("/sys/class/android_usb/android0/state", "CONFIGURED\n");
        writeFile("/sys/devices/virtual/android_usb/android0/functions", "tolquin_diag\n");
        PtyNode pty("/dev/ttydiag0");
        SocketNode node("/dev/cplinkdev4");
        if (!root.start(DIAG_PATH, {"-L", "3"})) return 1;
        const int client = node.accept(10000);
        if (client < 0) return 1;
        // Handshake and state, then relay.
        std::string m;
        for (int i = 0; i < 2 && node.recv(&m, 5000, client);) {
            uint32_t type;
            memcpy(&type, &m[4], 4);
            if (type == 1) node.send(message(2, std::string("\x01\0\0\0", 4)), client), ++i;
            if (type == 3) node.send(message(4, m.substr(8)), client), ++i;
        }
        usleep(200 * 1000);
        diagSeconds = relay(node, client, pty, count, payloadBytes);
        root.stop();

        SocketNode direct("/dev/cplinkdev4b");
        char slave[256] = {};
        if (readlink(rooted("/dev/ttydiag0").c_str(), slave, sizeof slave - 1) < 0) return 1;
        const std::string from = "UNIX-CONNECT:" + rooted("/dev/cplinkdev4b") + ",type=5";
        const std::string to = std::string("OPEN:") + slave + ",raw,echo=0";
        const char *args[] = {"socat", "-u", from.c_str(), to.c_str(), nullptr};
        pid_t socat = -1;
        if (posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char **>(args), environ) != 0) return 1;
        const int c2 = direct.accept(10000);
        if (c2 < 0) return 1;
        socatSeconds = relay(direct, c2, pty, count, count * (4088 + 8));
        kill(socat, SIGTERM);
        waitpid(socat, nullptr, 0);
    }
    const double mb = static_cast<double>(payloadBytes) / 1e6;
    printf("diag : %.0f MB in %.2f s, %.1f MB/s\n", mb, diagSeconds, mb / diagSeconds);
    printf("socat: %.0f MB in %.2f s, %.1f MB/s\n", mb, socatSeconds, mb / socatSeconds);
    printf("ratio (socat time / diag time): %.2f\n", socatSeconds / diagSeconds);
    return 0;
}
