// Framings of the avi, wmf and flv adapters.
#include "sthmb_adp_own_video.h"

namespace {

void put_le32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put_be32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (24 - 8 * k));
}

} // namespace

bool sthmb_framing_set_prefix(sthmb_framing *f, const uint8_t *bytes, int32_t n)
{
    sthmb_framing_free(f);
    if (n <= 0) return true;
    f->prefix = static_cast<uint8_t *>(std::malloc(size_t(n)));
    if (!f->prefix) return false;
    std::memcpy(f->prefix, bytes, size_t(n));
    f->prefix_len = n;
    return true;
}

bool sthmb_framing_vc1(sthmb_framing *f, int32_t mt, const uint8_t *cfg, int32_t cfg_len)
{
    if (mt == SCMN_MT_WMV3) {
        uint8_t seq[36];
        if (sthmb_vc1_enc_slm(cfg, cfg_len, seq, f->width, f->height) != 0) return false;
        if (!sthmb_framing_set_prefix(f, seq, 36)) return false;
        f->frame_hdr = STHMB_FH_RCV;
        return true;
    }
    // SCMN_MT_VC1: the configuration as the sequence and entry-point
    // headers, without the byte in front of their start code.
    if (cfg && cfg_len >= 4 && cfg[1] == 0 && cfg[2] == 0 && cfg[3] == 1) {
        ++cfg;
        --cfg_len;
    }
    if (!sthmb_framing_set_prefix(f, cfg, cfg_len)) return false;
    f->vc1_start_code = true;
    return true;
}

uint8_t *sthmb_framing_block(const sthmb_framing *f, int32_t max_frame)
{
    const int32_t at = sthmb_framing_frame_at(f);
    uint8_t *block = sthmb_frame_block(at, max_frame);
    if (block && f->prefix_len) std::memcpy(block, f->prefix, size_t(f->prefix_len));
    return block;
}

int64_t sthmb_framing_finish(const sthmb_framing *f, uint8_t *block, int32_t len)
{
    uint8_t *h = block + f->prefix_len;
    const uint32_t n = uint32_t(len);
    switch (f->frame_hdr) {
    case STHMB_FH_RCV:
        put_le32(h, n);
        std::memset(h + 4, 0, 4);
        break;
    case STHMB_FH_MSMPEG4:
        put_be16(h, uint32_t(f->width));
        put_be16(h + 2, uint32_t(f->height));
        put_be32(h + 4, n);
        break;
    case STHMB_FH_WMV8:
        put_be16(h, uint32_t(f->width));
        put_be16(h + 2, uint32_t(f->height));
        std::memcpy(h + 4, f->wmv8_cfg, 4);
        put_be32(h + 8, n);
        break;
    case STHMB_FH_IVF:
        put_le32(h, n);
        std::memset(h + 4, 0, 8);
        break;
    default: break;
    }
    if (f->flv_len_at >= 0 && f->flv_len_at + 4 <= f->prefix_len) put_be32(block + f->flv_len_at, n);
    int64_t size = int64_t(sthmb_framing_frame_at(f)) + len;
    if (f->vc1_start_code) {
        uint8_t *sc = h + sthmb_frame_hdr_len(f->frame_hdr);
        uint8_t *frame = sc + 4;
        if (len >= 3 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1) {
            std::memmove(sc, frame, size_t(len));
            size -= 4;
        } else {
            static const uint8_t kFrameStart[4] = {0, 0, 1, 0x0D};
            std::memcpy(sc, kFrameStart, 4);
        }
    }
    return size;
}

bool sthmb_frame_len_implausible(sthmb_ctx *c, int64_t len)
{
    int64_t file_size = 0;
    return c->probe_handle && c->mfal.size(c->probe_handle, &file_size) == 0 && len > 4 * file_size + 65536;
}

bool sthmb_divx_fourcc(uint32_t f)
{
    static const char *const kNames[] = {"DIV4", "DIVX", "divx", "div4", "DX50", "dx50"};
    for (const char *n : kNames)
        if (f == SCMN_FCC(n[0], n[1], n[2], n[3])) return true;
    return false;
}
