// sthmb_extract and the steps the adapters share.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmbc.h>

#include "sthmb_ctx.h"

void sthmb_list_covers(const sthmb_tagset *tags, sthmb_info *info)
{
    info->image_count = 0;
    if (!tags) return;
    const int32_t n = tags->cover_count < SCMN_TAGS_MAX_COVERS ? tags->cover_count : SCMN_TAGS_MAX_COVERS;
    for (int32_t i = 0; i < n && info->image_count < STHMB_MAX_IMAGES; ++i) {
        if (sthmb_get_img_info(&tags->covers[i], &info->images[info->image_count]) != 0) {
            std::memset(&info->images[info->image_count], 0, sizeof(sthmb_info_img));
            break;
        }
        ++info->image_count;
    }
}

int32_t sthmb_aac_mt(const uint8_t *asc, int32_t length)
{
    if (!asc || length < 1) return SCMN_MT_AAC;
    int aot = asc[0] >> 3;
    if (aot == 31) {
        if (length < 2) return SCMN_MT_AAC;
        aot = 32 + ((asc[0] & 7) << 3 | asc[1] >> 5);
    }
    switch (aot) {
    case 22: return SCMN_MT_AAC_OTHER;
    case 32: return SCMN_MT_MP1;
    case 33: return SCMN_MT_MP2;
    case 34: return SCMN_MT_MP3;
    default: return SCMN_MT_AAC;
    }
}

uint8_t *sthmb_frame_block(int32_t header_len, int32_t frame_len)
{
    if (header_len < 0 || frame_len < 0 || int64_t(header_len) + frame_len + 32 > INT32_MAX) return nullptr;
    return static_cast<uint8_t *>(std::calloc(1, size_t(header_len) + size_t(frame_len) + 32));
}

extern "C" int32_t sthmb_extract(sthmb_ctx *c, const sthmb_req *req, simgp_img *out, int64_t *time_found)
{
    return sthmb_extract_with_info(c, req, out, time_found, nullptr);
}

int32_t sthmb_extract_with_info(sthmb_ctx *c, const sthmb_req *req, simgp_img *out, int64_t *time_found,
                                sthmbc_info *info)
{
    if (info) std::memset(info, 0, sizeof *info);
    if (!c || c->tag != STHMB_TAG || c->self != c || !req || !out || !time_found) return -1;
    if (req->time < -1) return -1;
    // A file whose parser gives no duration has no upper bound to check.
    if (req->time != -1 && c->info.duration > 0 && req->time > c->info.duration) return -1;
    if (!c->adapter_extract) return -8;
    if (req->track >= 0 && req->track < STHMB_MAX_VIDEO && req->track < c->info.video_count &&
        c->info.video[req->track].mt == SCMN_MT_VIDEO_OTHER)
        return -3;

    sthmb_bitb frame{};
    int32_t rc = c->adapter_extract(c, req, &frame, time_found);
    if (rc != 0) {
        if (frame.addr) c->adapter_release(c, &frame);
        return rc;
    }
    sthmbc_opt opt{};
    const int32_t mt = frame.mt;
    if (mt >= 100 && mt <= 299) {
        if (req->track >= 0 && req->track < STHMB_MAX_VIDEO) {
            opt.crop_width = c->info.video[req->track].width;
            opt.crop_height = c->info.video[req->track].height;
        }
    } else if (mt >= 500 && mt <= 699) {
        if (req->track >= 0 && req->track < STHMB_MAX_IMAGES) {
            opt.crop_width = c->info.images[req->track].width;
            opt.crop_height = c->info.images[req->track].height;
        }
    } else {
        if (frame.addr) c->adapter_release(c, &frame);
        return 0;
    }
    // A codec (or a cover's image type) without a decoder is told apart
    // from a decode that failed.
    const sthmbc_dec_row *row = sthmbc_find_decoder(mt);
    if (!row) {
        if (frame.addr) c->adapter_release(c, &frame);
        return -3;
    }
    int32_t err = 0;
    sthmbcd_ctx *front = sthmbcd_create(mt, row->option, &err);
    if (!front) {
        if (frame.addr) c->adapter_release(c, &frame);
        return -6;
    }
    opt.fit = int32_t(req->flags & 0xFFFF);
    opt.dither = (req->flags & STHMB_FLAG_DITHER) ? 1 : 0;
    sthmbc_info local{};
    rc = sthmbcd_decode(front, &frame, &opt, out, &local);
    if (info) *info = local;
    if (rc < 0) rc = rc == STHMBC_ERR_NOMEM ? -2 : -6;
    else rc = 0;
    sthmbcd_delete(front);
    if (frame.addr) c->adapter_release(c, &frame);
    return rc;
}
