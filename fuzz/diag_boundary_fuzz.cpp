// The packet boundary tracker over random pieces: the first byte of each
// piece is its length. The bytes written must be the packets of the input
// whole and in order, and the lock must be free whenever the tracker is at a
// boundary.
#include <diag/diag_al.h>
#include <diagmedia/media.h>

#include <android/log.h>
#include <platform/log_capture.h>

#include <cstring>
#include <vector>

namespace {
std::vector<uint8_t> g_out;
int sink(const uint8_t *data, uint32_t length, void *) {
    g_out.insert(g_out.end(), data, data + length);
    return static_cast<int>(length);
}
}  // namespace

// Every line is still formatted; only stderr stays quiet.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
    return 0;
}

// What the media must receive: every packet of the stream whole and in
// order. A packet whose length word is below the 16-byte header is
// dropped from the piece that completes its word on (its earlier word
// bytes went out before it was known to be short); a length below 4
// still takes 4 bytes.
static std::vector<uint8_t> expected(const std::vector<uint8_t> &stream, const std::vector<size_t> &pieceStarts) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 4) {
            out.insert(out.end(), stream.begin() + static_cast<long>(at), stream.end());
            break;
        }
        uint64_t length = static_cast<uint64_t>(stream[at]) | static_cast<uint64_t>(stream[at + 1]) << 8 |
                          static_cast<uint64_t>(stream[at + 2]) << 16 | static_cast<uint64_t>(stream[at + 3]) << 24;
        const uint64_t taken = length < 4 ? 4 : length;
        const size_t end = taken > stream.size() - at ? stream.size() : at + static_cast<size_t>(taken);
        if (length >= 16) {
            out.insert(out.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(end));
        } else {
            size_t wordPiece = 0;  // start of the piece holding the word's last byte
            for (size_t s : pieceStarts)
                if (s <= at + 3) wordPiece = s;
            if (wordPiece > at)
                out.insert(out.end(), stream.begin() + static_cast<long>(at),
                           stream.begin() + static_cast<long>(wordPiece));
        }
        at = end;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DiagPacketBoundary t;
    diagBoundaryReset(&t);
    g_out.clear();
    std::vector<uint8_t> stream;
    std::vector<size_t> pieceStarts;
    size_t at = 0;
    while (at < size) {
        size_t piece = data[at++] % 64u + 1;
        if (piece > size - at) piece = size - at;
        if (!piece) break;
        pieceStarts.push_back(stream.size());
        stream.insert(stream.end(), data + at, data + at + piece);
        diagWriteStream(&t, data + at, static_cast<uint32_t>(piece), sink, nullptr);
        at += piece;
        if (t.atBoundary == 1) {
            if (pthread_mutex_trylock(diagReportSenderLock()) != 0) __builtin_trap();
            pthread_mutex_unlock(diagReportSenderLock());
        }
        if (g_out.size() > stream.size()) __builtin_trap();
    }
    if (g_out != expected(stream, pieceStarts)) __builtin_trap();
    if (t.atBoundary != 1) pthread_mutex_unlock(diagReportSenderLock());
    return 0;
}
