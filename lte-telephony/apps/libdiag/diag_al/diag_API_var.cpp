// Trace reports: the gates, the value serialiser and the report header.
#include <diag/diag_al.h>

#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <voss/voss.h>

#include "diag_internal.h"

namespace {

// Turns trace points into binary reports made of a header with two ids and the raw parameter
// values; the format text is not sent. A gate tests the filter, takes g_traceLock and leaves it
// held, and the sending function that follows copies what it needs from the descriptor and
// releases the lock. It then places the payload behind the header space of a new packet and calls
// diagSendReport, which fills in the header, runs the installed sender under g_senderLock and
// frees the packet.
pthread_mutex_t g_senderLock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_traceLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<DiagReportSender> g_sender{nullptr};
DiagTraceDescriptor g_shared = {0, 0, 0, nullptr};
// One bit for each 16-bit second id; a set bit blocks the trace. Id 10 is bit 2 of byte 1.
uint8_t g_filter[65536 / 8];

const DiagProgram kDefaultProgram = {0, 0, nullptr, 0, 0, 2, 3, 4, 5};
std::atomic<const DiagProgram *> g_program{&kDefaultProgram};

void putLe(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t getLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t getLe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint8_t *allocPacket(uint32_t payload) {
    return static_cast<uint8_t *>(std::calloc(1, DIAG_HEADER_SIZE + payload + 6));
}

// A header-only report of the library's own, under the program's module.
void sendOwnTrace(uint16_t secondId) {
    uint8_t *packet = allocPacket(0);
    // Goes round the gate, so the filter does not apply and g_traceLock is not needed. This lets
    // serialize report an unknown type in the middle of a trace.
    if (packet) diagSendReport(0, diagGetProgram()->module, secondId, packet, 0);
}

void unknownTypeTrace() { sendOwnTrace(diagGetProgram()->unknownTypeId); }

}  // namespace

// Written under g_traceLock; a trace point may use it only between a gate that returned 1 and its
// sending call.
const DiagTraceDescriptor *volatile diagTraceCurrent = nullptr;

// Does not return, and callers rely on that: serialize reads through a pointer right after its
// null check.
void diagFatalCheck(const char *file, const char *function, int line) {
    char text[512];
    int n = std::snprintf(text, sizeof text, "ASSERT FAIL AT FILE %s FUNC %s LINE %d", file, function, line);
    kavren_draw_panic_text(text, n < 0 ? 0 : n, VOSS_PANIC_FATAL_CHECK);
    std::abort();
}

extern "C" {

// Keeps the pointer, not a copy, so the program must outlive its use. Null restores the default,
// so diagGetProgram never returns null.
void diagSetProgram(const DiagProgram *program) { g_program.store(program ? program : &kDefaultProgram); }
const DiagProgram *diagGetProgram(void) { return g_program.load(); }

void diagSetReportSender(DiagReportSender sender) { g_sender.store(sender); }
pthread_mutex_t *diagReportSenderLock(void) { return &g_senderLock; }

// One second is 32768 units and the rest counts in steps of 32 us: 1 s and 500000 us give 32768 +
// 15625 = 48393. The 32-bit result wraps after 131072 seconds.
uint32_t diagTimestampOf(int64_t seconds, int64_t microseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 32768u + static_cast<uint64_t>(microseconds / 32));
}

uint32_t diagTimestamp(void) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return diagTimestampOf(tv.tv_sec, tv.tv_usec);
}

void diagFillReportHeader(uint8_t *packet, uint16_t length, uint16_t source, uint16_t firstId,
                          uint16_t secondId) {
    putLe(packet + 0, length, 2);
    putLe(packet + 2, 0, 2);
    putLe(packet + 4, DIAG_SOURCE_AP | (source & 0x7FFF), 2);
    putLe(packet + 6, 0, 2);
    putLe(packet + 8, firstId, 2);
    putLe(packet + 10, secondId, 2);
    putLe(packet + 12, diagTimestamp(), 4);
}

// Takes ownership of the packet and frees it even when no sender is set. The sender's result is
// ignored, so a failed send is not repeated here. The sender must not keep the pointer.
void diagSendReport(uint16_t source, uint16_t firstId, uint16_t secondId, uint8_t *packet, uint32_t payloadLength) {
    uint32_t total = payloadLength + DIAG_HEADER_SIZE;
    diagFillReportHeader(packet, static_cast<uint16_t>(total), source, firstId, secondId);
    if (DiagReportSender sender = g_sender.load()) {
        pthread_mutex_lock(&g_senderLock);
        sender(packet, total);
        pthread_mutex_unlock(&g_senderLock);
    }
    std::free(packet);
}

