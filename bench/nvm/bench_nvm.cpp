// Close latency of a 1004-byte CP file: asynchronous close, where the
// sync thread does the fsync, against synchronous close ("-S"), where the
// close waits for the file's and the directory's fsync.
// NVM_BENCH_DIR names a directory on the storage to measure (default: the
// working directory); the files are made in a fresh directory below it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <voss/voss.h>

#include "NVMFileOps.h"

namespace {

// The file layer makes its root the working directory: the scratch
// directory is named from the one the bench started in.
const std::string &startDirectory() {
    static const std::string dir = [] {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) abort();
        return std::string(cwd);
    }();
    return dir;
}

std::string scratch() {
    const char *base = getenv("NVM_BENCH_DIR");
    std::string dir = std::string(base ? base : ".") + "/nvmbench.XXXXXX";
    if (dir[0] != '/') dir = startDirectory() + "/" + dir;
    if (!mkdtemp(dir.data())) abort();
    return dir;
}

void closeLatency(benchmark::State &state, bool async) {
    set_log_level(0);
    startDirectory();
    const std::string dir = scratch();
    {
        NVMFileOps ops(dir.c_str(), async);
        const std::string data(1004, 'x');
        int i = 0;
        for (auto _ : state) {
            const std::string name = "f" + std::to_string(i++ % 64) + ".bin";
            int h;
            if (ops.is_tmpfile_required(NVM_OWNER_CP, name.c_str(), "wb", &h) != NvmStatusOk) abort();
            uint32_t n;
            ops.FileWrite(h, data.data(), 1004, 1004, 1, &n);
            const auto start = std::chrono::steady_clock::now();
            ops.FileClose(NVM_OWNER_CP, h);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // The next open waits for the storage, as the CP's next request
            // comes after its own work, not back to back.
            while (async && ops.pendingSyncs()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (chdir(startDirectory().c_str()) != 0) abort();
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) abort();
}

void BM_CloseAsync(benchmark::State &state) { closeLatency(state, true); }
void BM_CloseSync(benchmark::State &state) { closeLatency(state, false); }

BENCHMARK(BM_CloseAsync)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_CloseSync)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
