/* A scripted CP for the JNI tests: points $PLATFORM_ROOT/dev/cptty at its
 * pty, prints "ready", and when its input ends prints every request the
 * AP sent, one per line: kind, code, the arguments after the interface
 * token in hex. */
#include "cp_sim.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    const char *root = std::getenv("PLATFORM_ROOT");
    if (root == nullptr || !*root) {
        std::fprintf(stderr, "cp-sim: PLATFORM_ROOT not set\n");
        return 2;
    }
    CpSim sim;
    CpEngine cp(sim);
    const std::string dev = std::string(root) + "/dev";
    mkdir(dev.c_str(), 0755);
    const std::string link = dev + "/cptty";
    unlink(link.c_str());
    if (symlink(sim.slaveName().c_str(), link.c_str()) != 0) {
        std::perror("cp-sim: symlink");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    for (const CpEngine::Request &r : cp.requests()) {
        std::string hex;
        char b[3];
        for (uint8_t v : r.args()) {
            std::snprintf(b, sizeof b, "%02x", v);
            hex += b;
        }
        std::printf("%d %u %s\n", int(r.kind), r.code, hex.empty() ? "-" : hex.c_str());
    }
    return 0;
}
