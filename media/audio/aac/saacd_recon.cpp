// Reconstruction and PCM output of the AAC decoder.
#include <string.h>

#include "saacd_internal.h"

namespace saacd {

namespace {

// Rounds to nearest with halves away from zero, by working on the magnitude: x = -3, p = 1 gives
// -((1 + 3) >> 1) = -2, mirroring 3 to 2. The 64-bit sum keeps x + c from overflowing. A negative
// p shifts left, in unsigned arithmetic.
inline int32_t round_shift(int32_t x, int p)
{
    if (p <= 0)
        return p == 0 ? x : int32_t(uint32_t(x) << -p);
    const int64_t c = int64_t(1) << (p - 1);
    return x >= 0 ? int32_t((int64_t(x) + c) >> p) : int32_t(-((c - int64_t(x)) >> p));
}

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline void put24(uint8_t *p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

inline int32_t get24(const uint8_t *p)
{
    // The bytes are placed in the top 24 bits so that the arithmetic shift back by 8 extends the
    // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// Converts len samples in place; the result is packed at the start of buf.
void convert(int len, int32_t *buf, int bits, int P)
{
    // P is the right shift that yields 16-bit scale, so 8-bit output drops eight more bits and
    // 24-bit output keeps eight more: P = 10 means shifts of 10, 18 and 2.
    if (bits == 16) {
        output_to_pcm16(len, buf, reinterpret_cast<int16_t *>(buf), P);
    } else if (bits == 8) {
        auto *o = reinterpret_cast<int8_t *>(buf);
        for (int i = 0; i < len; i++)
            o[i] = int8_t(clamp(round_shift(buf[i], P + 8), -128, 127));
    } else {
        auto *o = reinterpret_cast<uint8_t *>(buf);
        // Must run upwards: sample i is written to bytes 3i to 3i + 2, which never reach the input
        // words after buf[i].
        for (int i = 0; i < len; i++) {
            const int32_t v = clamp(round_shift(buf[i], P - 8), -(1 << 23), (1 << 23) - 1);
            put24(o + 3 * i, v);
        }
    }
}

int32_t sample(const void *b, int bits, int i)
{
    if (bits == 16)
        return static_cast<const int16_t *>(b)[i];
    if (bits == 8)
        return static_cast<const int8_t *>(b)[i];
    return get24(static_cast<const uint8_t *>(b) + 3 * i);
}

// Narrows without clamping, so v must already fit the output width.
void set_sample(void *b, int bits, int i, int32_t v)
{
    if (bits == 16)
        static_cast<int16_t *>(b)[i] = int16_t(v);
    else if (bits == 8)
        static_cast<int8_t *>(b)[i] = int8_t(v);
    else
        put24(static_cast<uint8_t *>(b) + 3 * i, v);
}

// The source planes are packed at the output width already, and out needs room for n * len samples
// without overlapping them.
void interleave(int len, int bits, const void *const *src, int n, void *out)
{
    if (bits == 16 && n == 2) {
        auto *o = static_cast<int16_t *>(out);
        const auto *s0 = static_cast<const int16_t *>(src[0]), *s1 = static_cast<const int16_t *>(src[1]);
        for (int i = 0; i < len; i++) {
            o[2 * i] = s0[i];
            o[2 * i + 1] = s1[i];
        }
        return;
    }
    if (bits == 16) {
        auto *o = static_cast<int16_t *>(out);
        for (int c = 0; c < n; c++) {
            const auto *s = static_cast<const int16_t *>(src[c]);
            for (int i = 0; i < len; i++)
                o[i * n + c] = s[i];
        }
        return;
    }
    // Samples move as raw bytes, so the 8-bit and packed 24-bit formats need no sign handling
    // here.
    const int bps = bits / 8;
    auto *o = static_cast<uint8_t *>(out);
    for (int i = 0; i < len; i++)
        for (int c = 0; c < n; c++, o += bps)
            memcpy(o, static_cast<const uint8_t *>(src[c]) + bps * i, size_t(bps));
}

}  // namespace

void output_to_pcm16(int len, const int32_t *in, int16_t *out, int P)
{
    // The fast path needs both P - 1 and P to be valid 32-bit shift counts, hence 1 to 31 only.
    if (P <= 0 || P > 31) {
        for (int i = 0; i < len; i++)
            out[i] = int16_t(clamp(round_shift(in[i], P), -32768, 32767));
        return;
    }
    // round_shift without branches (the magnitude rounded, the sign put
    // back), eight samples read before their results are written: out may
    // be in.
    const uint32_t c = uint32_t(1) << (P - 1);
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        int32_t t[8];
        for (int j = 0; j < 8; j++) {
            // sg is 0 or -1, and (x ^ sg) - sg is the magnitude. Unsigned arithmetic holds even
            // 2^31 + c, and with P at least 1 the shifted result fits int32_t again. For x = -3, P
            // = 1: magnitude 3, (3 + 1) >> 1 = 2, sign restored to -2.
            const int32_t x = in[i + j], sg = x >> 31;
            const int32_t r = (int32_t(((uint32_t(x ^ sg) - uint32_t(sg)) + c) >> P) ^ sg) - sg;
            t[j] = r < -32768 ? -32768 : r > 32767 ? 32767 : r;
        }
        for (int j = 0; j < 8; j++)
            out[i + j] = int16_t(t[j]);
    }
    for (; i < len; i++)
        out[i] = int16_t(clamp(round_shift(in[i], P), -32768, 32767));
}

// Expects planes C, L, R, Ls, Rs at multiples of stride, and leaves the left result in plane 0 and
// the right in plane 1. With nsur 0 the surround planes are not read.
void dnmix_lo_ro(int len, int stride, int32_t *buf, int nsur)
{
    const int64_t g = 190037749;  // -3 dB, Q28
    int32_t *c = buf, *l = buf + stride, *r = buf + 2 * stride;
    const int32_t *ls = buf + 3 * stride, *rs = buf + 4 * stride;
    for (int i = 0; i < len; i++) {
        const int64_t sl = nsur ? ls[i] : 0, sr = nsur ? rs[i] : 0;
        const int32_t lo = int32_t(uint32_t(l[i]) + uint32_t(int32_t((g * c[i] + g * sl) >> 28)));
        const int32_t ro = int32_t(uint32_t(r[i]) + uint32_t(int32_t((g * c[i] + g * sr) >> 28)));
        // Stored only after both sums are formed, since each of them reads the centre sample that
        // this overwrites.
        c[i] = lo;
        l[i] = ro;
    }
}

void dnmix_lo_ro(int len, int stride, int32_t *buf) { dnmix_lo_ro(len, stride, buf, 1); }

// Mixes at full precision, converts to the output width, adapts between mono and stereo, then
// copies out. The conversion overwrites w->buf, so a frame can't be passed through twice, even
// after an error return from the copy stage. *nch is updated to the delivered channel count.
int recon(int len, int rate, saacd_ctx *h, acodec_pcm *pcm, int *nch)
{
    saacd_work *w = h->work;
    const acodec_cdsc_aacd &cw = h->cdsc.aacd;
    int bits;
    switch (cw.format) {
    case 0:
    case 2: bits = 16; break;
    case 1: bits = 8; break;
    case 3: bits = 24; break;
    default: return ACODEC_ERR_UNSUPPORTED;
    }
    if (cw.chmode < 0 || cw.chmode > 2)
        return ACODEC_ERR_UNSUPPORTED;
    const int decoded = w->nch;
    // Mono output also passes through here: five channels become two, and the chmode 1 step below
    // averages those. The stride must equal the row length of w->buf.
    if (cw.chmode != 0 && *nch > 2) {
        // the decoded order of the standard configurations: C, L, R, Ls, Rs
        dnmix_lo_ro(len, 2048, &w->buf[0][0], decoded >= 5);
        *nch = 2;
    }
    // buffers of both output positions exist even when one was not decoded
    const int nconv = decoded > 2 ? decoded : 2;
    for (int c = 0; c < nconv && c < kMaxCh; c++) {
        // With one decoded channel, plane 1 becomes silence instead of keeping stale samples.
        if (c >= decoded)
            memset(w->buf[c], 0, size_t(len) * sizeof(int32_t));
        convert(len, w->buf[c], bits, w->out_shift);
    }
    pcm->bits = bits;
    void *b0 = w->buf[0], *b1 = w->buf[1];
    // Works on converted samples, so the sum of two fits easily in 32 bits and the mean stays in
    // range for set_sample. Halves round up: 3 and 4 give 4, -3 and -4 give -3.
    if (cw.chmode == 1 && *nch == 2) {
        for (int i = 0; i < len; i++)
            set_sample(b0, bits, i, (sample(b0, bits, i) + sample(b1, bits, i) + 1) >> 1);
        *nch = 1;
    } else if (cw.chmode == 2 && *nch == 1) {
        memcpy(b1, b0, size_t(len) * size_t(bits / 8));
        *nch = 2;
    }
    pcm->channels = *nch;
    pcm->rate = rate;
    pcm->interleaved = cw.interleave ? 1 : 0;
    const int bps = bits / 8;
    if (!cw.interleave) {
        // Slot 3 is skipped: codes 3, 4 and 5 go to slots 4, 5 and 6.
        static const int kSlot[6] = {0, 1, 2, 4, 5, 6};
        for (int c = 0; c < *nch; c++) {
            // Here the map gives the destination of plane c, whereas the interleaved path below
            // uses it to choose the source plane for position c. An error at a later channel
            // leaves the earlier slots already filled.
            const int code = h->chmap[c];
            if (code > 5)
                return ACODEC_ERR_NOT_INITED;
            const int slot = kSlot[code];
            if (!pcm->buf[slot])
                return ACODEC_ERR_INPUT;
            pcm->samples[slot] = len;
            pcm->bytes[slot] = len * bps;
            memcpy(pcm->buf[slot], w->buf[c], size_t(len) * size_t(bps));
        }
        return 0;
    }
    if (!pcm->buf[0])
        return ACODEC_ERR_INPUT;
    const void *src[6];
    int n = *nch;
    if (n == 1 || n == 2) {
        for (int c = 0; c < n; c++) {
            if (h->chmap[c] > 5)
                return ACODEC_ERR_NOT_INITED;
            src[c] = w->buf[h->chmap[c]];
        }
    } else {
        // L, R, C, LFE, Ls, Rs (the driver's order of the map positions)
        for (int c = 0; c < 6; c++)
            if (h->out6[c] > 5)
                return ACODEC_ERR_NOT_INITED;
        for (int c = 0; c < 6; c++)
            src[c] = w->buf[h->out6[c]];
        // Any count other than one or two is delivered as six channels, so the count stored in pcm
        // earlier has to be replaced.
        n = 6;
        *nch = 6;
        pcm->channels = 6;
    }
    interleave(len, bits, src, n, pcm->buf[0]);
    // Counts samples over all channels, unlike the per-slot len of the planar path: stereo 16-bit
    // with len 1024 gives 2048 samples and 4096 bytes.
    pcm->samples[0] = n * len;
    pcm->bytes[0] = n * len * bps;
    return 0;
}

}  // namespace saacd
