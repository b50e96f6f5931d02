// Command-stream assembly, command dispatch and the CP trace filter check.
#include <diag/diag_al.h>

#include <voss/voss.h>

#include "diag_internal.h"

extern "C" {

// Tracks the assembly of length-prefixed packets, runs command handlers from the program's table,
// and checks and queries CP trace filter records. Assembly only does the accounting: the caller
// has already put the bytes in the buffer, resets the received count between packets and moves any
// surplus. State 0 or 3 starts a packet, 2 means more bytes are due and 3 means complete.
uint16_t diagCommSetChunk(DiagChunkState *state, uint16_t n, int lengthWord) {
    if (state->state > 3) diagFatalCheck(__FILE__, __func__, __LINE__);
    if (state->state == 0 || state->state == 3) {
        const uint8_t *b = state->buffer;  // byte by byte: any alignment
        state->expected = static_cast<uint16_t>(b[0] | b[1] << 8);
        state->dataOffset = lengthWord ? 4 : 0;
        state->sap = b[state->dataOffset];
        if (state->expected < DIAG_HEADER_SIZE) {
            // Shorter than its own header: drop what came with it.
            kavren_log(VOSS_LOG_ERROR, "diagCommSetChunk: length %u below header, packet dropped\n",
                       state->expected);
            state->expected = 0;
            state->received = 0;
            state->current = n;
            state->complete = 0;
            state->state = 0;
            return n;
        }
    }
    // Bytes beyond this packet are left to the caller: with 10 received, 24 expected and n = 20,
    // only 14 are taken.
    if (static_cast<uint32_t>(state->received) + n > state->expected) n = state->expected - state->received;
    state->received = static_cast<uint16_t>(state->received + n);
    if (state->received == state->expected) {
        state->state = 3;
        state->complete = 1;
    } else {
        state->state = 2;
    }
    state->current = n;
    kavren_log(VOSS_LOG_DEBUG, "diagCommSetChunk total_expect:%u total_recv:%u current:%u", state->expected,
               state->received, state->current);
    return n;
}

// With firstCommandId 100, id 103 uses table[3]. An empty entry is ignored silently; an id outside
// the range, or a program without a table, produces a trace carrying the id.
void diagDispatchCommand(uint32_t id, const uint8_t *payload, uint32_t length) {
    const DiagProgram *program = diagGetProgram();
    if (program->table && id >= program->firstCommandId && id <= program->lastCommandId) {
        if (DiagCommandHandler handler = program->table[id - program->firstCommandId]) handler(payload, length);
        return;
    }
    static const DiagTraceParam kParams[] = {{6, 1}};
    DiagTraceDescriptor d = {program->module, program->outOfRangeId, 1, kParams};
    if (diagTraceGate(&d) == 1)
        diagPrintf_Extend(diagTraceCurrent, "DIAG - command received with ID out of range: %d", id);
}

uint32_t cpTraceFilterChecksum(const CpTraceFilter *filter) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(filter);
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < CP_TRACE_FILTER_SUMMED; ++i) {
        // Reducing at every step keeps both sums below 65521, so the additions cannot overflow. A
        // single byte 2 would give a = 3 and b = 3, thus 0x00030003.
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// The checksum lies right behind the summed bytes, low byte first like the version at the start. A
// version below 2 fails before the sum is computed.
int cpTraceFilterValid(const CpTraceFilter *filter) {
    const uint8_t *c = reinterpret_cast<const uint8_t *>(filter) + CP_TRACE_FILTER_SUMMED;
    const uint8_t *v = reinterpret_cast<const uint8_t *>(filter);
    uint32_t stored = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                      static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
    uint32_t version = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
                       static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24;
    return version >= 2 && stored == cpTraceFilterChecksum(filter);
}

// Id 10 is bit 2 of byte 1. Ids past the bitmap read as 0. The record itself is not checked here.
int cpTraceFilterBit(const CpTraceFilter *filter, uint32_t id) {
    if (id > CP_TRACE_FILTER_MAX_ID) return 0;
    return (filter->idBitmap[id / 8] >> (id & 7)) & 1;
}

}  // extern "C"
