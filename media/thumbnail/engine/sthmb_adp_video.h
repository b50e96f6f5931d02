// The extract steps that the video adapters over the parser library
// share: open the track's stream once, seek, measure, build the block.
#ifndef MEDIATHUMB_STHMB_ADP_VIDEO_H
#define MEDIATHUMB_STHMB_ADP_VIDEO_H

#include <cstdlib>
#include <cstring>

#include "sthmb_ctx.h"

// The per-parser calls, through a traits type P with:
//   static void *open(sthmb_ctx *, int32_t track);
//   static int32_t seek(void *s, int64_t *time, int64_t *found, int32_t mode);
//   static int32_t frm(void *s, uint8_t *buf, int32_t size, int32_t *len, int64_t *start);
//   static constexpr bool frame_time; // the frame's start time is its presentation time
//   static int32_t header(void *s, int32_t mt, int32_t frame_len, uint8_t *dst, int32_t *len);
//   static constexpr int32_t read_error;
template <class P>
int32_t sthmb_video_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    if (req->track < 0 || req->track >= c->info.video_count || req->track >= STHMB_MAX_VIDEO) return -1;
    const int32_t track = c->video_map[req->track];
    if (track < 0 || track >= STHMB_MAX_STREAMS) return -6;
    if (!c->streams[track]) {
        c->streams[track] = P::open(c, track);
        if (!c->streams[track]) return -6;
    }
    void *s = c->streams[track];
    int64_t t = req->time;
    if (c->seekable) {
        const int32_t mode = (t == -1 || (req->flags & STHMB_FLAG_SEEK_NEXT)) ? 1
                             : (req->flags & STHMB_FLAG_SEEK_NEAREST)       ? 3
                                                                             : 0;
        // No time chosen: the parsers' "next key frame after the current
        // one", so a fresh stream gives the key frame after the first.
        if (P::seek(s, t == -1 ? nullptr : &t, time_out, mode) != 0) return -8;
    } else {
        if (t == -1) return -8;
        t = 0;
        *time_out = 0;
        if (P::seek(s, &t, time_out, 0) != 0) return -8;
    }
    int32_t frame_len = 0;
    int64_t start = 0;
    if (P::frm(s, nullptr, 0, &frame_len, &start) != 0 || frame_len < 0) return -8;
    if (P::zero_frame_fails && frame_len == 0) return -8;
    const int32_t mt = c->info.video[req->track].mt;
    int32_t header_len = 0;
    if (P::header(s, mt, frame_len, nullptr, &header_len) != 0 || header_len < 0) return -6;
    // Lengths come from the file: no block is made larger than the file
    // could fill (start codes may stand for shorter length fields).
    int64_t file_size = 0;
    if (c->probe_handle && c->mfal.size(c->probe_handle, &file_size) == 0 &&
        int64_t(frame_len) + header_len > 4 * file_size + 65536)
        return -8;
    uint8_t *block = sthmb_frame_block(header_len, frame_len);
    if (!block) return -2;
    int32_t got = header_len;
    if (header_len > 0 && (P::header(s, mt, frame_len, block, &got) != 0 || got != header_len)) {
        std::free(block);
        return -6;
    }
    int32_t read_len = 0;
    if (P::frm(s, block + header_len, frame_len, &read_len, &start) != 0 || read_len != frame_len) {
        std::free(block);
        return P::read_error;
    }
    // The time reported is the frame's own, whatever the request was.
    if (P::frame_time) *time_out = start;
    std::memset(frame, 0, sizeof *frame);
    frame->addr = block;
    frame->data_size = int64_t(header_len) + frame_len;
    frame->mt = mt;
    return 0;
}

// Serves cover i of the tag record (files without video).
inline int32_t sthmb_cover_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, bool check_type,
                                   int32_t no_image_code)
{
    if (req->track < 0) return -1;
    if (c->info.image_count == 0) return no_image_code;
    if (req->track >= c->info.image_count) return -1;
    const sthmb_tagset *tags = c->info.tags;
    if (!tags || req->track >= tags->cover_count) return -8;
    const sthmb_cover &cv = tags->covers[req->track];
    if (check_type && (cv.mt < 500 || cv.mt > 699)) return -3;
    std::memset(frame, 0, sizeof *frame);
    frame->addr = cv.addr;
    frame->data_size = cv.data_size;
    frame->mt = cv.mt;
    return 0;
}

inline void sthmb_release_unless_cover(sthmb_bitb *frame)
{
    if (frame->addr && (frame->mt < 500 || frame->mt > 699)) std::free(frame->addr);
    frame->addr = nullptr;
}

#endif
