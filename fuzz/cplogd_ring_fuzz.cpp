// cplogd's IML ring reader over driver-written headers and blocks: each
// 12 bytes of input are a header (count, read, write) the driver left,
// the rest block bytes; every block handed over must lie inside the map.
#include "cplogd.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

uint8_t *g_ring = nullptr;
size_t g_blocks = 0;

int sink(const void *data, uint32_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    if (length != IML_BLOCK_SIZE || p < g_ring + IML_BLOCK_SIZE || p + length > g_ring + IML_MAP_SIZE) abort();
    ++g_blocks;
    return static_cast<int>(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!g_ring) g_ring = static_cast<uint8_t *>(calloc(1, IML_MAP_SIZE));
    ImlRingCheck check{};
    size_t at = 0;
    for (int pass = 0; pass < 16 && at + 12 <= size; ++pass, at += 12) {
        memcpy(g_ring, data + at, 4);
        memcpy(g_ring + IML_HEADER_READ, data + at + 4, 4);
        memcpy(g_ring + IML_HEADER_WRITE, data + at + 8, 4);
        // Block bytes after the headers go into the block after the read index.
        uint32_t read;
        memcpy(&read, g_ring + IML_HEADER_READ, 4);
        const size_t block = (static_cast<size_t>(read) % IML_MAX_BLOCKS + 1) * IML_BLOCK_SIZE;
        const size_t n = size - at - 12 < IML_BLOCK_SIZE ? size - at - 12 : IML_BLOCK_SIZE;
        memcpy(g_ring + block, data + at + 12, n);
        g_blocks = 0;
        int more = 0;
        const int done = imlRingDrain(g_ring, sink, 64, &check, &more);
        if (done < 0 || done > 64 || static_cast<size_t>(done) != g_blocks) abort();
        uint32_t count, after;
        memcpy(&count, g_ring, 4);
        memcpy(&after, g_ring + IML_HEADER_READ, 4);
        if (done && after >= count) abort();
    }
    return 0;
}
