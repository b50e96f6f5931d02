// AAC-LC encoder: create, the frame loop, delete; analysis and transform.
#include <string.h>

#include "aac/saacd_internal.h"
#include "aac/saacd_tables.h"
#include "saace_internal.h"

namespace saace {

namespace {

// The position in this table is the sampling frequency index. It also selects from kCeiling,
// kInvRate and the decoder's band tables, so all of them must keep the same order.
const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Highest kbit/s per channel, which is 6144 bits per 1024 samples, or 6 bits a sample, rounded
// down: 44100 * 6 = 264600 gives 264.
const int kCeiling[12] = {576, 529, 384, 288, 264, 192, 144, 132, 96, 72, 66, 48};
// 2^35 / rate, rounded
const int64_t kInvRate[12] = {357914, 389566, 536871, 715828, 779132, 1073742,
                              1431656, 1558265, 2147484, 2863312, 3116530, 4294967};

void *zalloc(int n)
{
    void *p = scmn_malloc_align32(n);
    if (p)
        memset(p, 0, size_t(n));
    return p;
}

}  // namespace

// Takes exact rates only; -1 tells saace_create to refuse the handle.
int sfi_of_rate(int rate)
{
    for (int i = 0; i < 12; i++)
        if (kRates[i] == rate)
            return i;
    return -1;
}

// Second-order high-pass in transposed form, with coefficients scaled by 2^31. B1 is -2 * B0, so a
// constant input dies out. The feedback terms are added, their signs being part of A1 and A2. From
// rest, an input of 1000 gives out = 431 and leaves s1 = -1081 and s2 = 524. The state carries
// over between frames, so calls must follow the signal without gaps.
void hpf(int32_t st[2], const int16_t *x, int16_t *y, int)
{
    const int64_t B0 = 925878259, B1 = -1851756518, A1 = -1089134785, A2 = 466894604;
    int64_t s1 = st[0], s2 = st[1];
    for (int i = 0; i < 1024; i++) {
        const int64_t in = x[i];
        const int64_t out = (2 * B0 * in + s1 * (int64_t(1) << 32)) >> 32;
        s1 = int32_t((2 * B1 * in + 2 * A1 * out + s2 * (int64_t(1) << 32)) >> 32);
        s2 = int32_t((2 * B0 * in + 2 * A2 * out) >> 32);
        y[i] = int16_t(uint16_t(uint32_t(out)));
    }
    st[0] = int32_t(s1);
    st[1] = int32_t(s2);
}

// Looks for a sudden rise in the peaks of the filtered signal on four time scales. Level L splits
// the frame into 2 << L blocks, from two of 512 samples to sixteen of 64. Returns 2 for an attack,
// else 0, the same codes as the window sequences.
int transient_detect(state *s, const int16_t *x, int ch)
{
    int16_t y[1024];
    hpf(s->hpf[ch], x, y, ch);
    int16_t (*t)[17] = s->peaks[ch];
    for (int L = 0; L < 4; L++) {
        // Slot 0 keeps the last block of the previous frame, so that an attack right at the frame
        // start has something to be compared with. It must be read before the loop clears the row.
        t[L][0] = t[L][2 << L];
        for (int j = 1; j < 17; j++)
            t[L][j] = 0;
    }
    for (int j = 0; j < 16; j++) {
        int m = 0;
        for (int i = 0; i < 64; i++) {
            int v = y[64 * j + i];
            v = v < 0 ? -v : v;
            m = v > m ? v : m;
        }
        // The magnitude of -32768 is 32768, one more than int16_t can hold.
        t[3][j + 1] = int16_t(m > 32767 ? 32767 : m);
    }
    // Runs from fine to coarse, because each level is built from the one below it: a block's peak
    // is the larger of its two halves.
    for (int L = 2; L >= 0; L--)
        for (int j = 1; j <= (2 << L); j++)
            t[L][j] = t[L + 1][2 * j - 1] > t[L + 1][2 * j] ? t[L + 1][2 * j - 1] : t[L + 1][2 * j];
    // A quiet frame never counts as an attack. The test comes after the peaks are stored, so the
    // next frame still finds its history.
    if ((t[0][1] > t[0][2] ? t[0][1] : t[0][2]) <= 100)
        return 0;
    // Fractions of 2^31: 0.325, 0.2, 0.075 and 0.05. A block triggers when its peak times the
    // fraction exceeds the peak before it. On the finest level after a peak of 100, 2000 does not
    // trigger but 2001 does.
    const int64_t r[4] = {697932186, 429496730, 161061274, 107374182};
    for (int L = 0; L < 4; L++)
        for (int j = 0; j < (2 << L); j++)
            if (2 * r[L] * t[L][j + 1] > int64_t(t[L][j]) * (int64_t(1) << 32))
                return 2;
    return 0;
}

// Chooses window sequences one frame ahead: 0 long, 1 start, 2 eight short, 3 stop. An isolated
// attack gives 0, 1, 2, 3, since a start window has to be coded before the short ones.
void blksw(saace_ctx *h, state *s)
{
    const int nch = h->channels;
    for (int c = 0; c < nch; c++) {
        s->prev[c] = s->ch_ics[c].window_sequence;
        s->ch_ics[c].window_sequence = s->next[c];
        // Samples 1536 to 2559 lie in the middle of the next frame's transform area, within the
        // stretch its short windows will cover.
        s->next[c] = transient_detect(s, h->hist + 3072 * c + 1536, c);
    }
    // Detection yields 0 or 2, so a difference means one channel has an attack; both then switch
    // together.
    if (nch == 2 && s->next[0] != s->next[1])
        s->next[0] = s->next[1] = 2;
    for (int c = 0; c < nch; c++) {
        int32_t &cur = s->ch_ics[c].window_sequence;
        if (s->next[c] == 2) {
            if (cur != 2) {
                // After short windows a start window can't follow, as its long left slope would
                // not match. The frame between two attacks, planned as a stop, therefore becomes
                // short too.
                if (s->prev[c] == 2) {
                    for (int k = 0; k < nch; k++)
                        s->ch_ics[k].window_sequence = 2;
                } else {
                    cur = 1;
                }
            }
        } else if (cur == 2 && s->next[c] == 0) {
            s->next[c] = 3;
        }
    }
    for (int c = 0; c < nch; c++)
        s->ch_ics[c].window_shape = 0;
    // The last channel can speak for both, because their sequences stay equal.
    s->demand = s->ch_ics[nch - 1].window_sequence == 2 ? 1050 : -50;
}

void tf_lpf(int32_t *spec, int window_sequence, int32_t bandwidth_q8, int sfi)
{
    const int n = window_sequence == 2 ? 128 : 1024;
    const int64_t t = (int64_t(bandwidth_q8) * kInvRate[sfi] * 2 + (int64_t(1) << 23)) >> 24;
    int64_t k = (2 * int64_t(n) * t * 4096 + (int64_t(1) << 31)) >> 32;
    // The bandwidth may exceed half the rate; then the whole spectrum is kept.
    if (k > n - 1)
        k = n - 1;
    for (int64_t i = k + 1; i < n; i++)
        spec[i] = 0;
}

void tf(state *s, int ch, const int16_t *area, int32_t *work, int32_t *spec)
{
    ics &c = s->ch_ics[ch];
    if (c.window_sequence != 2) {
        saacd::mdct_fwd(area, work, spec, c.window_sequence, 0, 0);
        tf_lpf(spec, c.window_sequence, s->bandwidth_q8, s->sfi);
        c.num_groups = 1;
        c.group_len[0] = 1;
        for (int g = 1; g < 8; g++)
            c.group_len[g] = 0;
        c.coded_bands = uint8_t(s->nb_long);
        c.max_sfb = s->nb_long;
        c.grouping = 0;
        for (int b = 0; b <= s->nb_long; b++)
            s->offset[b] = s->swb_l[b];
        return;
    }
    // Eight windows of 256 samples, 128 apart, centred in the 2048-sample area: the first starts
    // at 448, the last ends at 1600.
    for (int w = 0; w < 8; w++) {
        saacd::mdct_fwd(area + 448 + 128 * w, work + 128 * w, spec + 128 * w, 2, 0, 0);
        tf_lpf(spec + 128 * w, 2, s->bandwidth_q8, s->sfi);
    }
    c.num_groups = 1;
    c.group_len[0] = 8;
    for (int g = 1; g < 8; g++)
        c.group_len[g] = 0;
    // Seven set bits, one for each window that joins the group of the one before it: a single
    // group of eight.
    c.grouping = 127;
    c.max_sfb = s->nb_short;
    c.coded_bands = uint8_t(s->nb_short);
    int k = 0;
    // Sorts the lines by band, then window, so that a band's lines from all eight windows lie
    // together. With a first band of four lines, window 1 starts at index 4 and the second band at
    // 32, hence the offsets times 8.
    for (int b = 0; b < s->nb_short; b++)
        for (int w = 0; w < 8; w++)
            for (int i = s->swb_s[b]; i < s->swb_s[b + 1]; i++)
                work[k++] = spec[128 * w + i];
    memcpy(spec, work, 1024 * sizeof *spec);
    for (int b = 0; b <= s->nb_short; b++)
        s->offset[b] = 8 * s->swb_s[b];
}

}  // namespace saace

