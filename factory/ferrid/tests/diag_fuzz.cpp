// ferrid's diag receive path: datagrams from the master through the diag
// client's reassembly into dispatchServiceForSAP, with ferrid's ranges and
// an AT-switch callback that only counts. Each datagram is a 2-byte
// big-endian length and its bytes.
#include "ferrid.h"

#include <android/log.h>
#include <diag/diag_al.h>
#include <platform/log_capture.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

unsigned g_switches = 0;

void count_switch()
{
    ++g_switches;
}

bool init()
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    ferrid::UseDiagProgram();
    diagSetAtSwitchCallback(count_switch);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = init();
    (void)ready;
    static uint8_t buffer[DIAG_RX_BUFFER_SIZE];
    DiagChunkState state = {};
    state.buffer = buffer;
    while (size >= 2) {
        size_t n = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        // As the receive thread does: into the room after what is kept.
        const size_t room = DIAG_RX_BUFFER_SIZE - state.received;
        const size_t take = n < room ? n : room;
        std::memcpy(buffer + state.received, data, take);
        if (take)
            diagClientFeed(&state, uint16_t(take));
        data += n;
        size -= n;
    }
    return 0;
}
