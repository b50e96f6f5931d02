// AAC decoder interface: family, handle, configuration and the frame driver.
#include <string.h>

#include "frame/acodec_frame.h"
#include "saacd_internal.h"

using namespace saacd;

extern "C" {

// Creates, configures, resets and drives a decoder handle. saacd_create needs saac_inited
// non-zero, so saac_init comes first; the ready hook then adds the work memory that ok_handle
// demands. saacd_decode_asi can replace the descriptor's settings with parsed ones. For each unit
// saacd_decode checks the setup, parses with vld, runs the spectral and filterbank stages over the
// shared work memory, applies SBR where present, and has recon write the PCM. BSAC units branch
// off into decode_bsac. The first unit fixes the channel count that later units must match.
AUDCODEC_API int32_t saac_inited = 0;

int saac_platform_init(int *err)
{
    acodec_set_err(err, 0);
    return 0;
}

void saac_platform_deinit(void) {}

int saac_init(void) { return acodec_family_init(&saac_inited, saac_platform_init); }

void saac_deinit(void) { acodec_family_deinit(&saac_inited, saac_platform_deinit); }

int saacd_ready(saacd_ctx *h)
{
    h->work = static_cast<saacd_work *>(acodec_zalloc(sizeof(saacd_work)));
    return h->work ? 0 : ACODEC_ERR_NOMEM;
}

// Clearing the pointer makes ok_handle refuse the handle until the ready hook has run again.
void saacd_flush(saacd_ctx *h)
{
    acodec_free(h->work);
    h->work = nullptr;
}

// Installs the hooks that allocate and free the work memory. A platform other than 0 fails before
// either hook is set, so the cleanup in saacd_create finds flush null and skips it.
int saacd_platform_init(saacd_ctx *h)
{
    if (h->cdsc.aacd.platform != 0)
        return ACODEC_ERR_UNSUPPORTED;
    h->ready = saacd_ready;
    h->flush = saacd_flush;
    return 0;
}

void saacd_platform_deinit(saacd_ctx *h)
{
    h->ready = nullptr;
    h->flush = nullptr;
}

}  // extern "C"

namespace {

void free_blocks(saacd_ctx *h)
{
    acodec_free(h->overlap);
    acodec_free(h->cce_overlap);
    acodec_free(h->pce);
    acodec_free(h->ltp_hist);
    acodec_free(h->sbr);
    acodec_free(h->eld_hist);
    acodec_free(h);
}

// Bytes consumed, with a partly read byte counted as used. With 10 bytes loaded and 20 bits
// unread, the result is 10 - 20 / 8 = 8, although the exact position is 7.5 bytes.
int position_bytes(const scmn_bsr *b) { return int(b->cur - b->start) - b->bits_left / 8; }

// Decoding needs both the tag and the work memory. saacd_delete tests the tag alone, so a handle
// without work memory can still be released.
bool ok_handle(const saacd_ctx *h) { return acodec_tag_is(h, ACODEC_TAG_AACD) && h->work; }

int read_bits(scmn_bsr *r, int n)
{
    // bits past the end read as ones
    const int v = scmn_bsr_read(r, n);
    // The widths from 31 up get a constant because 1 << 31 would overflow an int. A 5-bit read
    // past the end gives 31, so a configuration that is cut short has its absent flags set.
    return v < 0 ? (n >= 31 ? 0x7fffffff : (1 << n) - 1) : v;
}

}  // namespace

