// AMR file parser: magic line, frame count, frames.
#include <cstdlib>
#include <cstring>

#include <mediathumb/samrfd.h>

namespace {

// Times count in 100 ns units, so one frame lasts 20 ms and 50 frames make one second.
constexpr int64_t kFrameTime = 200000;
// Sizes include the header byte. No entry is zero, so even a frame type without a payload moves
// the scan in samrfd_create forward by one byte.
const uint8_t kSizeNb[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
const uint8_t kSizeWb[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

} // namespace

struct samrfd {
    uint32_t tag;
    samrfd *self;
    sthmb_fal fal;
    samrfd_info info;
    int64_t next_time;
    int64_t file_size;
    void *list; // stays empty
    int32_t wideband;
};

namespace {

// The self pointer rejects a struct copied bytewise to another address, where the tag alone would
// still match.
bool valid(const samrfd *h) { return h && h->tag == SAMRFD_TAG && h->self == h; }

bool at_end(samrfd *h)
{
    int64_t p = 0;
    samrf_fal_getpos(&h->fal, &p);
    return p >= h->file_size;
}

} // namespace

extern "C" int32_t samrfd_frame_size(int32_t wideband, uint32_t header)
{
    // The frame type sits in bits 3 to 6. Header 0x3C gives type 7, which is 32 bytes narrowband
    // or 59 wideband.
    const uint32_t ft = (header >> 3) & 15u;
    return wideband ? kSizeWb[ft] : kSizeNb[ft];
}

extern "C" samrfd *samrfd_create(const scmn_mfal *table, const void *, samrfd_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    auto *h = static_cast<samrfd *>(std::calloc(1, sizeof(samrfd)));
    if (!h) {
        *err = -2;
        return nullptr;
    }
    if (info) std::memset(info, 0, sizeof *info);
    const int32_t rc = samrf_fal_create(&h->fal, table, 4096);
    if (rc < 0) {
        std::free(h);
        *err = rc;
        return nullptr;
    }
    samrfd_info &in = h->info;
    // The newline is part of the match: a wideband file has '-' as its sixth byte, so it falls
    // through to the next test.
    if (samrf_fal_check_str(&h->fal, "#!AMR\n", 6) == 0) {
        in.fourcc = 's' | 'a' << 8 | 'm' << 16 | uint32_t('r') << 24;
        in.mt = 309;
        in.sample_rate = 8000;
        samrf_fal_skip(&h->fal, 6);
    } else if (samrf_fal_check_str(&h->fal, "#!AMR-WB\n", 9) == 0) {
        in.fourcc = 's' | 'a' << 8 | 'w' << 16 | uint32_t('b') << 24;
        in.mt = 310;
        in.sample_rate = 16000;
        h->wideband = 1;
        samrf_fal_skip(&h->fal, 9);
    } else {
        samrf_fal_delete(&h->fal);
        std::free(h);
        *err = -5;
        return nullptr;
    }
    int64_t start = 0;
    samrf_fal_getpos(&h->fal, &start);
    // With a size of 0 at_end is true at once, so duration and byte rate stay 0 and samrfd_get_frm
    // reports the end on its first call.
    if (samrf_fal_getsize(&h->fal, &h->file_size) != 0) h->file_size = 0;
    int64_t duration = 0;
    while (!at_end(h)) {
        duration += kFrameTime;
        samrf_fal_skip(&h->fal, samrfd_frame_size(h->wideband, samrf_fal_peek1(&h->fal, 0)));
    }
    // The scan above consumed the frames, so go back to the first one after the magic line for
    // samrfd_get_frm.
    samrf_fal_setpos(&h->fal, &start);
    in.sixty_four = 64;
    in.bits_per_sample = 16;
    in.channels = 1;
    in.duration = duration;
    // The magic line counts too: 50 narrowband frames of 32 bytes plus 6 give 1606 bytes per
    // second.
    in.byte_rate = duration > 0 ? int32_t(h->file_size * 10000000 / duration) : 0;
    if (info) *info = in;
    h->tag = SAMRFD_TAG;
    h->self = h;
    return h;
}

extern "C" void samrfd_delete(samrfd *h)
{
    if (!valid(h)) return;
    samrf_fal_delete(&h->fal);
    std::free(h->list);
    h->tag = 0;
    std::free(h);
}

extern "C" int32_t samrfd_get_frm(samrfd *h, uint8_t *buf, int32_t size, int32_t *frame_size, int64_t *time,
                                  int64_t *end)
{
    if (!valid(h) || !frame_size || !time || !end) return -1;
    // the end of the data is reported, not a frame of type 0 from nothing
    if (at_end(h)) {
        *frame_size = 0;
        return 1;
    }
    // Peeking leaves the position alone, so a call with a null or too small buffer learns the size
    // and can be repeated for the same frame.
    const int32_t n = samrfd_frame_size(h->wideband, samrf_fal_peek1(&h->fal, 0));
    *frame_size = n;
    *time = h->next_time;
    *end = h->next_time + kFrameTime;
    if (!buf) return 0;
    if (size < n) return -4;
    *frame_size = samrf_fal_read(&h->fal, buf, n);
    h->next_time = *end;
    return 0;
}

extern "C" int32_t samrfd_seek(samrfd *, const int64_t *, int64_t *) { return 0; }
extern "C" int32_t samrfd_get_fmt(samrfd *, void *, int32_t *) { return 0; }
