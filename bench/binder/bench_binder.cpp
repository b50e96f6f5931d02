// Binder round trip (proxy -> another process's object -> reply) against
// a raw SOCK_SEQPACKET echo of the same bytes between two processes.
#include <benchmark/benchmark.h>
#include <platform/test_root.h>
#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace android;

namespace {

class Echo : public BBinder {
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code != 1)
            return BBinder::onTransact(code, data, reply, flags);
        return reply->appendFrom(&data, 0, data.dataSize());
    }
};

int gRawFd = -1;
sp<IBinder> gEcho;

void BM_BinderRoundTrip(benchmark::State &state)
{
    std::vector<uint8_t> blob(size_t(state.range(0)), 0x5A);
    for (auto _ : state) {
        Parcel d, r;
        d.write(blob.data(), blob.size());
        if (gEcho->transact(1, d, &r) != OK || r.dataSize() != blob.size())
            state.SkipWithError("transact failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_RawSeqpacketEcho(benchmark::State &state)
{
    // The same bytes plus the binder's 64-byte message header.
    std::vector<uint8_t> out(size_t(state.range(0)) + 64, 0x5A), in(out.size());
    for (auto _ : state) {
        if (send(gRawFd, out.data(), out.size(), 0) != ssize_t(out.size()) ||
            recv(gRawFd, in.data(), in.size(), 0) != ssize_t(in.size()))
            state.SkipWithError("echo failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_BinderRoundTrip)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_RawSeqpacketEcho)->Arg(64)->Arg(4096)->Arg(60000);

}  // namespace

int main(int argc, char **argv)
{
    const std::string root = platform_test::make_root("bench-binder-");
    if (root.empty())
        return 1;
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
        return 1;
    const pid_t raw = fork();
    if (raw == 0) {
        close(sv[0]);
        std::vector<uint8_t> buf(1 << 17);
        for (;;) {
            const ssize_t n = recv(sv[1], buf.data(), buf.size(), 0);
            if (n <= 0 || send(sv[1], buf.data(), size_t(n), 0) != n)
                _exit(0);
        }
    }
    close(sv[1]);
    gRawFd = sv[0];
    const pid_t server = fork();
    if (server == 0) {
        defaultServiceManager()->addService(String16("bench.echo"), new Echo());
        ProcessState::self()->startThreadPool();
        IPCThreadState::self()->joinThreadPool();
        _exit(0);
    }
    gEcho = defaultServiceManager()->getService(String16("bench.echo"));
    for (int i = 0; i < 50 && gEcho == nullptr; ++i)
        gEcho = defaultServiceManager()->getService(String16("bench.echo"));
    if (gEcho == nullptr)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    kill(server, SIGKILL);
    kill(raw, SIGKILL);
    waitpid(server, nullptr, 0);
    waitpid(raw, nullptr, 0);
    return 0;
}