extern "C" {

saacd_ctx *saacd_create(const acodec_cdsc *cdsc, int *err)
{
    if (!saac_inited) {
        acodec_set_err(err, ACODEC_ERR_NOT_INITED);
        return nullptr;
    }
    if (!cdsc) {
        acodec_set_err(err, ACODEC_ERR_INPUT);
        return nullptr;
    }
    auto *h = static_cast<saacd_ctx *>(acodec_zalloc(sizeof(saacd_ctx)));
    if (!h) {
        acodec_set_err(err, ACODEC_ERR_NOMEM);
        return nullptr;
    }
    h->overlap = static_cast<int32_t *>(acodec_zalloc(kMaxCh * 1024 * sizeof(int32_t)));
    h->cce_overlap = static_cast<int32_t *>(acodec_zalloc(1024 * sizeof(int32_t)));
    h->pce = static_cast<pce_info *>(acodec_zalloc(sizeof(pce_info)));
    h->ltp_hist = static_cast<int16_t *>(acodec_zalloc(kMaxCh * 4096 * sizeof(int16_t)));
    h->sbr = static_cast<saacd_sbr *>(acodec_zalloc(sizeof(saacd_sbr)));
    h->eld_hist = static_cast<int32_t *>(acodec_zalloc(kMaxCh * kEldHist * sizeof(int32_t)));
    int r = (h->overlap && h->cce_overlap && h->pce && h->ltp_hist && h->sbr && h->eld_hist) ? 0 : ACODEC_ERR_NOMEM;
    if (r == 0) {
        // The copy has to come before saacd_platform_init, which reads the platform number from
        // the handle and not from the caller's descriptor.
        h->cdsc = *cdsc;
        r = saacd_platform_init(h);
    }
    if (r == 0)
        r = h->ready(h);
    if (r != 0) {
        if (h->flush)
            h->flush(h);
        saacd_platform_deinit(h);
        free_blocks(h);
        acodec_set_err(err, r);
        return nullptr;
    }
    // Defaults for a stream without a separate configuration: object type 2 with 1024-sample
    // frames, and 8 is the flag that saacd_decode_asi also gives types 2 and 4. Rate and channel
    // configuration come from the descriptor.
    h->object_type = 2;
    h->tool_flags = 8;
    h->frame_len = 1024;
    h->rate = h->cdsc.aacd.rate;
    h->chcfg = h->cdsc.aacd.chcfg;
    h->record_allowed = 1;
    h->elems[0].id = kElemEnd;
    for (int c = 0; c < kMaxCh; c++)
        h->work->ics[c].tool_flags = 8;
    // Sealing comes last, so the tag that ok_handle and saacd_delete look for appears only once
    // the handle is complete.
    acodec_seal(h, ACODEC_TAG_AACD, reinterpret_cast<void **>(&h->self));
    acodec_set_err(err, 0);
    return h;
}

void saacd_delete(saacd_ctx *h)
{
    if (!acodec_tag_is(h, ACODEC_TAG_AACD))
        return;
    // The work memory goes first, since saacd_platform_deinit clears the very hook that frees it.
    if (h->flush)
        h->flush(h);
    saacd_platform_deinit(h);
    acodec_unseal(h, reinterpret_cast<void **>(&h->self));
    free_blocks(h);
}

// Parses the configuration into the handle without judging it. An unsupported type or a zero rate
// is stored as read and is refused later by check_config, when a unit is decoded.
int saacd_decode_asi(saacd_ctx *h, const uint8_t *asc, int size)
{
    if (!ok_handle(h) || !asc || size <= 0)
        return ACODEC_ERR_INPUT;
    // Index 15 means that an explicit 24-bit rate follows. Indices 13 and 14 give rate 0, which
    // check_config turns down.
    static const int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                   16000, 12000, 11025, 8000, 7350, 0, 0, 0};
    scmn_bsr *b = &h->bsr;
    scmn_bsr_init(b, asc, size, nullptr);
    int aot = read_bits(b, 5);
    if (aot == 31)
        aot = 32 + read_bits(b, 6);
    const int sfi = read_bits(b, 4);
    const int rate = sfi == 15 ? read_bits(b, 24) : kRates[sfi];
    const int chcfg = read_bits(b, 4);
    int flf = 0, sect = 0, sfr = 0, spec = 0, eld_sbr = 0, ld_crc = 0;
    // Explicit SBR signalling: the extension rate is read only to step over it, then the core
    // object type follows. A core type other than 23 or 39 is treated as 2.
    if (aot == 5 || aot == 29) {
        if (read_bits(b, 4) == 15)
            read_bits(b, 24);
        aot = read_bits(b, 5);
        if (aot != 23 && aot != 39)
            aot = 2;
    }
    flf = read_bits(b, 1);
    if (aot == 17 || aot == 23) {
        if (read_bits(b, 1))
            read_bits(b, 14);
        if (read_bits(b, 1)) {
            sect = read_bits(b, 1);
            sfr = read_bits(b, 1);
            spec = read_bits(b, 1);
        }
    } else if (aot == 39) {
        sect = read_bits(b, 1);
        sfr = read_bits(b, 1);
        spec = read_bits(b, 1);
        eld_sbr = read_bits(b, 1);
        if (eld_sbr) {
            read_bits(b, 1);  // ldSbrSamplingRate: SBR always runs at twice the core rate
            ld_crc = read_bits(b, 1);
        }
    }
    h->object_type = aot;
    h->rate = h->cdsc.aacd.rate = rate;
    h->chcfg = h->cdsc.aacd.chcfg = chcfg;
    h->frame_length_flag = flf;
    h->sbr_present = uint8_t(eld_sbr);
    h->sect_res = sect;
    h->sf_res = sfr;
    h->spec_res = spec;
    // Bits 0 to 2 hold the three resilience flags and bit 20 the short frame length; the object
    // type adds one more bit. Type 23 with 480-sample frames and all three flags gives 0x100027,
    // while type 17 adds no type bit.
    int tf = sect | (sfr << 1) | (spec << 2) | (flf << 20);
    if (aot == 2 || aot == 4)
        tf |= 0x8;
    else if (aot == 23)
        tf |= 0x20;
    else if (aot == 39)
        tf |= 0x10;
    h->tool_flags = tf;
    h->frame_len = (aot == 23 || aot == 39) ? (flf ? 480 : 512) : 1024;
    for (int c = 0; c < kMaxCh; c++)
        h->work->ics[c].tool_flags = tf;
    saacd_sbr *s = h->sbr;
    if (aot == 39 && eld_sbr) {
        if (!h->first_done)
            saacd_sbr_reset(s);
        // the ld_sbr_header of the one SBR element of a mono or stereo stream
        s->rate_index = uint8_t(sf_index_of_rate(2 * rate));
        memset(s->kind, 0, sizeof s->kind);
        s->kind[0] = chcfg == 2 ? 1 : 0;
        s->low_delay = 1;
        s->ld_crc = uint8_t(ld_crc);
        // Each slot covers 32 core samples: 480 / 32 = 15 and 512 / 32 = 16. The 1024-sample case
        // in the other branch gives 32.
        s->qmf_slots = flf ? 15 : 16;
        // The SBR header follows directly in the same buffer, so its parser receives the absolute
        // bit position: bits loaded minus bits still unread.
        const uint32_t pos = uint32_t(b->cur - b->start) * 8u - uint32_t(b->bits_left);
        int8_t ps = 0;
        saac_eld_sbr_parse(0, 1, asc, pos, uint32_t(size) * 8u, s, &h->work->sbrf, &ps);
        // saacd_reset passes the stored copy back in, and copying that buffer onto itself must be
        // avoided. A configuration too long for the buffer is not kept and leaves the length at 0.
        if (asc != h->eld_asc) {
            const bool keep = size <= int(sizeof h->eld_asc);
            if (keep)
                memcpy(h->eld_asc, asc, size_t(size));
            h->eld_asc_len = keep ? size : 0;
        }
    } else {
        h->eld_asc_len = 0;
        s->low_delay = 0;
        s->ld_crc = 0;
        s->qmf_slots = 32;
    }
    // The result leaves out bit 0x10, so a plain type 39 configuration with 512-sample frames
    // returns 0 while the handle keeps the bit.
    return tf & ~0x50;
}

