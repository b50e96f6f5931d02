// Bit reading for configuration headers: a bounded reader over one unit
// that drops emulation-prevention bytes and remembers any overrun.
#ifndef MORVCMN_CONFIG_READER_H
#define MORVCMN_CONFIG_READER_H

#include <vornscmn/scmn.h>

#include <cstdint>

namespace morvcmn {

class UnitReader {
public:
    // data[0..size-1] is one unit; with epb the bytes 03 after two zero
    // bytes are dropped.
    UnitReader(const uint8_t *data, int size, bool epb);

    uint32_t u(int n);
    uint32_t ue();
    int32_t se();
    bool flag() { return u(1) != 0; }
    void skip(int n);
    bool marker() { return u(1) == 1; }

    bool failed() const { return failed_ || rd_.r.bits_left < 0; }
    // Payload bits consumed so far (emulation-prevention bytes excluded).
    int64_t consumed() const { return 8 * int64_t(rd_.delivered) - rd_.r.bits_left; }
    // True while payload bits remain before the stop bit.
    bool more_rbsp_data() const { return stop_bit_ >= 0 && consumed() < stop_bit_; }
    bool exhausted() const { return consumed() >= int64_t(8) * payload_bytes_; }

private:
    struct State {
        scmn_bsr r;
        int zeros;
        int delivered;
        bool epb;
    };
    static int refill(scmn_bsr *r, int n);

    State rd_;
    bool failed_ = false;
    int64_t stop_bit_ = -1;
    int payload_bytes_ = 0;
};

}  // namespace morvcmn

#endif
