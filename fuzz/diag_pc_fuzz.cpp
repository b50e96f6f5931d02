// PC command streams through diag's assembly and dispatch, in pieces as a
// PC medium reads them: the first byte of each piece is its length.
#include "diag_fuzz_common.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    diagfuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> buffer(DIAG_RX_BUFFER_SIZE);
    DiagChunkState s = {};
    s.buffer = buffer.data();
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++] * 17u + 1;
        // As the reader: after what is held, or at the start for a long packet.
        const size_t offset = s.expected > DIAG_RX_BUFFER_SIZE ? 0 : s.received;
        if (offset >= DIAG_RX_BUFFER_SIZE) break;
        if (n > DIAG_RX_BUFFER_SIZE - offset) n = DIAG_RX_BUFFER_SIZE - offset;
        if (n > size - at) n = size - at;
        if (n == 0) break;
        memcpy(buffer.data() + offset, data + at, n);
        at += n;
        diagCommRxFromPC(&s, static_cast<uint16_t>(n));
        diagfuzz::drainCp();
    }
    return 0;
}
