// Walks one AAC raw_data_block (ISO/IEC 14496-3 general audio syntax) to
// measure its length and count its channels. Huffman codewords are only
// decoded to step past them; nothing is dequantised.
#include <cstring>

#include <vornff/saacfd.h>
#include <vornscmn/scmn.h>

#include "saacd_tables.h"

namespace {

constexpr uint32_t kTagAacd = 0x41414344u; // "AACD"

enum { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };
enum { ONLY_LONG = 0, LONG_START = 1, EIGHT_SHORT = 2, LONG_STOP = 3 };
enum { ZERO_HCB = 0, RESERVED_HCB = 12, NOISE_HCB = 13, INTENSITY_HCB2 = 14, INTENSITY_HCB = 15 };

constexpr int kErrNoMem = -2;
constexpr int kErrUnsupported = -3;
constexpr int kErrSyntax = -5;
constexpr int kErrEnd = -9;
constexpr int kErrCodebook = -11;

constexpr int kMaxChannels = 6;
constexpr int kMaxElements = 64;
constexpr int kMaxSfb = 51;
constexpr int kMaxSect = 64;

struct Ics {
    int window_sequence;
    int max_sfb;
    int num_windows;
    int num_groups;
    int group_len[8];
    int sfb_cb[8][kMaxSfb + 1];
    int sect_count[8];
    int sect_cb[8][kMaxSect];
    int sect_start[8][kMaxSect];
    int sect_end[8][kMaxSect];
};

struct Elem {
    int id;
    int tag;
    int ch;
};

struct Work {
    Ics ics[2];
};

} // namespace

struct saacfd_saacd {
    uint32_t tag;
    saacfd_saacd *self;
    scmn_bsr bs;
    int32_t total_bits;
    int32_t overrun;
    int32_t rate;
    int32_t sf_index;
    Elem elems[kMaxElements];
    int32_t elem_count;
    int32_t no_pce;
    int32_t channels;
    int32_t cce_count;
    int32_t prev_id;
    Work *work;
};

