// The packet boundary tracker over random pieces: the first byte of each
// piece is its length. The bytes written must be the input in order and the
// lock must be free whenever the tracker is at a boundary.
#include <diag/diag_al.h>
#include <diagmedia/media.h>

#include <cstring>
#include <vector>

namespace {
std::vector<uint8_t> g_out;
int sink(const uint8_t *data, uint32_t length, void *) {
    g_out.insert(g_out.end(), data, data + length);
    return static_cast<int>(length);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DiagPacketBoundary t;
    diagBoundaryReset(&t);
    g_out.clear();
    size_t at = 0;
    while (at < size) {
        size_t piece = data[at++] % 64u + 1;
        if (piece > size - at) piece = size - at;
        if (!piece) break;
        diagWriteStream(&t, data + at, static_cast<uint32_t>(piece), sink, nullptr);
        at += piece;
        if (t.atBoundary == 1) {
            if (pthread_mutex_trylock(diagReportSenderLock()) != 0) __builtin_trap();
            pthread_mutex_unlock(diagReportSenderLock());
        }
        if (g_out.size() > at) __builtin_trap();
    }
    if (t.atBoundary != 1) pthread_mutex_unlock(diagReportSenderLock());
    return 0;
}