// A result of 1 means g_traceLock is held, and exactly one sending function must follow to release
// it; without that call the next gate would wait forever. On -1 the lock was not taken, so no
// sending function may be called.
int diagTraceGate(const DiagTraceDescriptor *descriptor) {
    if (g_filter[descriptor->secondId / 8] & (1u << (descriptor->secondId & 7))) return -1;
    pthread_mutex_lock(&g_traceLock);
    diagTraceCurrent = descriptor;
    return 1;
}

int diagTraceGateIds(uint16_t firstId, uint16_t secondId) {
    if (g_filter[secondId / 8] & (1u << (secondId & 7))) return -1;
    pthread_mutex_lock(&g_traceLock);
    g_shared.firstId = firstId;
    g_shared.secondId = secondId;
    // With a count of 0 serialize never reads params, which stays null in the shared descriptor.
    g_shared.count = 0;
    diagTraceCurrent = &g_shared;
    return 1;
}

}  // extern "C"

namespace {

// Writes the values in parameter order without padding, multi-byte numbers low byte first. Source
// hides whether they come from a va_list or an array. Each known type takes exactly one value,
// even if it writes nothing, so that later parameters stay in step.
template <typename Source>
uint32_t serialize(const DiagTraceDescriptor *descriptor, Source &values, uint8_t *payload, void (*unknownType)(void)) {
    uint32_t pos = 0;
    // Must run before each write: a payload that would pass DIAG_MAX_PAYLOAD ends the process
    // instead of overrunning the packet.
    auto room = [&](uint32_t bytes) {
        if (pos + bytes > DIAG_MAX_PAYLOAD) diagFatalCheck(__FILE__, __func__, __LINE__);
    };
    for (uint16_t i = 0; i < descriptor->count; ++i) {
        const DiagTraceParam &param = descriptor->params[i];
        switch (param.type) {
        case 0: case 10: {
            room(1);
            payload[pos++] = static_cast<uint8_t>(values.i());
            break;
        }
        case 3: case 11: {
            room(2);
            putLe(payload + pos, static_cast<uint16_t>(values.i()), 2);
            pos += 2;
            break;
        }
        case 6: case 12: {
            room(4);
            putLe(payload + pos, values.u32(), 4);
            pos += 4;
            break;
        }
        case 1: case 13: case 4: case 15: case 7: case 17: {
            const uint8_t *p = static_cast<const uint8_t *>(values.ptr());
            uint32_t bytes = param.type == 1 || param.type == 13   ? param.length
                             : param.type == 4 || param.type == 15 ? 2u * (param.length & 0x7FFF)
                                                                   : 4u * (param.length & 0x3FFF);
            // Type 7 with length 100 would be 400 bytes and is cut to 256. The limit is a multiple
            // of 4, so no element is split.
            if (bytes > 256) bytes = 256;
            // A null array adds no bytes, but its value has already been taken from the source.
            if (!p) break;
            room(bytes);
            std::memcpy(payload + pos, p, bytes);
            pos += bytes;
            break;
        }
        case 2: case 14: case 5: case 16: case 8: case 18: {
            const uint8_t *p = static_cast<const uint8_t *>(values.ptr());
            // Unlike the fixed-length arrays, the size is read from the data itself, so null
            // cannot be skipped.
            if (!p) diagFatalCheck(__FILE__, __func__, __LINE__);
            uint32_t bytes;
            if (param.type == 2 || param.type == 14) {
                bytes = p[0] + 1u;
            } else if (param.type == 5 || param.type == 16) {
                // The leading count is copied too and takes one element: a count of 3 gives 2 * (3
                // + 1) = 8 bytes.
                bytes = 2u * (getLe16(p) + 1u);
            } else {
                bytes = 4u * (getLe32(p) + 1u);
                // A count of 63 gives exactly 256 bytes; 0x3FFFFFFF would multiply out to 2^32 and
                // wrap to 0.
                if (getLe32(p) >= 64) bytes = 256;  // no wrap on a huge count
            }
            if (bytes > 256) bytes = 256;
            room(bytes);
            std::memcpy(payload + pos, p, bytes);
            pos += bytes;
            break;
        }
        case 9: {
            const char *s = static_cast<const char *>(values.ptr());
            if (!s) break;
            // The terminating zero is sent as well. Text has no 256-byte cut; only room limits it.
            uint32_t bytes = static_cast<uint32_t>(std::strlen(s)) + 1;
            room(bytes);
            std::memcpy(payload + pos, s, bytes);
            pos += bytes;
            break;
        }
        default:
            if (unknownType) unknownType();
            break;
        }
    }
    return pos;
}

// Holds a pointer to the va_list so that each read moves the caller's list on. Small integers
// arrive promoted to int, hence no narrower reads.
struct VaSource {
    va_list *ap;
    int i() { return va_arg(*ap, int); }
    uint32_t u32() { return va_arg(*ap, uint32_t); }
    const void *ptr() { return va_arg(*ap, const void *); }
};

struct ArraySource {
    const DiagTraceValue *v;
    int i() { return static_cast<int>((v++)->value); }
    uint32_t u32() { return (v++)->value; }
    const void *ptr() { return (v++)->pointer; }
};

}  // namespace

