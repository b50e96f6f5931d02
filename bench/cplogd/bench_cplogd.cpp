// About 200 MB of IML blocks through the 511-block ring into the SD file:
// a simulated driver keeps the ring as full as cplogd lets it and rings
// the doorbell on every advance; then `dd bs=8k` copies the ring's blocks
// from the same memory file into the same SD file, as many times.
//   bench_cplogd [megabytes]
#include <devsim/testing.h>
#include <platform/sandbox.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace devsim::testing;
using Clock = std::chrono::steady_clock;

namespace {

const uint32_t kBlocks = 511;

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(rooted(path), std::ios::trunc) << text;
}

off_t fileSize(const std::string &path) {
    struct stat st{};
    return stat(rooted(path).c_str(), &st) == 0 ? st.st_size : -1;
}

uint32_t *word(uint8_t *ring, int offset) { return reinterpret_cast<uint32_t *>(ring + offset); }

}  // namespace

int main(int argc, char **argv) {
    const size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 200;
    const size_t rounds = (megabytes * 1000000 / 8192 + kBlocks - 1) / kBlocks;
    const size_t total = rounds * kBlocks;
    const std::string file = "/sdcard/IMLLog000/sdlog000.iml";
    double cplogdSeconds = 0, ddSeconds = 0, startSeconds = 0;
    Launcher root;
    root.enter();
    for (const char *d : {"/tmp", "/data", "/proc", "/sdcard", "/dev"}) sandbox_mkdir(d, 0755);
    writeFile("/proc/mounts", "/dev/fuse /mnt/shell/emulated fuse rw 0 0\n");
    writeFile("/data/tlqn_tel_iml.cfg", "[SystemSettings]\ndefault_media = 1\n[SDSettings]\nlog_size = 0\n");
    SocketNode node("/dev/imldev0");
    MemoryFile memory("/dev/imldev0", 0x400000);
    const std::string mem = rooted("/dev/imldev0") + ".mem";
    const int fd = open(mem.c_str(), O_RDWR);
    auto *ring = static_cast<uint8_t *>(mmap(nullptr, 0x400000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (fd < 0 || ring == MAP_FAILED) return 1;
    for (size_t i = 8192; i < 0x400000; ++i) ring[i] = static_cast<uint8_t>(i * 131 >> 7);
    *word(ring, 0) = kBlocks;
    *word(ring, 4) = 0;
    *word(ring, 12) = 0;
    {
        root.set_stderr(root.root() + "/cplogd.log");
        if (!root.start(CPLOGD_PATH, {}, {{"PLATFORM_PRIVS", "record"}})) return 1;
        const int client = node.accept(10000);
        if (client < 0) return 1;
        for (int i = 0; i < 500 && fileSize(file) < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        uint32_t write = 0;
        const auto t0 = Clock::now();
        for (size_t sent = 0; sent < total;) {
            const uint32_t read = __atomic_load_n(word(ring, 4), __ATOMIC_ACQUIRE);
            const uint32_t room = kBlocks - 1 - (write + kBlocks - read) % kBlocks;
            if (!room) {
                std::this_thread::yield();
                continue;
            }
            const uint32_t step = static_cast<uint32_t>(std::min<size_t>(room, total - sent));
            write = (write + step) % kBlocks;
            sent += step;
            __atomic_store_n(word(ring, 12), write, __ATOMIC_RELEASE);
            ring_doorbell(node, client);
        }
        while (__atomic_load_n(word(ring, 4), __ATOMIC_ACQUIRE) != write) std::this_thread::yield();
        cplogdSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        root.stop(9);
    }
    if (fileSize(file) != static_cast<off_t>(total * 8192)) {
        fprintf(stderr, "the file holds %lld of %zu bytes\n", static_cast<long long>(fileSize(file)), total * 8192);
        return 1;
    }
    {
        truncate(rooted(file).c_str(), 0);
        const std::string dd = "dd if=" + mem + " of=" + rooted(file) +
                               " bs=8k skip=1 count=511 oflag=append conv=notrunc status=none";
        const auto t0 = Clock::now();
        for (size_t r = 0; r < rounds; ++r)
            if (system(dd.c_str()) != 0) return 1;
        ddSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // What the 48 starts of dd cost alone: the same runs copying nothing.
        const std::string empty = "dd if=" + mem + " of=/dev/null bs=8k count=0 status=none";
        const auto t1 = Clock::now();
        for (size_t r = 0; r < rounds; ++r)
            if (system(empty.c_str()) != 0) return 1;
        startSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
    }
    munmap(ring, 0x400000);
    close(fd);
    const double mb = static_cast<double>(total) * 8192 / 1e6;
    printf("cplogd: %.0f MB in %.2f s, %.1f MB/s\n", mb, cplogdSeconds, mb / cplogdSeconds);
    printf("dd    : %.0f MB in %.2f s, %.1f MB/s (%zu runs of 511 blocks)\n", mb, ddSeconds, mb / ddSeconds, rounds);
    const double ddCopy = ddSeconds - startSeconds;
    printf("dd, its starts taken off: %.2f s, %.1f MB/s\n", ddCopy, mb / ddCopy);
    printf("ratio (dd time / cplogd time): %.2f; without dd's starts: %.2f\n", ddSeconds / cplogdSeconds,
           ddCopy / cplogdSeconds);
    return 0;
}
