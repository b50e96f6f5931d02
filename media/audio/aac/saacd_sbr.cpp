// SBR driver: per channel analysis, HF generation and adjustment, and
// synthesis at twice the core rate; channels without a usable header are
// only upsampled.
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbrld_qmf.h"

namespace saacd {

#if !defined(__ARM_NEON)
namespace {

// the integer delay lines and rings from their double copies, which then
// are no longer the state
void qmf_d_release(saacd_sbr *s)
{
    for (int ch = 0; ch < kSbrCh; ch++) {
        if (!s->qmf_d_ok[ch])
            continue;
        for (int i = 0; i < 640; i++)
            s->ana[ch][i] = int32_t(s->ana_d[ch][i]);
        for (int i = 0; i < 2560; i++)
            s->syn[ch][i] = int32_t(s->syn_d[ch][i]);
        s->qmf_d_ok[ch] = 0;
    }
}

}  // namespace
#endif

void saacd_sbr_clear_qmf(saacd_sbr *s)
{
    memset(s->ana, 0, sizeof s->ana);
    memset(s->syn, 0, sizeof s->syn);
#if !defined(__ARM_NEON)
    memset(s->qmf_d_ok, 0, sizeof s->qmf_d_ok);
#endif
}

void saacd_sbr_reset(saacd_sbr *s)
{
#if !defined(__ARM_NEON)
    qmf_d_release(s);
#endif
    for (int c = 0; c < kSbrCh; c++) {
        s->prev_trans[c] = -1;
        s->header_count[c] = 0;
        s->prev_freq_res[c] = 0;
        s->prev_l_e[c] = 0;
        s->ana_pos[c] = 0;
        s->syn_pos[c] = 0;
        memset(s->tbl_vals[c], 0, 6);
        s->tbl_ok[c] = 0;
        s->kx_prev[c] = 32;
        s->m_prev[c] = 32;
    }
    saacd_ps_reset(&s->ps);
}

#if !defined(__ARM_NEON)
namespace {

// the double copies of channel ch's delay line and ring, made afresh after a
// reset or a low-delay frame
void qmf_d_sync(saacd_sbr *s, int ch)
{
    if (s->qmf_d_ok[ch])
        return;
    for (int i = 0; i < 640; i++)
        s->ana_d[ch][i] = s->ana[ch][i];
    for (int i = 0; i < 2560; i++)
        s->syn_d[ch][i] = s->syn[ch][i];
    s->qmf_d_ok[ch] = 1;
}

}  // namespace
#endif

void saacd_a_fb(int ch, int bands, const int32_t *time, saacd_sbr *s, saacd_sbr_frame *f)
{
#if !defined(__ARM_NEON)
    qmf_d_sync(s, ch);
    sbr_analysis(s->ana[ch], &s->ana_pos[ch], bands, time, f->L + kSbrHist, s->ana_d[ch]);
#else
    sbr_analysis(s->ana[ch], &s->ana_pos[ch], bands, time, f->L + kSbrHist);
#endif
    memcpy(f->X + kSbrHist, f->L + kSbrHist, sizeof(sbr_slot) * kSbrSlots);
}

void saacd_s_fb(int ch, int first, int end, int bands, const sbr_slot *matrix, saacd_sbr *s, int32_t **out)
{
    if (first >= end)
        return;
#if !defined(__ARM_NEON)
    qmf_d_sync(s, ch);
    sbr_synthesis(s->syn[ch], &s->syn_pos[ch], first, end, bands, matrix, *out, s->syn_d[ch]);
#else
    sbr_synthesis(s->syn[ch], &s->syn_pos[ch], first, end, bands, matrix, *out);
#endif
    *out += 64 * (end - first);
}

namespace {

// Low delay: the banks of saacd_sbrld_qmf.h over matrix indices 2 to
// slots + 1, two slots carried over; the whole frame in one synthesis.
void sbr_process_ld(int nch, int32_t (*time)[2048], saacd_sbr *s, saacd_sbr_frame *f)
{
    const int slots = s->qmf_slots == 15 ? 15 : 16;
    int32_t out[1024];
#if !defined(__ARM_NEON)
    // the low-delay banks use ana and syn their own way
    qmf_d_release(s);
#endif
    for (int c = 0; c < nch; c++) {
        const bool bypass = s->kind[c] == 3 || !f->parsed[c] || s->header_count[c] == 0 || !s->tbl_ok[c] ||
                            !f->grid_ok[c];
        const sbr_tables &t = s->tbl[c];
        const int kx = bypass ? 32 : t.kx, M = bypass ? 32 : t.M;
        memcpy(f->X, s->hist[c], sizeof(sbr_slot) * kSbrLdHist);
        memcpy(f->L, s->low_hist[c], sizeof(sbr_slot) * kSbrLdHist);
        saacld_sbr_anal(c, time[c], s, f);
        memcpy(f->L + kSbrLdHist, f->X + kSbrLdHist, sizeof(sbr_slot) * size_t(slots));
        memset(f->L + kSbrLdHist + slots, 0, sizeof(sbr_slot) * size_t(kSbrMatrix - kSbrLdHist - slots));
        if (!bypass) {
            saacd_hf_gen(c, s, f);
            saacd_hf_adj(c, s, f);
        }
        saacld_sbr_synth(c, s, f, out);
        memcpy(time[c], out, sizeof(int32_t) * size_t(64 * slots));
        memcpy(s->hist[c], f->X + slots, sizeof(sbr_slot) * kSbrLdHist);
        memcpy(s->low_hist[c], f->L + slots, sizeof(sbr_slot) * kSbrLdHist);
        s->kx_prev[c] = uint8_t(kx);
        s->m_prev[c] = uint8_t(s->header_count[c] > 0 && !bypass ? M : 32);
    }
}

}  // namespace

void saacd_sbr_process(int nch, int32_t (*time)[2048], saacd_sbr *s, saacd_sbr_frame *f)
{
    if (nch > kSbrCh)
        nch = kSbrCh;
    if (s->low_delay) {
        sbr_process_ld(nch, time, s, f);
        return;
    }
    for (int c = 0; c < nch; c++) {
        const bool bypass = s->kind[c] == 3 || !f->parsed[c] || s->header_count[c] == 0 || !s->tbl_ok[c] ||
                            !f->grid_ok[c];
        const sbr_tables &t = s->tbl[c];
        const int kx = bypass ? 32 : t.kx, M = bypass ? 32 : t.M;
        // The HF source is the analysis output alone (bands below the
        // crossover of the frame that analysed them); the matrix also carries
        // the previous frame's high band.
        memcpy(f->X, s->hist[c], sizeof s->hist[c]);
        memcpy(f->L, s->low_hist[c], sizeof s->low_hist[c]);
        saacd_a_fb(c, kx, time[c], s, f);
        // the core samples are taken: the synthesis writes over them
        int32_t *o = time[c];
        const bool ps = c == 0 && nch == 1 && s->ps_active;
        if (!bypass) {
            saacd_hf_gen(c, s, f);
            saacd_hf_adj(c, s, f);
            const int t0 = f->grid[c].t_env[0];
            if (ps) {
                // the carried-over slots before the stereo stage rewrites them
                memcpy(s->hist[c], f->X + kSbrSlots, sizeof s->hist[c]);
                // the stereo stage sees each slot's own band range only; the
                // decorrelated tails it leaves above that range are heard, so
                // both channels are synthesised over all bands
                const int old_end = s->kx_prev[c] + s->m_prev[c], end = kx + M;
                for (int m = 0; m < kSbrMatrix; m++) {
                    const int e = m < t0 + 2 ? old_end : end;
                    if (e < 64)
                        memset(f->X[m].v[e], 0, sizeof(int32_t) * 2 * size_t(64 - e));
                }
                saacd_ps(&s->ps, &f->ps, f->X, f->Y, end, old_end > end ? old_end : end);
                int32_t *o1 = time[1];
                saacd_s_fb(1, 0, kSbrSlots, 64, f->Y, s, &o1);
                saacd_s_fb(c, 0, kSbrSlots, 64, f->X, s, &o);
            } else {
                saacd_s_fb(c, 0, t0, s->kx_prev[c] + s->m_prev[c], f->X, s, &o);
                saacd_s_fb(c, t0, kSbrSlots, kx + M, f->X, s, &o);
            }
        } else {
            if (ps) {
                // no usable SBR data: both channels the upsampled mono core
                int32_t *o1 = time[1];
                saacd_s_fb(1, 0, kSbrSlots, 32, f->X, s, &o1);
            }
            saacd_s_fb(c, 0, kSbrSlots, 32, f->X, s, &o);
        }
        if (ps)
            f->ps.valid = 0;  // this frame's parameters are used (or dropped) here
        if (!(ps && !bypass))
            memcpy(s->hist[c], f->X + kSbrSlots, sizeof s->hist[c]);
        memcpy(s->low_hist[c], f->L + kSbrSlots, sizeof s->low_hist[c]);
        s->kx_prev[c] = uint8_t(kx);
        s->m_prev[c] = uint8_t(s->header_count[c] > 0 && !bypass ? M : 32);
    }
}

}  // namespace saacd
