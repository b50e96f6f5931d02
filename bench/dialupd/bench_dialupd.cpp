// dialupd's PPP data path: 100 MB of IP packets framed as the phone frames
// them and deframed as the PC's bytes are, on one thread; and the same
// deframing fed from a pty by socat, against socat's raw pty throughput.
#include "ppp_internal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

size_t g_delivered = 0;

}  // namespace

extern "C" int modem_usb_write(const void *, size_t) { return 0; }
extern "C" int modem_ppprd_write(const void *, size_t length)
{
    g_delivered += length;
    return 0;
}
extern "C" int modem_ppp_connect(uint8_t) { return 1; }
extern "C" int modem_ppp_get_ip(uint8_t) { return 1; }
extern "C" int modem_ppp_authenticate(uint8_t, const PppAuthRequest *) { return 0; }
extern "C" int modem_ppp_terminate(uint8_t) { return 1; }
extern "C" void modem_ppp_link_ended(void) {}

namespace {

constexpr size_t kTotal = 100u << 20;
constexpr size_t kPacket = 1400;

void stack_in_phase4()
{
    static bool up = false;
    if (up)
        return;
    up = true;
    ppp::ppp_init_stack(false);
    ppp::pppControl->phase = 4;
    ppp::pppControl->cid = 0;
}

std::vector<uint8_t> random_packet(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(kPacket + 3);
    p[0] = 0xFF;
    p[1] = 0x03;
    p[2] = 0x21;
    for (size_t i = 3; i < p.size(); ++i)
        p[i] = uint8_t(rng());
    return p;
}

// Frame and deframe 100 MB of IP packets in 64 KiB reads.
void BM_FrameDeframe(benchmark::State &state)
{
    stack_in_phase4();
    const std::vector<uint8_t> packet = random_packet(1);
    std::vector<uint8_t> frames(70000 + 2 * (kPacket + 4) + 2);
    for (auto _ : state) {
        g_delivered = 0;
        size_t used = 0;
        for (size_t done = 0; done < kTotal; done += kPacket) {
            used += ppp::ppp_frame(packet.data(), packet.size(), frames.data() + used, 0);
            if (used >= 65536) {
                PppMessageReq(frames.data(), int(used));
                used = 0;
            }
        }
        PppMessageReq(frames.data(), int(used));
        benchmark::DoNotOptimize(g_delivered);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    state.counters["delivered_MB"] = double(g_delivered) / 1e6;
}

std::string write_file(bool framed)
{
    const std::string path = std::string(std::getenv("DIALUPD_BENCH_DIR") ? std::getenv("DIALUPD_BENCH_DIR") : "/tmp") +
                             (framed ? "/dialupd_bench_framed" : "/dialupd_bench_raw");
    const std::vector<uint8_t> packet = random_packet(2);
    std::vector<uint8_t> frame(2 * (kPacket + 4) + 2);
    const size_t n = ppp::ppp_frame(packet.data(), packet.size(), frame.data(), 0);
    FILE *f = std::fopen(path.c_str(), "wb");
    for (size_t done = 0; done < kTotal; done += kPacket)
        std::fwrite(framed ? frame.data() : packet.data(), 1, framed ? n : packet.size(), f);
    std::fclose(f);
    return path;
}

// socat copies the file into the pty master; we read the slave.
size_t through_pty(const std::string &file, bool deframe)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return 0;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(master, 3);
        execlp("socat", "socat", "-u", "-b", "65536", ("OPEN:" + file + ",rdonly").c_str(), "FD:3",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(master);
    std::vector<uint8_t> buffer(3072);  // what the relay reads at a time
    off_t size = 0;
    {
        FILE *f = std::fopen(file.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    size_t got = 0;
    while (got < size_t(size)) {
        const ssize_t n = read(slave, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        got += size_t(n);
        if (deframe)
            PppMessageReq(buffer.data(), int(n));
    }
    waitpid(pid, nullptr, 0);
    close(slave);
    return got;
}

void BM_PtySocatRaw(benchmark::State &state)
{
    const std::string file = write_file(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(through_pty(file, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    unlink(file.c_str());
}

void BM_PtySocatDeframed(benchmark::State &state)
{
    stack_in_phase4();
    const std::string file = write_file(true);
    for (auto _ : state) {
        g_delivered = 0;
        benchmark::DoNotOptimize(through_pty(file, true));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));  // IP payload carried
    state.counters["delivered_MB"] = double(g_delivered) / 1e6;
    unlink(file.c_str());
}

}  // namespace

BENCHMARK(BM_FrameDeframe)->Unit(benchmark::kMillisecond);  // CPU time: MB/s per core
BENCHMARK(BM_PtySocatRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PtySocatDeframed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