// Clears the signal history but keeps the configuration, the channel map, first_done and the
// latched channel count. A unit after the reset must therefore still have the same number of
// channels as the first one.
void saacd_reset(saacd_ctx *h)
{
    if (!ok_handle(h))
        return;
    memset(&h->bsr, 0, sizeof h->bsr);
    memset(h->work, 0, sizeof *h->work);
    memset(h->overlap, 0, kMaxCh * 1024 * sizeof(int32_t));
    memset(h->cce_overlap, 0, 1024 * sizeof(int32_t));
    memset(h->eld_hist, 0, kMaxCh * kEldHist * sizeof(int32_t));
    memset(h->ltp_hist, 0, kMaxCh * 4096 * sizeof(int16_t));
    // The flags live inside the work memory that was just zeroed, so they have to be put back from
    // the handle.
    for (int c = 0; c < kMaxCh; c++)
        h->work->ics[c].tool_flags = h->tool_flags;
    h->pns_state = 0;
    h->prev_shape[0] = h->prev_shape[1] = 0;
    saacd_sbr_clear_qmf(h->sbr);
    memset(h->sbr->hist, 0, sizeof h->sbr->hist);
    memset(h->sbr->low_hist, 0, sizeof h->sbr->low_hist);
    saacd_sbr_reset(h->sbr);
    // the low-delay SBR header belongs to the configuration
    if (h->object_type == 39 && h->eld_asc_len > 0)
        saacd_decode_asi(h, h->eld_asc, h->eld_asc_len);
}

}  // extern "C"

