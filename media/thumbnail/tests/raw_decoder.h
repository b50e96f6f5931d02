// A test-only decoder behind the decoder table seam: its input is a
// 4-byte header (width, height, 16-bit big-endian) and a seed byte; it
// makes a known picture of that size and fits it like every decoder.
// Failures are injected through `raw_fail`.
#ifndef MEDIATHUMB_TESTS_RAW_DECODER_H
#define MEDIATHUMB_TESTS_RAW_DECODER_H

#include <cstdint>

#include <mediathumb/sthmbc.h>

struct RawFail {
    int32_t create = 0; // non-zero: create fails with this code
    int32_t decode = 0; // non-zero: decode fails with this code
};
extern RawFail raw_fail;

void *raw_create(int32_t option, int32_t *err);
int32_t raw_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info);
void raw_delete(void *h);

// The known picture's samples.
inline uint8_t raw_y(int x, int y, int seed) { return uint8_t(x * 3 + y * 5 + seed); }
inline uint8_t raw_u(int x, int y, int seed) { return uint8_t(128 + ((x * 7 - y * 2 + seed) & 63)); }
inline uint8_t raw_v(int x, int y, int seed) { return uint8_t(96 + ((x + y * 9 + seed) & 63)); }

// Installs a table with the raw decoder as media type `mt` (and option
// `option`) for the lifetime of the object.
class RawTable {
public:
    explicit RawTable(int32_t mt = 104, int32_t option = 0);
    ~RawTable();

private:
    sthmbc_dec_row row_[1];
};

#endif
