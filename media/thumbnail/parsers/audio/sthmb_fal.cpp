// The two instances of the audio parsers' ring-buffer reader.
#include "sthmb_fal_impl.h"

namespace {
constexpr sthmb_fal_impl::Policy kAmr{-2, true, false, true};
constexpr sthmb_fal_impl::Policy kMp123{-1, false, true, false};
} // namespace

STHMB_FAL_DEFINE(samrf_fal_, kAmr)
STHMB_FAL_DEFINE(smp123f_fal_, kMp123)

extern "C" int32_t samrf_fal_check_str(sthmb_fal *f, const char *text, int32_t n)
{
    if (!f->buf || !text || n < 0) return -1;
    // The comparison sees only buffered bytes, so the ring is filled first. A text longer than
    // what is buffered gives -1. A match leaves r alone, so the text is still there to be read.
    sthmb_fal_impl::refill(f);
    if (uint32_t(n) > sthmb_fal_impl::avail(f)) return -1;
    for (int32_t i = 0; i < n; ++i)
        if (f->buf[(f->r + uint32_t(i)) & (f->size - 1)] != uint8_t(text[i])) return -1;
    return 0;
}
