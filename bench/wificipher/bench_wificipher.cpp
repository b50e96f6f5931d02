// pcsyncd's Wi-Fi packet cipher on OBEX-sized packets (bytes per second of
// plaintext). run.sh compares it with openssl speed -evp aes-128-ecb.
#include <pcsync/kvx_transport.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_Encrypt(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> in(n, 0x5A), out(n + 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(kvxWifiPacketEncrypt(in.data(), out.data(), n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_Decrypt(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> in(n, 0x5A), cipher(n + 16), out(n + 16);
    uint32_t c = kvxWifiPacketEncrypt(in.data(), cipher.data(), n);
    for (auto _ : state)
        benchmark::DoNotOptimize(kvxWifiPacketDecrypt(cipher.data(), out.data(), c));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_Encrypt)->Arg(1024)->Arg(16384)->Arg(65535);
BENCHMARK(BM_Decrypt)->Arg(1024)->Arg(16384)->Arg(65535);
BENCHMARK_MAIN();
