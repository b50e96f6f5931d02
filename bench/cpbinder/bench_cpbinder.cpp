// One two-way call over the tty binder (a CP thread echoing each request as
// its reply) against a raw echo of the same 64-byte frames over another pty.
#include <benchmark/benchmark.h>

#include <platform/log_capture.h>

#include "cp_sim.h"
#include "cpbinder/Binder.h"

using namespace velotra;

namespace {

CpSim *linkSim()
{
    static CpSim *sim = [] {
        platform::log_set_stderr_priority(5);
        auto *s = new CpSim();
        s->setScript(CpSim::echo);
        ProcessState::setTtyPath(s->slaveName().c_str());
        return s;
    }();
    return sim;
}

void BM_CpBinderCall(benchmark::State &state)
{
    linkSim();
    Parcel data, reply;
    for (int i = 0; i < 5; ++i)
        data.writeInt32(i);
    for (auto _ : state) {
        if (IPCThreadState::self()->transact(5, 1, data, &reply, 0) != NO_ERROR)
            state.SkipWithError("call failed");
    }
}
BENCHMARK(BM_CpBinderCall);

void BM_RawPtyEcho(benchmark::State &state)
{
    CpSim sim;  // answers with the same frame sizes
    sim.setScript(CpSim::echo);
    int fd = open(sim.slaveName().c_str(), O_RDWR | O_NOCTTY);
    std::vector<uint8_t> req = simFrame(0x6300, 5, 1, 0x10, std::vector<uint8_t>(20, 1));
    std::vector<uint8_t> buf(req.size());
    for (auto _ : state) {
        if (write(fd, req.data(), req.size()) != ssize_t(req.size()))
            state.SkipWithError("write");
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = read(fd, buf.data() + got, buf.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    close(fd);
}
BENCHMARK(BM_RawPtyEcho);

}  // namespace

BENCHMARK_MAIN();