namespace {

int consumed(const saacfd_saacd *s)
{
    return 8 * static_cast<int>(s->bs.cur - s->bs.start) - s->bs.bits_left;
}

int remaining(const saacfd_saacd *s)
{
    return s->total_bits - consumed(s);
}

// n bits (0..25); past the end of the input the walk is marked overrun and
// zeros come back.
uint32_t get(saacfd_saacd *s, int n)
{
    if (n == 0)
        return 0;
    if (s->overrun || remaining(s) < n) {
        s->overrun = 1;
        return 0;
    }
    return static_cast<uint32_t>(scmn_bsr_read(&s->bs, n));
}

void skip_bits(saacfd_saacd *s, int64_t n)
{
    if (s->overrun || remaining(s) < n) {
        s->overrun = 1;
        return;
    }
    while (n > 0) {
        const int k = n > 24 ? 24 : static_cast<int>(n);
        scmn_bsr_skip(&s->bs, k);
        n -= k;
    }
}

void byte_align(saacfd_saacd *s)
{
    const int pad = (8 - (consumed(s) & 7)) & 7;
    skip_bits(s, pad);
}

// Decodes one codeword from a 19-bit peek, one bit at a time down the
// tree; -1 when the input does not hold it.
template <int N> int huff(saacfd_saacd *s, const saacd::Tree<N> &t)
{
    if (s->overrun)
        return -1;
    const uint32_t peek = scmn_bsr_peek(&s->bs, 19);
    int n = 0;
    for (int i = 0; i < 19; i++) {
        const int b = static_cast<int>((peek >> (18 - i)) & 1);
        const int next = t.node[n][b];
        if (next < 0) {
            const int len = i + 1;
            if (remaining(s) < len) {
                s->overrun = 1;
                return -1;
            }
            scmn_bsr_skip(&s->bs, len);
            return -next - 1;
        }
        if (next == 0)
            break;
        n = next;
    }
    s->overrun = 1;
    return -1;
}

int sf_index_of(int rate)
{
    static constexpr int lower[11] = {92017, 75132, 55426, 46009, 37566, 27713,
                                      23004, 18783, 13856, 11502, 9391};
    for (int i = 0; i < 11; i++)
        if (rate >= lower[i])
            return i;
    return 11;
}

int ics_info(saacfd_saacd *s, Ics *ics)
{
    get(s, 1); // ics_reserved_bit
    ics->window_sequence = static_cast<int>(get(s, 2));
    get(s, 1); // window_shape
    if (ics->window_sequence == EIGHT_SHORT) {
        ics->max_sfb = static_cast<int>(get(s, 4));
        const uint32_t grouping = get(s, 7);
        ics->num_windows = 8;
        ics->num_groups = 1;
        ics->group_len[0] = 1;
        for (int i = 0; i < 7; i++) {
            if (grouping & (1u << (6 - i))) {
                ics->group_len[ics->num_groups - 1]++;
            } else {
                ics->group_len[ics->num_groups] = 1;
                ics->num_groups++;
            }
        }
        if (ics->max_sfb > saacd::kNumSwbShort[s->sf_index])
            return kErrSyntax;
    } else {
        ics->max_sfb = static_cast<int>(get(s, 6));
        if (get(s, 1)) // predictor_data_present
            return kErrUnsupported;
        ics->num_windows = 1;
        ics->num_groups = 1;
        ics->group_len[0] = 1;
        // The band count of the sampling rate bounds max_sfb, not only 52.
        if (ics->max_sfb > saacd::kNumSwbLong[s->sf_index])
            return kErrSyntax;
    }
    return s->overrun ? kErrEnd : 0;
}

int section_data(saacfd_saacd *s, Ics *ics)
{
    const bool is_short = ics->window_sequence == EIGHT_SHORT;
    const int bits = is_short ? 3 : 5;
    const int esc = is_short ? 7 : 31;
    for (int g = 0; g < ics->num_groups; g++) {
        int k = 0;
        int i = 0;
        while (k < ics->max_sfb) {
            if (i >= kMaxSect)
                return kErrSyntax;
            const int cb = static_cast<int>(get(s, 4));
            int len = 0;
            int incr;
            while ((incr = static_cast<int>(get(s, bits))) == esc && !s->overrun)
                len += esc;
            len += incr;
            if (s->overrun)
                return kErrEnd;
            if (k + len > ics->max_sfb)
                return kErrSyntax;
            ics->sect_cb[g][i] = cb;
            ics->sect_start[g][i] = k;
            ics->sect_end[g][i] = k + len;
            for (int sfb = k; sfb < k + len; sfb++)
                ics->sfb_cb[g][sfb] = cb;
            k += len;
            i++;
        }
        ics->sect_count[g] = i;
    }
    return 0;
}

int scale_factor_data(saacfd_saacd *s, const Ics *ics)
{
    bool noise_first = true;
    for (int g = 0; g < ics->num_groups; g++) {
        for (int sfb = 0; sfb < ics->max_sfb; sfb++) {
            const int cb = ics->sfb_cb[g][sfb];
            if (cb == ZERO_HCB)
                continue;
            if (cb == RESERVED_HCB)
                return kErrCodebook;
            if (cb == NOISE_HCB && noise_first) {
                noise_first = false;
                get(s, 9);
                if (s->overrun)
                    return kErrEnd;
                continue;
            }
            if (huff(s, saacd::kSfTree) < 0)
                return kErrEnd;
        }
    }
    return 0;
}

void pulse_data(saacfd_saacd *s)
{
    const int n = static_cast<int>(get(s, 2)) + 1;
    get(s, 6);
    for (int i = 0; i < n; i++) {
        get(s, 5);
        get(s, 4);
    }
}

void tns_data(saacfd_saacd *s, const Ics *ics)
{
    const bool is_short = ics->window_sequence == EIGHT_SHORT;
    for (int w = 0; w < ics->num_windows && !s->overrun; w++) {
        const int n_filt = static_cast<int>(get(s, is_short ? 1 : 2));
        if (!n_filt)
            continue;
        const int coef_res = static_cast<int>(get(s, 1));
        for (int f = 0; f < n_filt; f++) {
            get(s, is_short ? 4 : 6); // length
            const int order = static_cast<int>(get(s, is_short ? 3 : 5));
            if (!order)
                continue;
            get(s, 1); // direction
            const int compress = static_cast<int>(get(s, 1));
            const int bits = coef_res + 3 - compress;
            skip_bits(s, static_cast<int64_t>(order) * bits);
        }
    }
}

void gain_control_data(saacfd_saacd *s, const Ics *ics)
{
    // windows, location bits of window 0, of the others
    static constexpr int mode[4][3] = {{1, 5, 5}, {2, 4, 2}, {8, 2, 2}, {2, 4, 5}};
    const int *m = mode[ics->window_sequence & 3];
    const int max_band = static_cast<int>(get(s, 2));
    for (int bd = 1; bd <= max_band; bd++) {
        for (int wd = 0; wd < m[0]; wd++) {
            const int adjust = static_cast<int>(get(s, 3));
            for (int ad = 0; ad < adjust; ad++) {
                get(s, 4);
                get(s, wd == 0 ? m[1] : m[2]);
            }
        }
    }
}

template <int N> int spectral_section(saacfd_saacd *s, const saacd::Tree<N> &t, int cb, int lines)
{
    const int dim = cb < 5 ? 4 : 2;
    const bool is_unsigned = !(cb == 1 || cb == 2 || cb == 5 || cb == 6);
    for (int k = 0; k < lines; k += dim) {
        const int idx = huff(s, t);
        if (idx < 0)
            return kErrEnd;
        if (!is_unsigned)
            continue;
        int v[4];
        if (dim == 4) {
            v[0] = idx / 27;
            v[1] = (idx / 9) % 3;
            v[2] = (idx / 3) % 3;
            v[3] = idx % 3;
        } else {
            const int mod = cb == 11 ? 17 : (cb >= 9 ? 13 : 8);
            v[0] = idx / mod;
            v[1] = idx % mod;
        }
        for (int j = 0; j < dim; j++)
            if (v[j])
                get(s, 1); // sign
        if (cb == 11) {
            for (int j = 0; j < 2; j++) {
                if (v[j] != 16)
                    continue;
                int n = 0;
                while (get(s, 1) && !s->overrun)
                    if (++n > 8)
                        return kErrSyntax;
                get(s, n + 4);
            }
        }
        if (s->overrun)
            return kErrEnd;
    }
    return 0;
}

int spectral_data(saacfd_saacd *s, const Ics *ics)
{
    const bool is_short = ics->window_sequence == EIGHT_SHORT;
    const uint16_t *swb = is_short ? saacd::kSwbShort[s->sf_index] : saacd::kSwbLong[s->sf_index];
    for (int g = 0; g < ics->num_groups; g++) {
        for (int i = 0; i < ics->sect_count[g]; i++) {
            const int cb = ics->sect_cb[g][i];
            if (cb == ZERO_HCB || cb > 11)
                continue;
            const int lines =
                (swb[ics->sect_end[g][i]] - swb[ics->sect_start[g][i]]) * ics->group_len[g];
            int r = 0;
            switch (cb) {
            case 1: r = spectral_section(s, saacd::kTree1, cb, lines); break;
            case 2: r = spectral_section(s, saacd::kTree2, cb, lines); break;
            case 3: r = spectral_section(s, saacd::kTree3, cb, lines); break;
            case 4: r = spectral_section(s, saacd::kTree4, cb, lines); break;
            case 5: r = spectral_section(s, saacd::kTree5, cb, lines); break;
            case 6: r = spectral_section(s, saacd::kTree6, cb, lines); break;
            case 7: r = spectral_section(s, saacd::kTree7, cb, lines); break;
            case 8: r = spectral_section(s, saacd::kTree8, cb, lines); break;
            case 9: r = spectral_section(s, saacd::kTree9, cb, lines); break;
            case 10: r = spectral_section(s, saacd::kTree10, cb, lines); break;
            default: r = spectral_section(s, saacd::kTree11, cb, lines); break;
            }
            if (r)
                return r;
        }
    }
    return 0;
}

// individual_channel_stream; ics_info is read here unless shared.
int ics_stream(saacfd_saacd *s, Ics *ics, bool common_window)
{
    get(s, 8); // global_gain
    int r;
    if (!common_window && (r = ics_info(s, ics)) != 0)
        return r;
    if ((r = section_data(s, ics)) != 0)
        return r;
    if ((r = scale_factor_data(s, ics)) != 0)
        return r;
    if (get(s, 1))
        pulse_data(s);
    if (get(s, 1))
        tns_data(s, ics);
    if (get(s, 1))
        gain_control_data(s, ics);
    if (s->overrun)
        return kErrEnd;
    return spectral_data(s, ics);
}

int channel_element(saacfd_saacd *s, int id, int pos)
{
    const int tag = static_cast<int>(get(s, 4));
    if (saacfd_saacd_get_ch_num(!s->no_pce, id, tag, pos, s->channels, s) < 0)
        return kErrSyntax;
    Ics *a = &s->work->ics[0];
    Ics *b = &s->work->ics[1];
    int r;
    if (id != ID_CPE) {
        if ((r = ics_stream(s, a, false)) != 0)
            return r;
        s->channels += 1;
        return 0;
    }
    const bool common = get(s, 1) != 0;
    if (common) {
        if ((r = ics_info(s, a)) != 0)
            return r;
        const int ms = static_cast<int>(get(s, 2));
        if (ms == 3)
            return kErrUnsupported;
        if (ms == 1)
            skip_bits(s, static_cast<int64_t>(a->num_groups) * a->max_sfb);
        *b = *a;
    }
    if ((r = ics_stream(s, a, common)) != 0)
        return r;
    if ((r = ics_stream(s, b, common)) != 0)
        return r;
    s->channels += 2;
    return 0;
}

int coupling_element(saacfd_saacd *s, int pos)
{
    const int tag = static_cast<int>(get(s, 4));
    if (saacfd_saacd_get_ch_num(!s->no_pce, ID_CCE, tag, pos, s->cce_count, s) != 0)
        return kErrSyntax;
    const int ind_sw = static_cast<int>(get(s, 1));
    const int num_coupled = static_cast<int>(get(s, 3));
    int gain_lists = 0;
    for (int c = 0; c <= num_coupled; c++) {
        gain_lists++;
        const int is_cpe = static_cast<int>(get(s, 1));
        get(s, 4);
        if (is_cpe) {
            const int l = static_cast<int>(get(s, 1));
            const int r = static_cast<int>(get(s, 1));
            if (l && r)
                gain_lists++;
        }
    }
    if (gain_lists > 6)
        return kErrSyntax;
    get(s, 1); // cc_domain
    get(s, 1); // gain_element_sign
    get(s, 2); // gain_element_scale
    Ics *ics = &s->work->ics[0];
    int r = ics_stream(s, ics, false);
    if (r)
        return r;
    for (int c = 1; c < gain_lists; c++) {
        const int common = ind_sw ? 1 : static_cast<int>(get(s, 1));
        if (common) {
            if (huff(s, saacd::kSfTree) < 0)
                return kErrEnd;
            continue;
        }
        for (int g = 0; g < ics->num_groups; g++) {
            for (int sfb = 0; sfb < ics->max_sfb; sfb++) {
                const int cb = ics->sfb_cb[g][sfb];
                if (cb == ZERO_HCB)
                    continue;
                if (cb == RESERVED_HCB)
                    return kErrCodebook;
                if (huff(s, saacd::kSfTree) < 0)
                    return kErrEnd;
            }
        }
    }
    s->cce_count++;
    return 0;
}

void data_stream_element(saacfd_saacd *s)
{
    get(s, 4);
    const int align = static_cast<int>(get(s, 1));
    int count = static_cast<int>(get(s, 8));
    if (count == 255)
        count += static_cast<int>(get(s, 8));
    if (align)
        byte_align(s);
    skip_bits(s, 8 * static_cast<int64_t>(count));
}

int add_elem(saacfd_saacd *s, int id, int tag, int *ch, int nch)
{
    if (s->elem_count >= kMaxElements)
        return kErrSyntax;
    s->elems[s->elem_count++] = Elem{id, tag, *ch};
    *ch += nch;
    return 0;
}

int program_config_element(saacfd_saacd *s)
{
    get(s, 4); // element_instance_tag
    get(s, 2); // object_type
    get(s, 4); // sampling_frequency_index
    const int front = static_cast<int>(get(s, 4));
    const int side = static_cast<int>(get(s, 4));
    const int back = static_cast<int>(get(s, 4));
    const int lfe = static_cast<int>(get(s, 2));
    const int assoc = static_cast<int>(get(s, 3));
    const int cc = static_cast<int>(get(s, 4));
    if (get(s, 1))
        get(s, 4);
    if (get(s, 1))
        get(s, 4);
    if (get(s, 1))
        get(s, 3);
    if (cc > 1 || front + side + back + lfe > kMaxChannels)
        return kErrSyntax;
    s->elem_count = 0;
    int ch = 0;
    for (int i = 0; i < front + side + back; i++) {
        const int is_cpe = static_cast<int>(get(s, 1));
        const int tag = static_cast<int>(get(s, 4));
        if (add_elem(s, is_cpe ? ID_CPE : ID_SCE, tag, &ch, is_cpe ? 2 : 1))
            return kErrSyntax;
    }
    for (int i = 0; i < lfe; i++)
        if (add_elem(s, ID_LFE, static_cast<int>(get(s, 4)), &ch, 1))
            return kErrSyntax;
    skip_bits(s, 4 * assoc);
    for (int i = 0; i < cc; i++) {
        get(s, 1);
        int cce_ch = i;
        if (add_elem(s, ID_CCE, static_cast<int>(get(s, 4)), &cce_ch, 1))
            return kErrSyntax;
    }
    byte_align(s);
    const int comment = static_cast<int>(get(s, 8));
    skip_bits(s, 8 * comment);
    s->no_pce = 0;
    return s->overrun ? kErrEnd : 0;
}

int excluded_channels(saacfd_saacd *s)
{
    int n = 0;
    do {
        skip_bits(s, 7);
        n++;
    } while (get(s, 1) && !s->overrun);
    return n;
}

int dynamic_range_info(saacfd_saacd *s)
{
    int n = 1;
    int bands = 1;
    if (get(s, 1)) {
        get(s, 4);
        get(s, 4);
        n++;
    }
    if (get(s, 1))
        n += excluded_channels(s);
    if (get(s, 1)) {
        bands += static_cast<int>(get(s, 4));
        get(s, 4);
        n++;
        for (int i = 0; i < bands; i++) {
            get(s, 8);
            n++;
        }
    }
    if (get(s, 1)) {
        get(s, 8);
        n++;
    }
    for (int i = 0; i < bands; i++) {
        get(s, 8);
        n++;
    }
    return n;
}

int fill_element(saacfd_saacd *s)
{
    int count = static_cast<int>(get(s, 4));
    if (count == 15)
        count += static_cast<int>(get(s, 8)) - 1;
    while (count > 0 && !s->overrun) {
        const int type = static_cast<int>(get(s, 4));
        if (type == 13 || type == 14) {
            if (s->prev_id != ID_SCE && s->prev_id != ID_CPE)
                return kErrSyntax;
            skip_bits(s, 8 * static_cast<int64_t>(count) - 4);
            count = 0;
        } else if (type == 1) {
            get(s, 4);
            skip_bits(s, 8 * static_cast<int64_t>(count - 1));
            count = 0;
        } else if (type == 11) {
            count -= dynamic_range_info(s);
        } else {
            skip_bits(s, 8 * static_cast<int64_t>(count) - 4);
            count = 0;
        }
    }
    return s->overrun ? kErrEnd : 0;
}

} // namespace

