// NEON sample kernels of the VP8 thumbnail decoder, through the SIMD shim.
#include <simd/neon.h>

#include "svp8t_dsp.h"

void svp8t_dsp_fill_neon(svp8t_dsp *) {}
