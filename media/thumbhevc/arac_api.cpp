// Library switch, decoder handle life cycle, configuration and the
// kernel table.
#include "arac_ctx.h"
#include "arac_dq_kernels.h"
#include "arac_kernels.h"
#include "arac_mc_kernels.h"
#include "arac_lf_kernels.h"

#include <cstring>

extern "C" {

int32_t arac_inited = 0;

} // extern "C"

namespace {

constexpr int MAX_WORKERS = 8; // worker slots of the handle
constexpr int MAX_READERS = 4; // bit-reader records of the handle

// Kernels of later stages: placeholders that do nothing, one per sample
// size so the installed set can be told apart.
void kernel_stub() {}
void kernel_stub_16() {}

arac_picbuf *picbuf_alloc_slot(aracd_ctx *, int w, int h, int *err, int bd, int cfi)
{
    return arac_picbuf_alloc(w, h, 80, 40, err, bd, cfi);
}
void picbuf_free_slot(aracd_ctx *, arac_picbuf *p) { arac_picbuf_free(p); }
int picbuf_expand_slot(aracd_ctx *, arac_picbuf *p) { return arac_picbuf_expand(p, p->pad_luma, p->pad_chroma); }
void picbuf_clr_16_slot(arac_picbuf *p) { arac_picbuf_clr_16(p, 16); }

void fill_kernels(aracd_ppi *t, bool wide)
{
    aracd_kernel k = wide ? kernel_stub_16 : kernel_stub;
    t->clone_frm = wide ? aracd_clone_frm_16 : aracd_clone_frm;
    t->deblock_scu = k;
    t->deblock_scu_dqp = wide ? aracd_deblock_scu_dqp_16 : aracd_deblock_scu_dqp;
    // loop-filter edge and SAO kernels of the sample size; one edge kernel
    // serves both directions, one edge-offset kernel every class
    aracd_kernel df_l, df_c, eo, bo;
    if (wide) {
        df_l = reinterpret_cast<aracd_kernel>(&arac_df_luma_neon<uint16_t>);
        df_c = reinterpret_cast<aracd_kernel>(&arac_df_chroma_neon<uint16_t>);
        eo = reinterpret_cast<aracd_kernel>(&arac_sao_eo_neon<uint16_t>);
        bo = reinterpret_cast<aracd_kernel>(&arac_sao_bo_neon<uint16_t>);
    } else {
        df_l = reinterpret_cast<aracd_kernel>(&arac_df_luma_neon<uint8_t>);
        df_c = reinterpret_cast<aracd_kernel>(&arac_df_chroma_neon<uint8_t>);
        eo = reinterpret_cast<aracd_kernel>(&arac_sao_eo_neon<uint8_t>);
        bo = reinterpret_cast<aracd_kernel>(&arac_sao_bo_neon<uint8_t>);
    }
    t->df_scu_ver_l = t->df_scu_hor_l = df_l;
    t->df_scu_ver_c = t->df_scu_hor_c = df_c;
    t->sao = wide ? aracd_sao_16 : aracd_sao;
    t->picbuf_clr = wide ? picbuf_clr_16_slot : arac_picbuf_clr;
    if (wide) {
        t->recon = reinterpret_cast<aracd_kernel>(arac_recon_16_neon);
        t->pred_intra = reinterpret_cast<aracd_kernel>(arac_ipred_16_neon);
    } else {
        t->recon = reinterpret_cast<aracd_kernel>(arac_recon_8_neon);
        t->pred_intra = reinterpret_cast<aracd_kernel>(arac_ipred_8_neon);
    }
    t->ipred_ang = t->ipred_planar = t->ipred_dc_filtering = k;
    t->ipred_smoothing = reinterpret_cast<aracd_kernel>(arac_ipred_smooth);
    t->ipred_strong_smoothing = reinterpret_cast<aracd_kernel>(arac_ipred_strong);
    // motion compensation: every mc_l slot holds the luma interpolation (one
    // kernel serves all fractions), mc_c[0] the chroma one, mc_c[1] writes
    // uni-predicted samples
    for (auto &m : t->mc_c)
        m = nullptr;
    if (wide) {
        for (auto &m : t->mc_l)
            m = reinterpret_cast<aracd_kernel>(&arac_mc_l_neon<uint16_t>);
        t->mc_c[0] = reinterpret_cast<aracd_kernel>(&arac_mc_c_neon<uint16_t>);
        t->mc_c[1] = reinterpret_cast<aracd_kernel>(&arac_mc_put_neon<uint16_t>);
        t->mc_bi_avg = reinterpret_cast<aracd_kernel>(&arac_mc_bi_avg_neon<uint16_t>);
        t->mc_wp = reinterpret_cast<aracd_kernel>(&arac_mc_wp_neon<uint16_t>);
        t->mc_bi_avg_wp = reinterpret_cast<aracd_kernel>(&arac_mc_bi_avg_wp_neon<uint16_t>);
    } else {
        for (auto &m : t->mc_l)
            m = reinterpret_cast<aracd_kernel>(&arac_mc_l_neon<uint8_t>);
        t->mc_c[0] = reinterpret_cast<aracd_kernel>(&arac_mc_c_neon<uint8_t>);
        t->mc_c[1] = reinterpret_cast<aracd_kernel>(&arac_mc_put_neon<uint8_t>);
        t->mc_bi_avg = reinterpret_cast<aracd_kernel>(&arac_mc_bi_avg_neon<uint8_t>);
        t->mc_wp = reinterpret_cast<aracd_kernel>(&arac_mc_wp_neon<uint8_t>);
        t->mc_bi_avg_wp = reinterpret_cast<aracd_kernel>(&arac_mc_bi_avg_wp_neon<uint8_t>);
    }
    for (auto &s : t->sao_eo)
        s = eo;
    t->sao_bo = bo;
    t->eco_ipcm = k;
    t->md5_check = wide ? aracd_md5_check_16 : aracd_md5_check;
}

void set_thread_mode(aracd_ctx *h, int v)
{
    if (v >= 2) {
        h->mt_latch = 1;
        h->ppi.sync_wake = sxqk_sync_wake;
        h->ppi.dec_slice = aracd_dec_slice_mt_delayed_post;
    } else {
        h->pending_pp = nullptr;
        h->ppi.sync_wake = arac_sync_wake;
        h->ppi.dec_slice = aracd_dec_slice;
    }
    h->threads = v;
}

bool valid(const aracd_ctx *h) { return h && h->tag == ARACD_TAG && h->self == h; }

void destroy_workers(aracd_ctx *h)
{
    for (int i = 1; i < MAX_WORKERS; i++) {
        if (h->worker[i]) {
            if (h->mtal.destroy)
                h->mtal.destroy(h->worker[i]);
            h->worker[i] = nullptr;
        }
    }
}

void free_handle(aracd_ctx *h)
{
    if (h->ppi.flush)
        h->ppi.flush(h);
    aracd_platform_deinit(h);
    sxqk_mfree_fast_align32(h);
}

} // namespace

