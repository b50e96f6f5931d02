// What the video adapters over the engine's own parsers (avi, wmf, flv)
// share: the stream of a track, the seek of the common steps, and the
// framings put in front of a frame.
#ifndef MEDIATHUMB_STHMB_ADP_OWN_VIDEO_H
#define MEDIATHUMB_STHMB_ADP_OWN_VIDEO_H

#include <cstdlib>
#include <cstring>

#include "sthmb_adp_video.h"

// How a frame block is laid out: prefix (configuration, RCV sequence
// header), then a frame header whose length fields are written once the
// frame is read, then (VC-1 advanced profile) a start-code slot, then
// the frame.
struct sthmb_framing {
    uint8_t *prefix;     // owned, prefix_len bytes
    int32_t prefix_len;
    int32_t frame_hdr;   // 0, or one of the kinds below
    bool vc1_start_code; // 00 00 01 0D before a frame that lacks a start code
    int32_t width, height;
    uint8_t wmv8_cfg[4];
    int32_t flv_len_at;  // >= 0: the frame length goes big-endian at this prefix offset
};

enum : int32_t {
    STHMB_FH_NONE = 0,
    STHMB_FH_RCV = 1,     // 4 bytes length (LE), 4 zero bytes
    STHMB_FH_MSMPEG4 = 2, // width, height (BE16), length (BE32)
    STHMB_FH_WMV8 = 3,    // width, height (BE16), 4 configuration bytes, length (BE32)
    STHMB_FH_IVF = 4,     // 4 bytes length (LE), 8 zero bytes
};

inline int32_t sthmb_frame_hdr_len(int32_t kind)
{
    switch (kind) {
    case STHMB_FH_RCV: return 8;
    case STHMB_FH_MSMPEG4: return 8;
    case STHMB_FH_WMV8: return 12;
    case STHMB_FH_IVF: return 12;
    default: return 0;
    }
}

inline void sthmb_framing_free(sthmb_framing *f)
{
    std::free(f->prefix);
    f->prefix = nullptr;
    f->prefix_len = 0;
}

// Sets the prefix to a copy of n bytes (none when n is 0). false: no memory.
bool sthmb_framing_set_prefix(sthmb_framing *f, const uint8_t *bytes, int32_t n);

// The VC-1 rows shared by avi and wmf: 107 an RCV sequence header from the
// 4-byte configuration, each frame behind an RCV frame header; 118 the
// configuration (its first byte dropped when bytes 1-3 are 00 00 01) and
// the frame start-code rule. Returns false when the configuration does
// not serve.
bool sthmb_framing_vc1(sthmb_framing *f, int32_t mt, const uint8_t *cfg, int32_t cfg_len);

// The track's stream, opened once (the common step 2).
template <class Open>
void *sthmb_track_stream(sthmb_ctx *c, int32_t track, Open open)
{
    if (track < 0 || track >= STHMB_MAX_STREAMS) return nullptr;
    if (!c->streams[track]) c->streams[track] = open(c, track);
    return c->streams[track];
}

// The common step 3: seek by the request's mode, or to 0 on a stream that
// cannot seek. seek(stream, time or NULL, found, mode) -> 0 on success.
template <class Seek>
int32_t sthmb_track_seek(sthmb_ctx *c, const sthmb_req *req, void *s, int64_t *time_out, Seek seek)
{
    int64_t t = req->time;
    if (c->seekable) {
        const int32_t mode = (t == -1 || (req->flags & STHMB_FLAG_SEEK_NEXT)) ? 1
                             : (req->flags & STHMB_FLAG_SEEK_NEAREST)       ? 3
                                                                             : 0;
        return seek(s, t == -1 ? nullptr : &t, time_out, mode) == 0 ? 0 : -8;
    }
    if (t == -1) return -8;
    t = 0;
    *time_out = 0;
    return seek(s, &t, time_out, 0) == 0 ? 0 : -8;
}

// A block for a frame of at most max_frame bytes behind the framing;
// NULL when no memory or the sizes do not fit.
uint8_t *sthmb_framing_block(const sthmb_framing *f, int32_t max_frame);

// Where the frame goes inside the block.
inline int32_t sthmb_framing_frame_at(const sthmb_framing *f)
{
    return f->prefix_len + sthmb_frame_hdr_len(f->frame_hdr) + (f->vc1_start_code ? 4 : 0);
}

// Writes the header fields for a frame of `len` bytes read at
// sthmb_framing_frame_at and returns the data size of the block.
int64_t sthmb_framing_finish(const sthmb_framing *f, uint8_t *block, int32_t len);

// True when the file could not fill a frame of this length (start codes
// may stand for shorter length fields): no block is made larger.
bool sthmb_frame_len_implausible(sthmb_ctx *c, int64_t len);

// Video adapters' "bits per sample 16 when the parser reports 0".
inline int32_t sthmb_bits_or_16(int32_t bits) { return bits ? bits : 16; }

// MPEG-4 Visual FourCCs that mark a DivX track (detail bit 31).
bool sthmb_divx_fourcc(uint32_t fourcc);

#endif
