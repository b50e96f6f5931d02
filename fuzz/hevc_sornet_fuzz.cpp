// libFuzzer target: libsornet over an arbitrary byte stream. The first
// byte picks the configuration (threads, external buffers) and, with the
// second, an allocation call that fails; the rest is the stream. Each run
// creates a decoder, decodes a copy to the end with releases, frees it,
// and checks that every block came back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sornet_driver.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t cfg = data[0];
    SrnRunOptions opt;
    opt.threads = (cfg & 3) == 3 ? 3 : 1;
    opt.external = cfg & 4;
    opt.maxCalls = 20000;
    long failAt = (cfg >> 3) ? (long)((cfg >> 3) - 1) * 256 + data[1] + 1 : 0;
    std::vector<uint8_t> stream(data + 2, data + size);
    srntest::resetAlloc(failAt);
    srnRunStream(stream, opt, srntest::initPar(false));
    if (srntest::alloc().live != 0)
        abort();  // a block the decoder never gave back
    return 0;
}