extern "C" {

int32_t saacfd_saacd_get_ch_num(int32_t pce_seen, int32_t id, int32_t tag, int32_t pos,
                                int32_t channels, saacfd_saacd *s)
{
    if (!s)
        return kErrSyntax;
    if (!pce_seen) {
        if (pos < 0 || pos >= kMaxElements)
            return kErrSyntax;
        s->elems[pos] = Elem{id, tag, channels};
        if (pos >= s->elem_count)
            s->elem_count = pos + 1;
        return channels;
    }
    for (int i = 0; i < s->elem_count; i++)
        if (s->elems[i].id == id && s->elems[i].tag == tag)
            return s->elems[i].ch;
    return kErrSyntax;
}

int32_t saacfd_saacd_ready(saacfd_saacd *s)
{
    s->work = static_cast<Work *>(scmn_malloc_align32(static_cast<int>(sizeof(Work))));
    if (!s->work)
        return kErrNoMem;
    std::memset(s->work, 0, sizeof(Work));
    return 0;
}

void saacfd_saacd_flush(saacfd_saacd *s)
{
    if (s && s->work) {
        scmn_mfree_align32(s->work);
        s->work = nullptr;
    }
}

int32_t saacfd_saacd_vld(saacfd_saacd *s)
{
    if (!s || s->tag != kTagAacd)
        return kErrSyntax;
    int pos = 0;
    for (;;) {
        if (s->overrun)
            return kErrEnd;
        const int id = static_cast<int>(get(s, 3));
        if (s->overrun)
            return kErrEnd;
        int r = 0;
        switch (id) {
        case ID_SCE:
        case ID_LFE:
            if (s->channels >= kMaxChannels)
                return kErrUnsupported;
            r = channel_element(s, id, pos++);
            break;
        case ID_CPE:
            if (s->channels >= kMaxChannels - 1)
                return kErrUnsupported;
            r = channel_element(s, id, pos++);
            break;
        case ID_CCE:
            r = coupling_element(s, pos++);
            break;
        case ID_DSE:
            data_stream_element(s);
            break;
        case ID_PCE:
            r = program_config_element(s);
            break;
        case ID_FIL:
            r = fill_element(s);
            break;
        default:
            return s->channels > 0 ? 0 : kErrSyntax;
        }
        if (r)
            return r;
        s->prev_id = id;
    }
}

int32_t saacfd_saacd_pre(int32_t sample_rate, const saacfd_saacd_in *in, int32_t *length,
                         int32_t *channels)
{
    if (!in || !in->data || in->size <= 0 || in->size > (1 << 26))
        return kErrEnd;
    auto *s = static_cast<saacfd_saacd *>(scmn_malloc_align32(static_cast<int>(sizeof(saacfd_saacd))));
    if (!s)
        return kErrNoMem;
    std::memset(s, 0, sizeof(*s));
    s->tag = kTagAacd;
    s->self = s;
    s->rate = sample_rate;
    s->sf_index = sf_index_of(sample_rate);
    s->no_pce = 1;
    s->prev_id = -1;
    s->total_bits = 8 * in->size;
    scmn_bsr_init(&s->bs, in->data, in->size, nullptr);
    int r = saacfd_saacd_ready(s);
    if (r == 0) {
        r = saacfd_saacd_vld(s);
        if (r == 0) {
            if (length)
                *length = (consumed(s) + 7) / 8;
            if (channels)
                *channels = s->channels;
        }
    }
    saacfd_saacd_flush(s);
    scmn_mfree_align32(s);
    return r;
}

} // extern "C"
