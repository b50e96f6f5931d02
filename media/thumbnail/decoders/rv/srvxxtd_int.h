// Inside the RealVideo thumbnail decoder: the handle, the codec
// configuration, the frame header and slice table, the function slots
// and the RealVideo 1.0/2.0 picture layer over the H.263 macroblock
// layer (whose handle the RealVideo handle embeds).
#ifndef MEDIATHUMB_SRVXXTD_INT_H
#define MEDIATHUMB_SRVXXTD_INT_H

#include <cstdint>

#include <mediathumb/srvxxtd.h>

#include "../h263/s263td_int.h"

constexpr uint32_t SRVXXTD_TAG = 0x52565444u; // "RVTD"
constexpr int32_t SRV_MAX_SIZES = 8;

struct srvxxtd_ctx;

// Status of one unit for srvxxtd_bs's caller.
struct srvxxtd_status {
    int32_t complete;
    int32_t width;
    int32_t height;
    int32_t consumed;
    int32_t counter;
    int32_t unused;
    int32_t pic_type;
};

struct srvxxtd_slots {
    int32_t (*dec)(srvxxtd_ctx *h, const uint8_t *data, int32_t len, simgp_img *out, srvxxtd_status *st);
    int32_t (*dec_frm)(srvxxtd_ctx *h);
    int32_t (*vld_ph)(srvxxtd_ctx *h);
    int32_t (*vld_sh)(srvxxtd_ctx *h, int32_t first);
    int32_t (*vld_coef)(srvxxtd_ctx *h, int32_t blk, int32_t intra);
    void (*deblock)(srvxxtd_ctx *h);
};

struct srvxxtd_cfg {
    uint32_t size;
    uint32_t tag;
    uint32_t subtype;
    int16_t width;
    int16_t height;
    uint16_t bit_count;
    uint16_t pad_w;
    uint16_t pad_h;
    uint32_t frame_rate;
    uint32_t spo;
    uint32_t version;
    uint32_t major;
    uint32_t minor;
    int32_t size_count; // 1 + extra sizes, or 0
    int32_t size_w[SRV_MAX_SIZES];
    int32_t size_h[SRV_MAX_SIZES];
    uint32_t extra_word; // major version 4
};

struct srvxxtd_slice_ent {
    uint32_t valid;
    uint32_t offset;
};

// RealVideo 2.0 picture flag beside the S263_F_* ones: SPO bit 12 asks
// for the two extra per-macroblock arrays (their content belongs to
// predicted pictures; intra pictures only allocate and clear them).
constexpr uint32_t SRV_F_EXTRA_MB = 0x10000u;
constexpr int32_t SRV_EXTRA_MB_BYTES = 16;

// Picture record of the RealVideo 1.0/2.0 layer.
struct srvxxtd_pic {
    int32_t width;
    int32_t height;
    uint8_t mb_cols;
    uint8_t mb_rows;
    int32_t pic_type; // 1.0: 0 I, 1 P; 2.0: 0/4 I, 2 P, 3 B
    int32_t pquant;
    int32_t squant;
    uint32_t flags;   // S263_F_* of the picture
    int32_t slice_pos; // 1.0: slice position coded
    int32_t size_bits; // 2.0: size-index width
    int32_t tr;
    int32_t size_idx;
    int32_t first_type;
    int32_t mba_bit;
    uint8_t dc[3];     // 1.0 initial DC values
    uint8_t dc_valid[3];
    uint8_t last_dc[3];
};

struct srvxxtd_ctx {
    uint32_t tag;
    srvxxtd_ctx *self;
    int32_t option;
    int32_t kind;     // 0 unknown, 1 RV 1.0, 2 RV 2.0, 3 RV 3.0/4.0
    int32_t rv9_tools;
    int32_t variant;  // 2.0: 10, 20, 30
    int32_t accepted; // the configuration was taken
    int32_t cfg_seen;
    srvxxtd_cfg cfg;
    uint32_t frm_hdr[4];
    uint32_t slice_count;
    srvxxtd_slice_ent *slices; // one frame's table
    srvxxtd_slots slot;
    srvxxtd_pic pic;
    int32_t pic_counter;
    int32_t non_b;
    int32_t slice_end_bits; // bit position of the current slice's end
    int32_t pic_open;       // a picture has started and is not complete
    void *rv34;             // RealVideo 3.0/4.0 working state (srvxxtd_state)
    uint8_t *extra_mb[2];   // RealVideo 2.0, SRV_F_EXTRA_MB: 16 bytes per macroblock each
    // The H.263 layer's handle: frame buffer, macroblock words, Annex I
    // predictors, quantiser, segment counter and position.
    s263td_ctx m;
};

extern "C" {

STHMBC_API int32_t srvxxtd_bs(srvxxtd_ctx *h, const uint8_t *unit, int32_t len, simgp_img *out,
                              srvxxtd_status *st);
STHMBC_API int32_t srvxxtd_platform_init(srvxxtd_ctx *h, int32_t *err);
STHMBC_API void srvxxtd_platform_deinit(srvxxtd_ctx *h);
STHMBC_API int32_t srvxxtd_set_size(srvxxtd_ctx *h, int32_t cols, int32_t rows);
// The RealVideo 2.0 extra per-macroblock arrays when the picture flags ask
// for them and the frame memory has none: 0, or -1 when out of memory.
STHMBC_API int32_t srvxxtd_alloc_extra_mb(srvxxtd_ctx *h);
STHMBC_API int32_t srvxxtd_end_frm(srvxxtd_ctx *h, int32_t ignored, srvxxtd_status *st);

// RealVideo 1.0/2.0.
STHMBC_API int32_t srvd_dec(srvxxtd_ctx *h, const uint8_t *data, int32_t len, simgp_img *out, srvxxtd_status *st);
STHMBC_API int32_t srvd_dec_frm(srvxxtd_ctx *h);
STHMBC_API int32_t srvxxtd_vld_ph_rv10(srvxxtd_ctx *h);
STHMBC_API int32_t srvxxtd_vld_ph_rv20(srvxxtd_ctx *h);
STHMBC_API int32_t srvd_vld_sh_rv10(srvxxtd_ctx *h, int32_t first);
STHMBC_API int32_t srvd_vld_sh_rv20(srvxxtd_ctx *h, int32_t first);
STHMBC_API int32_t srvd_vld_mb_coef_rv10(srvxxtd_ctx *h, int32_t blk, int32_t intra);
STHMBC_API int32_t srvd_vld_mb_coef_rv20(srvxxtd_ctx *h, int32_t blk, int32_t intra);
STHMBC_API void srvd_deblock(srvxxtd_ctx *h);
// One RealVideo 1.0 DC difference (luma for blk < 4); INT32_MIN on a bad code.
STHMBC_API int32_t srvd_read_dc_diff(s263t_bits *b, int32_t chroma);

} // extern "C"

#endif
