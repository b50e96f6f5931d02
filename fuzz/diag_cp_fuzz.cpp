// Messages on the CP diag port: each is a 2-byte length and that many bytes.
#include "diag_fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    diagfuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = static_cast<size_t>(data[at] | data[at + 1] << 8) % (DIAG_RX_BUFFER_SIZE + 1);
        at += 2;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> message(data + at, data + at + n);  // exact size: overreads show
        diagCpHandleMessage(message.data(), message.size());
        at += n;
        diagfuzz::drainCp();
    }
    // A link down ends any packet left open (and its hold of the lock).
    const uint8_t down[12] = {0, 0, 4, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0};
    diagCpHandleMessage(down, sizeof down);
    diagfuzz::drainCp();
    return 0;
}
