// The two ring-reader instances against a plain byte model: the first
// bytes choose the file length, the rest is a list of operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <mfal/mfal_testing.h>

#include "../media/thumbnail/parsers/audio/tests/fal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 4096) return 0;
    const size_t len = (size_t(data[0]) << 8 | data[1]) * 3;
    std::vector<uint8_t> file(len);
    for (size_t i = 0; i < len; ++i) file[i] = uint8_t(i * 131 + (i >> 8));
    const FalOps ops[] = {FAL_OPS(samrf_fal_, true), FAL_OPS(smp123f_fal_, false)};
    const FalOps &o = ops[data[2] & 1];
    mfal::MemFile m(file);
    sthmb_fal f;
    o.create(&f, m.table(), 4096);
    int64_t pos = 0;
    for (size_t i = 3; i + 3 <= size; i += 3) {
        const uint32_t arg = uint32_t(data[i + 1]) << 8 | data[i + 2];
        if (!fal_step(o, &f, file, pos, data[i], arg * 7)) abort();
    }
    o.del(&f);
    return 0;
}
