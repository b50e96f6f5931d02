// dialupd's parsers of outside bytes: the AT line buffer (PC and CP text),
// the CP reply parser in data mode and the uevent parse. The first byte
// picks the parser; the rest is its input.
#include "modem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int g_updates = 0;
void count_update(const IpParamsRecord *) { ++g_updates; }
void nothing() {}

void setup_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sem_init(&modemControl.atResponse, 0, 0);
    modemControl.ops.terminate = nothing;
    modemControl.ops.markNetworkTerminated = nothing;
    modemControl.ops.updateIpParams = count_update;
}

void fuzz_lines(const uint8_t *data, size_t size)
{
    const int commandMode = size > 0 ? data[0] & 1 : 0;
    ChannelBuffer channel;
    channel_reset(&channel, -1);
    // Chunks as reads would bring them, through the buffer's own moves.
    size_t at = size > 0 ? 1 : 0;
    while (at < size) {
        const size_t pending = channel.writePos - channel.readPos;
        if (pending == 0 || pending == kChannelBufferSize) {
            channel_reset(&channel, -1);
        } else if (channel.readPos > 0) {
            std::memmove(channel.buffer, channel.buffer + channel.readPos, pending);
            std::memset(channel.buffer + pending, 0, kChannelBufferSize - pending);
            channel.readPos = 0;
            channel.writePos = pending;
        }
        const size_t n = std::min(size - at, kChannelBufferSize - channel.writePos);
        std::memcpy(channel.buffer + channel.writePos, data + at, n);
        channel.writePos += n;
        at += n;
        while (const char *line = read_line(&channel, commandMode)) {
            if (line < channel.buffer || line + channel.lineLength > channel.buffer + kChannelBufferSize)
                __builtin_trap();
            if (!commandMode)
                modem_parse_lines(line, channel.lineLength);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    setup_once();
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    switch (data[0] % 3) {
    case 0:
        fuzz_lines(data + 1, length);
        break;
    case 1:
        modemControl.modem_current_cid = uint8_t(data[0] >> 2) & 1;
        atWaiting = 1;
        modem_parse_lines(text, length);
        while (sem_trywait(&modemControl.atResponse) == 0) {
        }
        break;
    default: {
        UeventFields fields;
        uevent_parse(text, int(length), &fields);
        (void)uevent_classify(fields);
        break;
    }
    }
    return 0;
}
