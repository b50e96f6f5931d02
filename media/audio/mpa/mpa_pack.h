// Output packers of the MPEG audio decoder.
#ifndef AUDCODEC_MPA_PACK_H
#define AUDCODEC_MPA_PACK_H

#include <stdint.h>

// (time-domain area of part 0 channel 0, output channels, bits per sample,
// the caller's eight buffer pointers). Index: stream channels + 2k - 1,
// k = 0 MPEG-2/2.5 Layer III, 1 MPEG-1 Layer III, 2 Layer II, 3 Layer I.
typedef void (*smp123d_pack_fn)(const int32_t *area, int out_ch, int bits, void *const *bufs);

extern const smp123d_pack_fn smp123d_tbl_fn_mux_pck[8];
extern const smp123d_pack_fn smp123d_tbl_fn_mux_unpck[8];

namespace mpa {
// Scalar reference of the vector two-granule stereo interleaving packer.
void mux_l3_2ch_pck_ref(const int32_t *area, int out_ch, int bits, void *const *bufs);
void mux_l3_2ch_pck_neon(const int32_t *area, int out_ch, int bits, void *const *bufs);
#if defined(__SSE2__)
void mux_l3_2ch_pck_sse2(const int32_t *area, int out_ch, int bits, void *const *bufs);  // x86 hosts
#endif
}  // namespace mpa

#endif