using namespace saace;

extern "C" saace_ctx *saace_create(const acodec_cdsc *cdsc, int *err)
{
    int e = 0;
    saace_ctx *h = static_cast<saace_ctx *>(zalloc(int(sizeof(saace_ctx))));
    if (!h) {
        if (err)
            *err = ACODEC_ERR_NOMEM;
        return nullptr;
    }
    h->s = static_cast<state *>(zalloc(int(sizeof(state))));
    // Buffers are sized for two channels, 3072 history samples each, as the channel count has not
    // been checked yet. Zeroed history means that the first frame transforms silence.
    h->hist = static_cast<int16_t *>(zalloc(6144 * 2));
    h->spec = static_cast<int32_t *>(zalloc(2048 * 4));
    h->quant = static_cast<int32_t *>(zalloc(2048 * 4));
    if (!h->s || !h->hist || !h->spec || !h->quant)
        e = ACODEC_ERR_NOMEM;
    int sfi = -1;
    if (!e) {
        h->self = h;
        h->bitrate = cdsc->aace.bitrate;
        h->rate = cdsc->aace.rate;
        h->channels = cdsc->aace.channels;
        h->s->h = h;
        sfi = sfi_of_rate(h->rate);
        // A rate that leaves no bits for a frame is refused too: the gain
        // search could not meet any budget.
        if (h->bitrate > 320000 || h->channels < 1 || h->channels > 2 || sfi < 0 || h->bitrate < 1000 * h->channels)
            e = ACODEC_ERR_HANDLE;
    }
    if (e) {
        saace_delete(h);
        if (err)
            *err = e;
        return nullptr;
    }
    state *s = h->s;
    const int nch = h->channels;
    s->sfi = sfi;
    s->channels = nch;
    const int ceil = kCeiling[sfi];
    // Above the ceiling the bit budget is computed from the ceiling instead of the requested rate:
    // mono at 48000 is held to 288 kbit/s, or 6144 bits a frame.
    if (h->bitrate / (1000 * nch) > ceil) {
        s->kbps = ceil * nch;
        s->mean_bits = int32_t(int64_t(1024000) * ceil * nch / h->rate);
    } else {
        s->kbps = h->bitrate / 1000;
        s->mean_bits = int32_t(int64_t(h->bitrate) * 1024 / h->rate);
    }
    // Room between the mean frame and 6144 bits per channel; the level starts at the full amount.
    // Stereo at 128000 and 44100 has a mean of 2972, so R = 9316, with marks at 1863 and 4658.
    const int32_t R = 6144 * nch - s->mean_bits;
    s->level = R;
    s->level_lo = R / 5;
    s->level_hi = R / 2;
    // Bit rate per channel in kbit/s. The bandwidth in Hz, stored times 256, is 2667 + 156k, 4000
    // + 125k or 9000 + 86k; k = 64 gives 14504.
    const int32_t k = (h->bitrate / 1000) >> (nch - 1);
    if (k < 32)
        s->bandwidth_q8 = 256 * 2667 + 39936 * k;
    else if (k < 64)
        s->bandwidth_q8 = 256 * 4000 + 32000 * k;
    else
        s->bandwidth_q8 = 256 * 9000 + 22016 * k;
    s->prev_gain = 150;
    s->swb_l = saacd::swb_long[sfi];
    s->swb_s = saacd::swb_short[sfi];
    s->nb_long = saacd::num_swb_long[sfi];
    s->nb_short = saacd::num_swb_short[sfi];
    books();  // build the codeword tables before the first frame
    if (err)
        *err = 0;
    return h;
}

