// The engine handle and what the adapters share.
#ifndef MEDIATHUMB_STHMB_CTX_H
#define MEDIATHUMB_STHMB_CTX_H

#include <mediathumb/sthmb.h>
#include <mediathumb/sthmbc.h>

typedef int32_t (*sthmb_adp_open_fn)(sthmb_ctx *, sthmb_info *);
typedef void (*sthmb_adp_close_fn)(sthmb_ctx *);
typedef int32_t (*sthmb_adp_extract_fn)(sthmb_ctx *, const sthmb_req *, sthmb_bitb *, int64_t *);
typedef void (*sthmb_adp_release_fn)(sthmb_ctx *, sthmb_bitb *);

struct sthmb_ctx {
    uint32_t tag;
    sthmb_ctx *self;
    void *parser;
    void *streams[STHMB_MAX_STREAMS];
    int32_t seekable;
    sthmb_adp_open_fn adapter_open;
    sthmb_adp_close_fn adapter_close;
    sthmb_adp_extract_fn adapter_extract;
    sthmb_adp_release_fn adapter_release;
    scmn_mfal mfal;
    sthmb_info info;
    int32_t video_map[STHMB_MAX_VIDEO];
    int32_t audio_map[STHMB_MAX_AUDIO];
    int32_t text_map[STHMB_MAX_TEXT];
    int32_t source_kind; // 1 path, 2 memory, 0 the caller's table
    void *probe_handle;
};

// Fills the image entries from the tag record's covers: the first one
// that cannot be read, or the fourth listed, ends the list.
void sthmb_list_covers(const sthmb_tagset *tags, sthmb_info *info);

// Refines an AAC track's media type from its AudioSpecificConfig.
int32_t sthmb_aac_mt(const uint8_t *asc, int32_t length);

// Common steps of a video adapter's extract once the stream stands on
// the frame: a block of header + frame + 32 bytes with the header
// copied in front; the frame is read by `read`.
uint8_t *sthmb_frame_block(int32_t header_len, int32_t frame_len);

// A parser's bytes per second as bits per second (saturating).
inline int32_t sthmb_bits_per_sec(int32_t bytes)
{
    const int64_t b = int64_t(bytes) * 8;
    return b > INT32_MAX ? INT32_MAX : b < 0 ? 0 : int32_t(b);
}

// sthmb_extract that also hands out the front's information record.
int32_t sthmb_extract_with_info(sthmb_ctx *c, const sthmb_req *req, simgp_img *out, int64_t *time_found,
                                sthmbc_info *info);

#endif