extern "C" {

int arac_platform_init(int *) { return 0; }
void arac_platform_deinit(void) {}

int arac_init(void)
{
    if (arac_inited)
        return 0;
    int err = 0;
    if (arac_platform_init(&err))
        return err;
    arac_inited = 1;
    return 0;
}

void arac_deinit(void)
{
    if (arac_inited) {
        arac_platform_deinit();
        arac_inited = 0;
    }
}

int aracd_set_ppi(aracd_ctx *h)
{
    aracd_ppi *t = &h->ppi;
    t->ready = aracd_ready;
    t->flush = aracd_flush;
    t->dec_nal = aracd_dec_nal;
    t->dec_slice = aracd_dec_slice;
    t->pull_frm = aracd_pull_frm;
    fill_kernels(t, false);
    t->picbuf_alloc = picbuf_alloc_slot;
    t->picbuf_free = picbuf_free_slot;
    t->picbuf_expand = picbuf_expand_slot;
    t->picbuf_cpy = arac_picbuf_cpy;
    t->blk_itdq = kernel_stub;
    t->dq[0] = reinterpret_cast<aracd_kernel>(arac_dq_4x4);
    t->dq[1] = reinterpret_cast<aracd_kernel>(arac_dq_8x8);
    t->dq[2] = reinterpret_cast<aracd_kernel>(arac_dq_16x16);
    t->dq[3] = reinterpret_cast<aracd_kernel>(arac_dq_32x32);
    t->dq_sl[0] = reinterpret_cast<aracd_kernel>(arac_dq_4x4_sl);
    t->dq_sl[1] = reinterpret_cast<aracd_kernel>(arac_dq_8x8_sl);
    t->dq_sl[2] = reinterpret_cast<aracd_kernel>(arac_dq_16x16_sl);
    t->dq_sl[3] = reinterpret_cast<aracd_kernel>(arac_dq_32x32_sl);
    t->it_dc_4x4 = kernel_stub;
    // one inverse DCT for every size; DST, skip and DC-only take their own
    t->it[0] = t->it[1] = t->it[2] = t->it[3] = reinterpret_cast<aracd_kernel>(arac_itrans_dct_neon);
    t->it_4x4_dst = reinterpret_cast<aracd_kernel>(arac_itrans_dst_neon);
    t->it_skip = reinterpret_cast<aracd_kernel>(arac_itrans_skip_neon);
    t->it_dc_only = reinterpret_cast<aracd_kernel>(arac_itrans_dc);

    t->sync_wake = arac_sync_wake;
    t->imgb_create = sxqk_imgb_create;
    if (h->worker_count >= 2)
        set_thread_mode(h, h->worker_count);
    else if (!h->mt_latch)
        set_thread_mode(h, h->worker_count);
    return 0;
}

int aracd_set_ppi_by_bit_depth(aracd_ctx *h)
{
    h->ppi.picbuf_alloc = picbuf_alloc_slot;
    h->ppi.picbuf_free = picbuf_free_slot;
    h->ppi.picbuf_expand = picbuf_expand_slot;
    fill_kernels(&h->ppi, h->bit_depth_luma != 8);
    return 0;
}

int aracd_platform_init(aracd_ctx *h)
{
    if (h->cdsc.kind != 1)
        return ARACD_ERR_UNSUPPORTED;
    std::memset(&h->ppi, 0, sizeof(h->ppi));
    return aracd_set_ppi(h);
}

void aracd_platform_deinit(aracd_ctx *h) { std::memset(&h->ppi, 0, sizeof(h->ppi)); }

int aracd_ready(aracd_ctx *h)
{
    int n = h->worker_count > 1 ? h->worker_count : 1;
    if (n > MAX_READERS)
        n = MAX_READERS;
    auto *eco = static_cast<aracd_eco *>(sxqk_malloc_fast_align32(sizeof(aracd_eco) * static_cast<size_t>(n)));
    if (!eco)
        return ARACD_ERR_OUT_OF_MEMORY;
    std::memset(eco, 0, sizeof(aracd_eco) * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        eco[i].h = h;
        eco[i].bsr = &h->bsr[i];
    }
    h->eco = eco;
    return 0;
}

void aracd_flush(aracd_ctx *h)
{
    if (h->eco) {
        sxqk_mfree_fast_align32(h->eco);
        h->eco = nullptr;
    }
}

aracd_ctx *aracd_create(const aracd_cdsc *cdsc, int *err)
{
    int e = 0;
    if (!arac_inited) {
        if (err)
            *err = ARACD_ERR_STATE;
        return nullptr;
    }
    if (!cdsc) {
        if (err)
            *err = ARACD_ERR_ARGUMENT;
        return nullptr;
    }
    auto *h = static_cast<aracd_ctx *>(sxqk_malloc_fast_align32(sizeof(aracd_ctx)));
    if (!h) {
        if (err)
            *err = ARACD_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memset(static_cast<void *>(h), 0, sizeof(*h));
    h->pm.delay = 0;
    h->pm.threshold = 16;
    h->pm.last_out_poc = ARAC_POC_NONE;
    h->hash_type = 255;
    h->last_done_poc = ARAC_POC_NONE;
    h->cdsc.kind = cdsc->kind;
    h->worker_count = 1;
    if (cdsc->mtal) {
        h->mtal = *cdsc->mtal;
        h->cdsc.mtal = &h->mtal;
        int count = h->mtal.count;
        if (count > MAX_WORKERS)
            count = MAX_WORKERS;
        if (count < 1)
            count = 1;
        h->mtal.count = count;
        h->worker_count = count;
        for (int i = 1; i < count; i++) {
            h->worker[i] = h->mtal.create ? h->mtal.create(&h->mtal, i) : nullptr;
            if (!h->worker[i]) {
                destroy_workers(h);
                free_handle(h);
                if (err)
                    *err = ARACD_ERR_WORKER;
                return nullptr;
            }
        }
    }
    e = aracd_platform_init(h);
    if (!e)
        e = h->ppi.ready ? h->ppi.ready(h) : ARACD_ERR_STATE;
    if (e) {
        destroy_workers(h);
        free_handle(h);
        if (err)
            *err = e;
        return nullptr;
    }
    h->tag = ARACD_TAG;
    h->self = h;
    return h;
}

void aracd_delete(aracd_ctx *h)
{
    if (!valid(h))
        return;
    destroy_workers(h);
    h->pending_pp = nullptr;
    aracd_release_seq(h);
    arac_picman_deinit(&h->pm);
    aracd_cabac_deinit(&h->bsr[0]);
    aracd_pps_free_all(&h->pps_list);
    aracd_sps_free_all(&h->sps_list);
    aracd_vps_free_all(&h->vps_list);
    free_handle(h);
}

int aracd_config(aracd_ctx *h, int id, int *value, int *size)
{
    if (!valid(h) || !size || *size != 4 || !value)
        return ARACD_ERR_ARGUMENT;
    int v = *value;
    switch (id) {
    case ARACD_CFG_GET_WIDTH:
    case ARACD_CFG_GET_HEIGHT: {
        if (!h->pic || !h->pic->imgb)
            return ARACD_ERR_STATE;
        int r = id == ARACD_CFG_GET_WIDTH ? h->pic->imgb->width : h->pic->imgb->height;
        if (r <= 0)
            return ARACD_ERR_STATE;
        *value = r;
        return 0;
    }
    case ARACD_CFG_OUTPUT_DELAY:
        if (static_cast<unsigned>(v) > 16)
            return ARACD_ERR_ARGUMENT;
        h->pm.delay = v;
        return 0;
    case ARACD_CFG_FORCE_THRESHOLD:
        if (static_cast<unsigned>(v) > 16)
            return ARACD_ERR_ARGUMENT;
        h->pm.threshold = v;
        return 0;
    case ARACD_CFG_FLUSH:
        h->pm.flush = v != 0;
        return 0;
    case ARACD_CFG_2413:
        h->cfg_2413 = v != 0;
        return 0;
    case ARACD_CFG_THREADS:
        if (v > h->worker_count)
            return ARACD_ERR_ARGUMENT;
        if (v < 2 && h->mt_latch)
            return ARACD_ERR_STATE;
        set_thread_mode(h, v);
        return 0;
    case ARACD_CFG_RESET:
        h->reset_req = v != 0;
        return 0;
    case ARACD_CFG_SAO_SPREAD:
        h->sao_spread = v != 0;
        return 0;
    case ARACD_CFG_CHECK_HASH:
        h->check_hash = v != 0;
        return 0;
    default:
        return ARACD_ERR_UNSUPPORTED;
    }
}

int aracd_decode(aracd_ctx *h, sxqk_bitb *bitb, aracd_stat *stat)
{
    if (!valid(h))
        return ARACD_ERR_ARGUMENT;
    if (!h->ppi.dec_nal)
        return ARACD_ERR_STATE;
    return h->ppi.dec_nal(h, bitb, stat);
}

int aracd_pull(aracd_ctx *h, sxqk_imgb **imgb)
{
    if (!valid(h))
        return ARACD_ERR_ARGUMENT;
    if (!h->ppi.pull_frm)
        return ARACD_ERR_STATE;
    return h->ppi.pull_frm(h, imgb);
}

int aracd_clone(aracd_ctx *h, sxqk_imgb *dst)
{
    if (!valid(h))
        return ARACD_ERR_ARGUMENT;
    if (!h->ppi.clone_frm)
        return ARACD_ERR_STATE;
    return h->ppi.clone_frm(h, dst);
}

int aracd_set_trace(aracd_ctx *h, aracd_trace_fn fn, void *opaque)
{
    if (!valid(h))
        return ARACD_ERR_ARGUMENT;
    for (auto &r : h->bsr) {
        r.trace = fn;
        r.trace_opaque = opaque;
    }
    return 0;
}

} // extern "C"