extern "C" {

uint32_t diagSerializeTrace(const DiagTraceDescriptor *descriptor, va_list *values, uint8_t *payload,
                            void (*unknownType)(void)) {
    VaSource source{values};
    return serialize(descriptor, source, payload, unknownType);
}

void diagPrintfValues(const DiagTraceDescriptor *descriptor, const DiagTraceValue *values) {
    const uint16_t firstId = descriptor->firstId, secondId = descriptor->secondId, count = descriptor->count;
    // Copied before the unlock because the descriptor may be g_shared, which the next gate
    // overwrites. The params array is not copied and must stay valid.
    DiagTraceDescriptor copy = *descriptor;
    pthread_mutex_unlock(&g_traceLock);
    uint8_t *packet = allocPacket(DIAG_MAX_PAYLOAD);
    if (!packet) return;
    uint32_t length = 0;
    // Such a count marks a special descriptor: no values are read, the library's own trace goes
    // out first, then this report with an empty payload.
    if (count >= 253) {
        sendOwnTrace(diagGetProgram()->specialId);
    } else {
        ArraySource source{values};
        length = serialize(&copy, source, packet + DIAG_HEADER_SIZE, unknownTypeTrace);
    }
    diagSendReport(0, firstId, secondId, packet, length);
}

void diagPrintf_Extend(const DiagTraceDescriptor *descriptor, const char *format, ...) {
    (void)format;  // the PC tool holds the text
    const uint16_t firstId = descriptor->firstId, secondId = descriptor->secondId, count = descriptor->count;
    DiagTraceDescriptor copy = *descriptor;
    // Released before the allocation, so a failed one cannot leave the gate locked, and other
    // threads can trace while this one serialises.
    pthread_mutex_unlock(&g_traceLock);
    uint8_t *packet = allocPacket(DIAG_MAX_PAYLOAD);
    if (!packet) return;
    uint32_t length = 0;
    if (count >= 253) {
        sendOwnTrace(diagGetProgram()->specialId);
    } else {
        va_list values;
        va_start(values, format);
        length = diagSerializeTrace(&copy, &values, packet + DIAG_HEADER_SIZE, unknownTypeTrace);
        va_end(values);
    }
    diagSendReport(0, firstId, secondId, packet, length);
}

void diagSendBinaryReport(const DiagTraceDescriptor *descriptor, const void *data, uint32_t length) {
    const uint16_t firstId = descriptor->firstId, secondId = descriptor->secondId;
    pthread_mutex_unlock(&g_traceLock);
    if (length > 0xFFFF - DIAG_HEADER_SIZE) return;  // no 16-bit length fits it
    uint8_t *packet = allocPacket(length);
    if (!packet) return;
    // memcpy must not be given a null pointer even for zero bytes, and diagSendEmptyReport passes
    // one.
    if (length) std::memcpy(packet + DIAG_HEADER_SIZE, data, length);
    diagSendReport(0, firstId, secondId, packet, length);
}

void diagSendEmptyReport(const DiagTraceDescriptor *descriptor) { diagSendBinaryReport(descriptor, nullptr, 0); }

}  // extern "C"