// Codes one frame of 1024 interleaved samples per channel. The new samples serve as lookahead for
// blksw and first enter a transform on the next call.
extern "C" int saace_encode(saace_ctx *h, const acodec_pcm *in, acodec_bs *out, acodec_stat *stat)
{
    state *s = h->s;
    s->h = h;
    scmn_bsw_init(&h->bsw, const_cast<uint8_t *>(out->data), out->len, nullptr);
    const int nch = h->channels;
    const uint8_t *pcm = static_cast<const uint8_t *>(in->buf[0]);
    for (int c = 0; c < nch; c++) {
        int16_t *a = h->hist + 3072 * c;
        memmove(a, a + 1024, 2048 * sizeof *a);
        for (int i = 0; i < 1024; i++) {
            const uint8_t *p = pcm + 2 * (nch * i + c);
            // Puts the sample together from bytes, low one first, so neither host byte order nor
            // buffer alignment matters.
            a[2048 + i] = int16_t(uint16_t(p[0] | (p[1] << 8)));
        }
    }
    blksw(h, s);
    // Channels go through tf and fq in turn: tf uses the quant area as scratch, and s->offset is
    // shared by both channels.
    for (int c = 0; c < nch; c++) {
        tf(s, c, h->hist + 3072 * c, h->quant + 1024 * c, h->spec + 1024 * c);
        fq(s, c, h->spec + 1024 * c, h->quant + 1024 * c);
    }
    vlc_frame(s, h->quant, nch);
    stat->frame_out = 1;
    stat->consumed = int32_t(h->bsw.cur - h->bsw.start);
    stat->frame_no++;
    return 0;
}

extern "C" void saace_delete(saace_ctx *h)
{
    if (!h)
        return;
    // The members go first, since their pointers live in h. saace_create also comes here with a
    // partly built handle, where a failed allocation has left a null.
    scmn_mfree_align32(h->s);
    scmn_mfree_align32(h->hist);
    scmn_mfree_align32(h->spec);
    scmn_mfree_align32(h->quant);
    scmn_mfree_align32(h);
}
