// Command-stream assembly of a diag client over random pieces: the first
// byte of each piece is its length.
#include <diag/diag_al.h>

#include <android/log.h>
#include <platform/log_capture.h>

#include <cstring>
#include <vector>

namespace {
void handler(const uint8_t *p, uint32_t n) {
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < n; ++i) sink = static_cast<uint8_t>(sink + p[i]);
}
const DiagCommandHandler kTable[] = {handler, handler, handler, handler};
const DiagProgram kProgram = {0, 3, kTable, 0, 0, 2, 3, 4, 5};
}  // namespace

// Every line is still formatted; only stderr stays quiet.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    diagSetProgram(&kProgram);
    std::vector<uint8_t> buffer(DIAG_RX_BUFFER_SIZE);
    DiagChunkState s = {};
    s.buffer = buffer.data();
    size_t at = 0;
    while (at < size) {
        size_t piece = data[at++] * 17u % 600u + 1;
        if (piece > size - at) piece = size - at;
        if (piece > DIAG_RX_BUFFER_SIZE - s.received) piece = DIAG_RX_BUFFER_SIZE - s.received;
        if (piece == 0) break;
        std::memcpy(buffer.data() + s.received, data + at, piece);
        diagClientFeed(&s, static_cast<uint16_t>(piece));
        at += piece;
        if (s.received > DIAG_RX_BUFFER_SIZE || (s.expected && s.received > s.expected)) __builtin_trap();
    }
    return 0;
}