namespace {

// What this decoder decodes: the AAC syntax of object types 2 (also
// signalled as 5 and 29) and 4 with 1024-sample frames, ER AAC LC (17)
// with 1024-sample frames and ER AAC LD (23) with 512 or 480.
int check_config(const saacd_ctx *h)
{
    // For BSAC the rate is the one thing tested here. Otherwise type 39 passes as well as the
    // types named above, with 512- or 480-sample frames.
    const acodec_cdsc_aacd &cw = h->cdsc.aacd;
    if (cw.bsac)
        return cw.rate <= 0 ? ACODEC_ERR_UNSUPPORTED : 0;
    const int ot = h->object_type;
    if (ot != 2 && ot != 4 && ot != 17 && ot != 23 && ot != 39)
        return ACODEC_ERR_UNSUPPORTED;
    // 960-sample frames are not decoded; 480-sample LD and ELD frames are
    if (h->frame_length_flag && ot != 23 && ot != 39)
        return ACODEC_ERR_UNSUPPORTED;
    // low-delay SBR: one header, for a mono or stereo stream
    if (ot == 39 && h->sbr_present && (cw.chcfg < 1 || cw.chcfg > 2))
        return ACODEC_ERR_UNSUPPORTED;
    if (cw.rate <= 0)
        return ACODEC_ERR_UNSUPPORTED;
    return 0;
}

// Builds two maps from output position to decoded buffer: chmap in element order, and out6 in the
// order L, R, C, LFE, LS, RS. saacd_decode calls it until map_made is set, so later units reuse
// the result.
void make_channel_map(saacd_ctx *h, int nch)
{
    saacd_elem *e = h->elems;
    int n = 0;
    while (n < kMaxCh + 2 && e[n].id != kElemEnd)
        n++;
    // Neighbours of the same kind with descending tags swap their buffers, while the tags stay
    // put. Pairs with tags 1 and 0 starting at buffers 1 and 3 end up mapped as 3, 4, 1, 2, so tag
    // 0 comes first.
    for (int i = 0; i + 1 < n; i++) {
        if (e[i].id == e[i + 1].id && e[i].tag > e[i + 1].tag) {
            const uint8_t t = e[i].first;
            e[i].first = e[i + 1].first;
            e[i + 1].first = t;
        }
    }
    // Interleaved output of more than two channels is widened to six, so positions beyond the
    // stream's own channels need an entry too. The loop below overwrites those that the elements
    // fill.
    if (h->cdsc.aacd.interleave && nch > 2)
        for (int i = 0; i < kMaxCh; i++)
            h->chmap[i] = uint8_t(i);
    int pos = 0;
    for (int i = 0; i < n && pos < kMaxCh; i++) {
        // A coupling element feeds other channels and has no output position of its own.
        if (e[i].id == ID_CCE)
            continue;
        h->chmap[pos++] = e[i].first;
        if (e[i].id == ID_CPE && pos < kMaxCh)
            h->chmap[pos++] = uint8_t(e[i].first + 1);
    }
    // Six-channel frames: the standard configurations' element order gives
    // C, L, R, Ls, Rs, LFE; a program config element places its elements by
    // group (front, side, back, LFE) instead.
    static const uint8_t kStd[6] = {1, 2, 0, 5, 3, 4};
    for (int i = 0; i < kMaxCh; i++)
        h->out6[i] = h->chmap[kStd[i]];
    bool pce = false;
    for (int i = 0; i < n; i++)
        pce |= e[i].group >= 1 && e[i].group <= 4;
    if (pce) {
        enum { L, R, C, LFE, LS, RS };
        // A slot of -1 is free. Elements whose natural place is taken, or that have none, such as
        // a single side channel, wait in rest.
        int slot[6] = {-1, -1, -1, -1, -1, -1}, rest[6], nrest = 0;
        for (int i = 0; i < n; i++) {
            const saacd_elem &el = e[i];
            if (el.id == ID_CCE || el.first > kMaxCh - 1)
                continue;
            const bool cpe = el.id == ID_CPE && el.first + 1 < kMaxCh;
            int a = -1;
            if (el.group == 1)
                a = cpe ? L : C;
            else if (el.group == 2 || el.group == 3)
                a = cpe ? LS : -1;
            else if (el.group == 4)
                a = LFE;
            if (a >= 0 && slot[a] < 0 && (!cpe || slot[a + 1] < 0)) {
                slot[a] = el.first;
                if (cpe)
                    slot[a + 1] = el.first + 1;
            } else {
                rest[nrest++] = el.first;
                if (cpe)
                    rest[nrest++] = el.first + 1;
            }
        }
        // Waiting channels go to the centre first. A front pair in buffers 0 and 1 plus a single
        // back channel in 2 gives L = 0, R = 1, C = 2.
        static const int kFree[6] = {C, LFE, LS, RS, L, R};
        for (int k = 0, r = 0; k < 6 && r < nrest; k++)
            if (slot[kFree[k]] < 0)
                slot[kFree[k]] = rest[r++];
        // positions the stream does not fill take a silent, undecoded buffer
        bool used[kMaxCh] = {};
        for (int k = 0; k < 6; k++)
            if (slot[k] >= 0)
                used[slot[k]] = true;
        // Each empty position takes the lowest buffer not yet used. In the example above, LFE, LS
        // and RS receive buffers 3, 4 and 5.
        for (int k = 0, b = 0; k < 6; k++) {
            if (slot[k] >= 0)
                continue;
            while (b < kMaxCh - 1 && used[b])
                b++;
            slot[k] = b;
            used[b] = true;
        }
        for (int k = 0; k < 6; k++)
            h->out6[k] = uint8_t(slot[k]);
    }
    h->map_made = 1;
}

// BSAC units: the work memory zeroed, the unit copied into the input
// area with four zero bytes behind it for the arithmetic decoder.
int decode_bsac(saacd_ctx *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    if (in->len > kBsacMaxUnit)
        return ACODEC_ERR_INPUT;
    saacd_work *w = h->work;
    memset(w, 0, sizeof *w);
    memcpy(w->bsac_in, in->data, size_t(in->len));
    w->bsac_len = in->len;
    // The reader's length includes the four zero bytes, which the memset above has already
    // supplied.
    scmn_bsr_init(&h->bsr, w->bsac_in, in->len + 4, nullptr);
    int r = saacd_bsac(h);
    if (r != 0)
        return r;
    int nch = h->cdsc.aacd.chcfg;
    w->nch = uint8_t(nch);
    bsac_iq(nch, h);
    sp(nch, h);
    itf(nch, h);
    if (h->cdsc.aacd.sbr_mode != 0 && h->cdsc.aacd.sbr_mode != 1 && h->cdsc.aacd.sbr_mode != 3)
        return ACODEC_ERR_NOT_INITED;
    if (!h->map_made) {
        // BSAC has no element list, so the map is the identity; positions past the channel count
        // point at buffer 0.
        for (int i = 0; i < kMaxCh; i++)
            h->chmap[i] = h->out6[i] = uint8_t(i < nch ? i : 0);
        h->map_made = 1;
    }
    if (h->cdsc.aacd.interleave && nch > 2)
        nch = 6;
    w->out_shift = 9;
    // recon works on a copy, so the caller's descriptor stays untouched when it fails.
    acodec_pcm tmp = *out;
    r = recon(1024, h->cdsc.aacd.rate, h, &tmp, &nch);
    if (r != 0)
        return r;
    *out = tmp;
    // The reader may have run into the added zero bytes, hence the cap at the unit's real length.
    const int consumed = position_bytes(&h->bsr);
    stat->frame_out = 1;
    stat->consumed = consumed < in->len ? consumed : in->len;
    stat->frame_no += 1;
    stat->u.a.channels = nch;
    stat->u.a.bits = out->bits;
    stat->u.a.rate = h->cdsc.aacd.rate;
    return 0;
}

}  // namespace

