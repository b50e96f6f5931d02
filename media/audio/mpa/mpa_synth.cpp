// Polyphase synthesis filterbank: 32 subband samples (Q27) in, 32 PCM
// samples (Q31) out per slot, in place in the time-domain area.
#include "mpa_internal.h"
#include "mpa_tables.h"

namespace mpa {

namespace {

constexpr int32_t kInLimit = (1 << 30) - 1; // subband samples beyond +-8.0 are clipped

inline int32_t clip_in(int32_t v)
{
    return v > kInLimit ? kInLimit : (v < -kInLimit ? -kInLimit : v);
}

// X[m] = sum_k S[k] cos(m (2k+1) pi / 64), m = 0..31, folded over k.
void matrixing(const int32_t *area, int32_t x[32])
{
    int32_t a[16], d[16];
    for (int k = 0; k < 16; k++) {
        const int32_t lo = clip_in(area[18 * k]), hi = clip_in(area[18 * (31 - k)]);
        a[k] = lo + hi;
        d[k] = lo - hi;
    }
    for (int m = 0; m < 32; m++) {
        const int32_t *v = (m & 1) ? d : a;
        const int32_t *c = tbl_synth_cos + 16 * m;
        int64_t acc = 0;
        for (int k = 0; k < 16; k++)
            acc += ((int64_t)v[k] * c[k]) >> 31;
        x[m] = sat32(acc);
    }
}

}  // namespace

// The ring keeps X[0..31] of each slot; the standard's 64-value vector is
// V[i] = X[16 + i] with X[32] = 0, X[m] = -X[64 - m] for m = 33..63 and
// X[m] = -X[m - 64] for m = 64..79.
void synth_slot(synth_state *s, int ch, int32_t *area, int slot)
{
    int pos = (s->pos[ch] - 1) & 15;
    s->pos[ch] = pos;
    int32_t(*ring)[32] = s->ring[ch];
    matrixing(area + slot, ring[pos]);

    const int32_t *D = tbl_synth_window;
    int32_t *out = area + slot;
    for (int j = 0; j < 32; j++) {
        int64_t acc = 0;
        for (int i = 0; i < 8; i++) {
            const int32_t *v0 = ring[(pos + 2 * i) & 15];
            const int32_t *v1 = ring[(pos + 2 * i + 1) & 15];
            const int32_t a = j < 16 ? v0[16 + j] : (j == 16 ? 0 : -v0[48 - j]);
            const int32_t b = j <= 16 ? -v1[16 - j] : -v1[j - 16];
            acc += ((int64_t)a * D[64 * i + j]) >> 4;
            acc += ((int64_t)b * D[64 * i + 32 + j]) >> 4;
        }
        out[18 * j] = sat32(acc >> 22);
    }
}

void synth_part(synth_state *s, int ch, int32_t *area, int slots)
{
    for (int i = 0; i < slots; i++)
        synth_slot(s, ch, area, i);
}

}  // namespace mpa
