// libFuzzer target: low-delay SBR (AAC-ELD) over arbitrary configuration
// headers and frame payloads, each frame run through the SBR driver.
//
// Input: byte 0 selects 15/16 slots (bit 0), a channel pair (bit 1), the
// CRC flag (bit 2) and the SBR rate index (bits 4-7); byte 1 is the
// configuration header's length n; n header bytes; then frames of one
// length byte and that many payload bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "saacd_sbr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace saacd;
    if (size < 2)
        return 0;
    static auto s = std::make_unique<saacd_sbr>();
    static auto f = std::make_unique<saacd_sbr_frame>();
    static auto time = std::make_unique<int32_t[][2048]>(2);
    memset(s.get(), 0, sizeof(*s));
    memset(f.get(), 0, sizeof(*f));
    saacd_sbr_reset(s.get());
    s->low_delay = 1;
    s->qmf_slots = (data[0] & 1) ? 15 : 16;
    const bool pair = data[0] & 2;
    s->kind[0] = pair ? 1 : 0;
    s->kind[1] = 0;
    s->ld_crc = (data[0] >> 2) & 1;
    s->rate_index = uint8_t((data[0] >> 4) % 12);
    size_t n = data[1];
    data += 2;
    size -= 2;
    if (n > size)
        n = size;
    int8_t ps = 0;
    saac_eld_sbr_parse(0, 1, data, 0, uint32_t(8 * n), s.get(), f.get(), &ps);
    data += n;
    size -= n;
    const int nch = pair ? 2 : 1;
    uint32_t seed = 1;
    for (int frame = 0; size > 0 && frame < 64; frame++) {
        size_t len = data[0];
        data++;
        size--;
        if (len > size)
            len = size;
        saac_eld_sbr_parse(0, 0, data, 0, uint32_t(8 * len), s.get(), f.get(), &ps);
        // a loud core signal (full 16-bit range) from a small generator
        for (int c = 0; c < nch; c++)
            for (int i = 0; i < 512; i++) {
                seed = seed * 1103515245u + 12345u;
                time[c][i] = int32_t(seed >> 16) - 32768;
            }
        saacd_sbr_process(nch, time.get(), s.get(), f.get());
        data += len;
        size -= len;
    }
    return 0;
}