extern "C" {

int saacd_decode(saacd_ctx *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    if (!ok_handle(h))
        return ACODEC_ERR_HANDLE;
    if (!in || !in->data || in->len <= 0 || !out || !stat)
        return ACODEC_ERR_INPUT;
    int r = check_config(h);
    if (r != 0)
        return r;
    if (h->cdsc.aacd.bsac)
        return decode_bsac(h, in, out, stat);
    const int N = h->frame_len;
    const int R = h->cdsc.aacd.rate;
    scmn_bsr_init(&h->bsr, in->data, in->len, nullptr);
    // A header count above 0 means that a header has already been parsed, and a reset would
    // discard it.
    if (!h->first_done && h->sbr->header_count[0] == 0)
        saacd_sbr_reset(h->sbr);
    int8_t sbr_seen = 0, ps_seen = 0;
    int bits = 0;
    const int sbr_mode = h->cdsc.aacd.sbr_mode;
    r = vld(h, in->data, in->len, &bits, &sbr_seen, &ps_seen, sbr_mode != 3);
    if (r != 0)
        return r;
    saacd_work *w = h->work;
    int nch = w->nch;
    if (h->sbr_present && !sbr_seen)
        return ACODEC_ERR_INPUT;
    // The first unit that parses settles channel count and SBR use. Parametric stereo is recorded
    // for mono alone, the one case in which it is applied.
    if (!h->first_done) {
        h->nch_latched = uint8_t(nch);
        h->first_done = 1;
        h->sbr_present = uint8_t(sbr_seen);
        if (nch == 1)
            h->ps_present = uint8_t(ps_seen);
    }
    if (h->cdsc.aacd.chmode == 2 && h->sbr_present && nch == 1)
        h->ps_present = 1;
    // The comparison uses the parsed count, before parametric stereo raises nch to 2, so a mono
    // stream stays latched at 1.
    if (nch != h->nch_latched)
        return ACODEC_ERR_INPUT;
    if (sbr_mode != 0 && sbr_mode != 1 && sbr_mode != 3)
        return ACODEC_ERR_NOT_INITED;
    iq(nch, h);
    sp(nch, h);
    itf(nch, h);
    // the history feeds LTP only: kept for LTP streams and from the first
    // unit that carries LTP data
    for (int c = 0; c < nch && !h->ltp_seen; c++)
        h->ltp_seen = w->ics[c].ltp.present;
    if (h->object_type == 4 || h->ltp_seen)
        ltp_update(nch, h);
    // SBR doubles both values: 1024 samples at 24000 Hz become 2048 at 48000. With sbr_mode 3 the
    // core signal goes out at its own length and rate.
    int len = N, rate = R;
    if (h->sbr_present && sbr_mode != 3) {
        // create word 4 = 0 decodes parametric stereo, 1 ignores it
        h->sbr->ps_active = uint8_t(sbr_mode == 0 && h->ps_present && nch == 1 && !h->sbr->low_delay);
        saacd_sbr_process(nch, w->buf, h->sbr, &w->sbrf);
        if (h->sbr->ps_active)
            w->nch = nch = 2;
        len = 2 * N;
        rate = 2 * R;
    }
    if (!h->map_made)
        make_channel_map(h, nch);
    if (h->sbr->ps_active) {
        // parametric stereo: the mono element's buffer and the synthesised right one
        h->chmap[0] = 0;
        h->chmap[1] = 1;
    }
    if (h->cdsc.aacd.interleave && nch > 2)
        nch = 6;
    // low-delay frames leave the filterbank at 128 times the PCM scale;
    // ahead of low-delay SBR at the PCM scale, and the banks add a gain of 4
    const bool ld = h->object_type == 23 || h->object_type == 39;
    const bool ld_sbr = h->object_type == 39 && h->sbr_present && sbr_mode != 3;
    // Shift 7 takes out the factor of 128 and shift 2 the gain of 4. Type 39 with SBR switched off
    // by mode 3 falls under shift 7, as no SBR bank has run.
    w->out_shift = ld_sbr ? 2 : ld ? 7 : 9;
    acodec_pcm tmp = *out;
    r = recon(len, rate, h, &tmp, &nch);
    if (r != 0)
        return r;
    *out = tmp;
    // Bits round up to whole bytes: 1001 bits count as 126.
    const int consumed = (bits + 7) >> 3;
    stat->frame_out = 1;
    stat->consumed = consumed < in->len ? consumed : in->len;
    stat->frame_no += 1;
    stat->u.a.channels = nch;
    stat->u.a.bits = out->bits;
    stat->u.a.rate = rate;
    return 0;
}

// Reports what a unit would produce without reconstructing it. BSAC is answered from the
// descriptor; other streams are parsed by vld into the work memory, which overwrites its contents.
int saacd_info(saacd_ctx *h, const acodec_bs *in, acodec_info *info)
{
    if (!ok_handle(h))
        return ACODEC_ERR_HANDLE;
    if (!in || !in->data || in->len <= 0 || !info)
        return ACODEC_ERR_INPUT;
    const acodec_cdsc_aacd &cw = h->cdsc.aacd;
    if (cw.rate == 0)
        return ACODEC_ERR_UNSUPPORTED;
    if (cw.bsac) {
        info->aac.channels = cw.chcfg;
        info->aac.rate = cw.rate;
        info->aac.sbr = info->aac.ps = 0;
        return 0;
    }
    int r = check_config(h);
    if (r != 0)
        return r;
    memset(h->work, 0, sizeof *h->work);
    int8_t sbr = 0, ps = 0;
    int bits = 0;
    r = vld(h, in->data, in->len, &bits, &sbr, &ps, false);
    if (r != 0)
        return r;
    // Parametric stereo counts as two channels and SBR doubles the rate. sbr_mode is not
    // consulted, so the answer describes the stream and not the output chosen for it.
    info->aac.channels = ps ? 2 : h->work->nch;
    info->aac.rate = sbr ? 2 * cw.rate : cw.rate;
    info->aac.sbr = sbr;
    info->aac.ps = ps;
    return 0;
}

}  // extern "C"
