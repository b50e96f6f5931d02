// FLAC metadata, frame header and subframe decoding.
#include "flac_bits.h"
#include "flac_internal.h"

#include <array>
#include <cstring>
#include <utility>

namespace flacdec {

namespace {

constexpr std::array<uint8_t, 256> make_crc8()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        unsigned c = static_cast<unsigned>(i);
        for (int b = 0; b < 8; b++)
            c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
    }
    return t;
}

// Slice-by-8 tables of the CRC-16 (polynomial 0x8005, MSB first): entry k
// is the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; i++) {
        unsigned c = static_cast<unsigned>(i) << 8;
        for (int b = 0; b < 8; b++)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[0][static_cast<size_t>(i)] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            unsigned prev = t[static_cast<size_t>(k - 1)][static_cast<size_t>(i)];
            t[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr auto kCrc8 = make_crc8();
constexpr auto kCrc16 = make_crc16();

constexpr uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                 22050, 24000, 32000,  44100,  48000, 96000};
// Code 7 is 32 bits in the current FLAC format (RFC 9639); 3 is reserved.
constexpr uint32_t kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};

}  // namespace

uint8_t crc8(const uint8_t *p, int n)
{
    unsigned c = 0;
    for (int i = 0; i < n; i++)
        c = kCrc8[c ^ p[i]];
    return static_cast<uint8_t>(c);
}

uint16_t crc16(const uint8_t *p, int n)
{
    unsigned c = 0;
    while (n >= 8) {
        unsigned a = (c >> 8) ^ p[0];
        unsigned b = (c & 0xFF) ^ p[1];
        c = kCrc16[7][a] ^ kCrc16[6][b] ^ kCrc16[5][p[2]] ^ kCrc16[4][p[3]] ^
            kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^ kCrc16[1][p[6]] ^ kCrc16[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = ((c << 8) ^ kCrc16[0][((c >> 8) ^ *p++) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(c);
}

bool is_metadata(const uint8_t *d, int size)
{
    return size >= 42 && std::memcmp(d, "fLaC", 4) == 0 && (d[4] == 0 || d[4] == 0x80) &&
           d[5] == 0 && d[6] == 0 && d[7] == 0x22;
}

int parse_metadata(const uint8_t *d, int size, StreamInfo *si, int *consumed)
{
    int pos = 4;
    bool got = false;
    StreamInfo s{};
    while (size - pos >= 4) {
        int type = d[pos] & 0x7F;
        bool last = (d[pos] & 0x80) != 0;
        int len = (d[pos + 1] << 16) | (d[pos + 2] << 8) | d[pos + 3];
        pos += 4;
        if (type == 127)
            return kErrBad;
        // A block reaching past the buffer is cut short.
        if (len > size - pos)
            return kErrShort;
        if (type == 0) {
            if (len < 34)
                return kErrShort;
            const uint8_t *b = d + pos;
            s.min_block = static_cast<uint32_t>((b[0] << 8) | b[1]);
            s.max_block = static_cast<uint32_t>((b[2] << 8) | b[3]);
            s.min_frame = static_cast<uint32_t>((b[4] << 16) | (b[5] << 8) | b[6]);
            s.max_frame = static_cast<uint32_t>((b[7] << 16) | (b[8] << 8) | b[9]);
            s.rate = (static_cast<uint32_t>(b[10]) << 12) | (static_cast<uint32_t>(b[11]) << 4) |
                     (b[12] >> 4);
            s.channels = ((b[12] >> 1) & 7) + 1u;
            s.bps = ((static_cast<uint32_t>(b[12] & 1) << 4) | (b[13] >> 4)) + 1u;
            if (s.rate < 1 || s.rate > 655350)
                return kErrBad;
            s.have = 1;
            s.fixed = (s.min_block == s.max_block && s.min_block != 0) ? 1 : 0;
            got = true;
        }
        pos += len;
        if (last)
            break;
    }
    if (!got)
        return kErrBad;
    *si = s;
    *consumed = pos;
    return kOk;
}

static inline bool sync_ok(const uint8_t *q)
{
    return q[0] == 0xFF && (q[1] & 0xFE) == 0xF8 && (q[2] >> 4) != 0 && (q[2] & 15) != 15 &&
           (q[3] >> 4) <= 10 && ((q[3] >> 1) & 7) != 3 && (q[3] & 1) == 0;
}

int find_sync(const uint8_t *d, int size)
{
    for (int i = 0; i + 6 <= size; i++) {
        if (d[i] != 0xFF) {
            const void *f = std::memchr(d + i, 0xFF, static_cast<size_t>(size - i));
            if (!f)
                return -1;
            i = static_cast<int>(static_cast<const uint8_t *>(f) - d);
            if (i + 6 > size)
                return -1;
        }
        if (sync_ok(d + i))
            return i;
    }
    return -1;
}

int parse_frame_header(const uint8_t *d, int size, const StreamInfo *si, FrameHeader *fh,
                       int *hdr_len)
{
    if (size < 6)
        return kErrShort;
    FrameHeader h{};
    h.variable = d[1] & 1;
    if (h.variable && si->have && si->fixed)
        return kErrBad;
    int bs_code = d[2] >> 4;
    int sr_code = d[2] & 15;
    int ch_code = d[3] >> 4;
    int bits_code = (d[3] >> 1) & 7;
    int pos = 4;

    // Coded number, UTF-8 style.
    int max_bytes = (h.variable || !si->have || !si->fixed) ? 7 : 6;
    uint8_t lead = d[pos++];
    int extra;
    uint64_t num;
    if (lead < 0x80) {
        extra = 0;
        num = lead;
    } else if (lead < 0xC0 || lead == 0xFF) {
        return kErrBad;
    } else if (lead < 0xE0) {
        extra = 1;
        num = lead & 0x1F;
    } else if (lead < 0xF0) {
        extra = 2;
        num = lead & 0x0F;
    } else if (lead < 0xF8) {
        extra = 3;
        num = lead & 0x07;
    } else if (lead < 0xFC) {
        extra = 4;
        num = lead & 0x03;
    } else if (lead < 0xFE) {
        extra = 5;
        num = lead & 0x01;
    } else {
        extra = 6;
        num = 0;
    }
    if (extra + 1 > max_bytes)
        return kErrBad;
    if (size - pos < extra)
        return kErrShort;
    for (int i = 0; i < extra; i++) {
        uint8_t c = d[pos++];
        if ((c & 0xC0) != 0x80)
            return kErrBad;
        num = (num << 6) | (c & 0x3F);
    }
    if (h.variable || !si->have || !si->fixed) {
        h.sample_no = static_cast<int64_t>(num);
        h.frame_no = static_cast<uint32_t>(num);
    } else {
        h.frame_no = static_cast<uint32_t>(num);
        h.sample_no = 0;
    }

    // Block size.
    if (bs_code == 1) {
        h.block = 192;
    } else if (bs_code <= 5) {
        h.block = 576u << (bs_code - 2);
    } else if (bs_code == 6) {
        if (size - pos < 1)
            return kErrShort;
        h.block = d[pos++] + 1u;
    } else if (bs_code == 7) {
        if (size - pos < 2)
            return kErrShort;
        h.block = static_cast<uint32_t>((d[pos] << 8) | d[pos + 1]) + 1u;
        pos += 2;
    } else {
        h.block = 256u << (bs_code - 8);
    }
    if (h.block > static_cast<uint32_t>(kMaxBlock))
        return kErrBad;

    // Sample rate.
    if (sr_code == 0) {
        if (!si->have)
            return kErrBad;
        h.rate = si->rate;
    } else if (sr_code <= 11) {
        h.rate = kRates[sr_code];
    } else if (sr_code == 12) {
        if (size - pos < 1)
            return kErrShort;
        h.rate = d[pos++] * 1000u;
    } else {
        if (size - pos < 2)
            return kErrShort;
        h.rate = static_cast<uint32_t>((d[pos] << 8) | d[pos + 1]);
        if (sr_code == 14)
            h.rate *= 10;
        pos += 2;
    }

    if (ch_code < 8) {
        h.channels = static_cast<uint32_t>(ch_code) + 1;
        h.assign = 0;
    } else {
        h.channels = 2;
        h.assign = static_cast<uint32_t>(ch_code);
    }

    if (bits_code == 0) {
        if (!si->have)
            return kErrBad;
        h.bps = si->bps;
    } else {
        h.bps = kBits[bits_code];
    }

    if (size - pos < 1)
        return kErrShort;
    if (crc8(d, pos) != d[pos])
        return kErrCrc;
    pos++;
    *fh = h;
    *hdr_len = pos;
    return kOk;
}

// ---- sample reconstruction ----

void restore_fixed(int32_t *x, int n, int order)
{
    // Unsigned arithmetic: valid streams never wrap, broken ones must not
    // be undefined.
    auto *u = reinterpret_cast<uint32_t *>(x);
    switch (order) {
    case 1:
        for (int i = 1; i < n; i++)
            u[i] += u[i - 1];
        break;
    case 2:
        for (int i = 2; i < n; i++)
            u[i] += 2 * u[i - 1] - u[i - 2];
        break;
    case 3:
        for (int i = 3; i < n; i++)
            u[i] += 3 * (u[i - 1] - u[i - 2]) + u[i - 3];
        break;
    case 4:
        for (int i = 4; i < n; i++)
            u[i] += 4 * (u[i - 1] + u[i - 3]) - 6 * u[i - 2] - u[i - 4];
        break;
    default:
        break;
    }
}

void restore_lpc_ref(int32_t *x, int n, const int32_t *coef, int order, int shift)
{
    for (int i = order; i < n; i++) {
        int64_t sum = 0;
        for (int j = 0; j < order; j++)
            sum += static_cast<int64_t>(coef[j]) * x[i - 1 - j];
        x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) +
                                    static_cast<uint32_t>(sum >> shift));
    }
}

namespace {

// 32-bit accumulation, used when the widths guarantee it cannot overflow
// for valid data; unsigned so that broken data wraps instead. The history
// is kept in a register window: vector loads of samples just stored stall
// on store forwarding (this file is built without auto-vectorisation).
template <int Order>
void lpc_narrow(int32_t *x, int n, const int32_t *coef, int shift)
{
    uint32_t c[Order], w[Order];
    for (int j = 0; j < Order; j++) {
        c[j] = static_cast<uint32_t>(coef[j]);
        w[j] = static_cast<uint32_t>(x[Order - 1 - j]);
    }
    auto *u = reinterpret_cast<uint32_t *>(x);
    for (int i = Order; i < n; i++) {
        // Older terms first: only the last product waits for the newest
        // sample.
        uint32_t sum = 0;
#pragma GCC unroll 32
        for (int j = Order - 1; j > 0; j--)
            sum += c[j] * w[j];
        sum += c[0] * w[0];
        const uint32_t v = u[i] + static_cast<uint32_t>(static_cast<int32_t>(sum) >> shift);
        u[i] = v;
#pragma GCC unroll 32
        for (int j = Order - 1; j > 0; j--)
            w[j] = w[j - 1];
        w[0] = v;
    }
}

template <int Order>
void lpc_wide(int32_t *x, int n, const int32_t *coef, int shift)
{
    int64_t c[Order];
    for (int j = 0; j < Order; j++)
        c[j] = coef[j];
    for (int i = Order; i < n; i++) {
        int64_t s0 = 0, s1 = 0;
        int j = 0;
        for (; j + 1 < Order; j += 2) {
            s0 += c[j] * x[i - 1 - j];
            s1 += c[j + 1] * x[i - 2 - j];
        }
        if (j < Order)
            s0 += c[j] * x[i - 1 - j];
        x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) +
                                    static_cast<uint32_t>((s0 + s1) >> shift));
    }
}

using LpcFn = void (*)(int32_t *, int, const int32_t *, int);

template <int... I>
constexpr std::array<LpcFn, sizeof...(I)> narrow_table(std::integer_sequence<int, I...>)
{
    return {{&lpc_narrow<I + 1>...}};
}
template <int... I>
constexpr std::array<LpcFn, sizeof...(I)> wide_table(std::integer_sequence<int, I...>)
{
    return {{&lpc_wide<I + 1>...}};
}

constexpr auto kNarrow = narrow_table(std::make_integer_sequence<int, 32>{});
constexpr auto kWide = wide_table(std::make_integer_sequence<int, 32>{});

}  // namespace

void restore_lpc(int32_t *x, int n, const int32_t *coef, int order, int shift, bool narrow)
{
    if (order < 1 || order > 32)
        return;
    (narrow ? kNarrow : kWide)[static_cast<size_t>(order - 1)](x, n, coef, shift);
}

// ---- subframes ----

namespace {

int ceil_log2(int v)
{
    int k = 0;
    while ((1 << k) < v)
        k++;
    return k;
}

// One partition of Rice codes with parameter k into dst[0..cnt-1].
template <bool K0>
int rice_run(BitReader &br, int32_t *dst, int cnt, int k)
{
    uint64_t c = br.cache;
    int b = br.bits;
    for (int i = 0; i < cnt; i++) {
        if (b < 32) {
            br.cache = c;
            br.bits = b;
            br.refill();
            c = br.cache;
            b = br.bits;
        }
        uint32_t v;
        // c | 1: an empty cache gives 63 and takes the slow path below.
        const int z = __builtin_clzll(c | 1);
        if (z + 1 + k <= b) {
            const uint64_t t = (c << z) << 1;
            if (K0) {
                v = static_cast<uint32_t>(z);
                c = t;
            } else {
                v = (static_cast<uint32_t>(z) << k) | static_cast<uint32_t>(t >> (64 - k));
                c = t << k;
            }
            b -= z + 1 + k;
        } else {
            br.cache = c;
            br.bits = b;
            uint32_t q;
            if (!br.unary(q))
                return kErrShort;
            v = K0 ? q : (q << k) | br.read(k);
            c = br.cache;
            b = br.bits;
        }
        dst[i] = static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
    }
    br.cache = c;
    br.bits = b;
    return kOk;
}

// Rice-coded residual of one subframe into x[order..block-1].
int read_residual(BitReader &br, int32_t *x, int block, int order)
{
    uint32_t method = br.read(2);
    if (method > 1)
        return kErrBad;
    int pbits = method == 0 ? 4 : 5;
    uint32_t escape = method == 0 ? 15u : 31u;
    int porder = static_cast<int>(br.read(4));
    int plen = block >> porder;
    if ((plen << porder) != block || plen < order)
        return kErrBad;
    int parts = 1 << porder;
    int32_t *dst = x + order;
    for (int part = 0; part < parts; part++) {
        int cnt = part == 0 ? plen - order : plen;
        uint32_t k = br.read(pbits);
        if (k == escape) {
            int w = static_cast<int>(br.read(5));
            if (w == 0) {
                std::memset(dst, 0, sizeof(int32_t) * static_cast<size_t>(cnt));
            } else {
                for (int i = 0; i < cnt; i++)
                    dst[i] = br.read_signed(w);
            }
        } else {
            int r = k == 0 ? rice_run<true>(br, dst, cnt, 0)
                           : rice_run<false>(br, dst, cnt, static_cast<int>(k));
            if (r != kOk)
                return r;
        }
        if (br.overrun())
            return kErrShort;
        dst += cnt;
    }
    return kOk;
}

int read_subframe(BitReader &br, FrameHeader &fh, int width, int32_t *x)
{
    int block = static_cast<int>(fh.block);
    uint32_t hdr = br.read(8);
    if (hdr & 0x80)
        return kErrBad;
    uint32_t type = (hdr >> 1) & 63;
    int wasted = 0;
    if (hdr & 1) {
        uint32_t q;
        if (!br.unary(q))
            return kErrBad;
        if (q >= 32)
            return kErrBad;
        wasted = static_cast<int>(q) + 1;
    }
    int w = width - wasted;
    fh.sf_type = type;
    fh.sf_wasted = static_cast<uint32_t>(wasted);
    fh.sf_bps = static_cast<uint32_t>(w > 0 ? w : 0);
    if (w < 1)
        return kErrBad;

    if (type == 0) {
        int32_t v = br.read_signed(w);
        for (int i = 0; i < block; i++)
            x[i] = v;
    } else if (type == 1) {
        for (int i = 0; i < block; i++)
            x[i] = br.read_signed(w);
    } else if (type >= 8 && type <= 12) {
        int order = static_cast<int>(type) - 8;
        if (order > 4)
            return kErrBad;
        if (order > block)
            return kErrBad;
        for (int i = 0; i < order; i++)
            x[i] = br.read_signed(w);
        int r = read_residual(br, x, block, order);
        if (r != kOk)
            return r;
        restore_fixed(x, block, order);
    } else if (type >= 32) {
        int order = static_cast<int>(type) - 31;
        if (order > block)
            return kErrBad;
        for (int i = 0; i < order; i++)
            x[i] = br.read_signed(w);
        uint32_t pc = br.read(4);
        if (pc == 15)
            return kErrBad;
        int prec = static_cast<int>(pc) + 1;
        int shift = br.read_signed(5);
        if (shift < 0)
            return kErrBad;
        int32_t coef[32];
        for (int i = 0; i < order; i++)
            coef[i] = br.read_signed(prec);
        int r = read_residual(br, x, block, order);
        if (r != kOk)
            return r;
        bool narrow = w + prec + ceil_log2(order) <= 32;
        restore_lpc(x, block, coef, order, shift, narrow);
    } else {
        return kErrBad;
    }
    if (br.overrun())
        return kErrShort;
    if (wasted) {
        auto *u = reinterpret_cast<uint32_t *>(x);
        for (int i = 0; i < block; i++)
            u[i] <<= wasted;
    }
    return kOk;
}

// A 33-bit side channel (32-bit stereo decorrelation), decoded as int64
// into the channel buffer, which then holds 2 x block int32 slots. The
// residual goes to the upper half of the int32 view first and is widened
// in ascending order, which never overwrites a residual not yet read.
int read_side33(BitReader &br, FrameHeader &fh, int32_t *buf)
{
    const int block = static_cast<int>(fh.block);
    auto *x = reinterpret_cast<int64_t *>(buf);
    auto read33 = [&](int w) -> int64_t {
        if (w <= 32)
            return br.read_signed(w);
        const int64_t hi = br.read_signed(w - 32);
        return static_cast<int64_t>(static_cast<uint64_t>(hi) << 32) | br.read(32);
    };
    uint32_t hdr = br.read(8);
    if (hdr & 0x80)
        return kErrBad;
    uint32_t type = (hdr >> 1) & 63;
    int wasted = 0;
    if (hdr & 1) {
        uint32_t q;
        if (!br.unary(q) || q >= 32)
            return kErrBad;
        wasted = static_cast<int>(q) + 1;
    }
    const int w = 33 - wasted;
    fh.sf_type = type;
    fh.sf_wasted = static_cast<uint32_t>(wasted);
    fh.sf_bps = static_cast<uint32_t>(w);
    if (type == 0) {
        const int64_t v = read33(w);
        for (int i = 0; i < block; i++)
            x[i] = v;
    } else if (type == 1) {
        for (int i = 0; i < block; i++)
            x[i] = read33(w);
    } else if ((type >= 8 && type <= 12) || type >= 32) {
        const bool fixed = type < 32;
        const int order = fixed ? static_cast<int>(type) - 8 : static_cast<int>(type) - 31;
        if (order > 4 && fixed)
            return kErrBad;
        if (order > block)
            return kErrBad;
        for (int i = 0; i < order; i++)
            x[i] = read33(w);
        int32_t coef[32];
        int shift = 0;
        if (!fixed) {
            uint32_t pc = br.read(4);
            if (pc == 15)
                return kErrBad;
            shift = br.read_signed(5);
            if (shift < 0)
                return kErrBad;
            for (int i = 0; i < order; i++)
                coef[i] = br.read_signed(static_cast<int>(pc) + 1);
        }
        // Residual into int32 slots block + order .. 2 x block - 1.
        int r = read_residual(br, buf + block, block, order);
        if (r != kOk)
            return r;
        const int32_t *res = buf + block;
        for (int i = order; i < block; i++) {
            int64_t pred = 0;
            if (fixed) {
                switch (order) {
                case 1: pred = x[i - 1]; break;
                case 2: pred = 2 * x[i - 1] - x[i - 2]; break;
                case 3: pred = 3 * (x[i - 1] - x[i - 2]) + x[i - 3]; break;
                case 4: pred = 4 * (x[i - 1] + x[i - 3]) - 6 * x[i - 2] - x[i - 4]; break;
                default: break;
                }
            } else {
                for (int j = 0; j < order; j++)
                    pred += static_cast<int64_t>(coef[j]) * x[i - 1 - j];
                pred >>= shift;
            }
            // Wrapped to 34 bits: valid samples are unchanged, broken data
            // cannot overflow the products of later samples.
            const uint64_t v = static_cast<uint64_t>(pred) +
                               static_cast<uint64_t>(static_cast<int64_t>(res[i]));
            x[i] = static_cast<int64_t>(v << 30) >> 30;
        }
    } else {
        return kErrBad;
    }
    if (br.overrun())
        return kErrShort;
    if (wasted)
        for (int i = 0; i < block; i++)
            x[i] = static_cast<int64_t>(static_cast<uint64_t>(x[i]) << wasted);
    return kOk;
}

}  // namespace

int decode_subframes(const uint8_t *data, int size, int hdr_len, FrameHeader *fh,
                     int32_t *const *ch, int *frame_len)
{
    // Side channels carry one bit more: 33 bits for 32-bit stereo, decoded
    // wide (the caller gave that buffer room for block int64 values).
    int nch = static_cast<int>(fh->channels);
    int bps = static_cast<int>(fh->bps);
    int side = -1;
    if (fh->assign == 8 || fh->assign == 10)
        side = 1;
    else if (fh->assign == 9)
        side = 0;
    if (bps < 1 || bps > 32)
        return kErrUnsupported;
    const bool wide = side >= 0 && bps == 32;

    BitReader br;
    br.init(data + hdr_len, size - hdr_len);
    for (int c = 0; c < nch; c++) {
        int width = bps + (c == side ? 1 : 0);
        int r = (wide && c == side) ? read_side33(br, *fh, ch[c])
                                    : read_subframe(br, *fh, width, ch[c]);
        if (r != kOk)
            return r;
    }
    br.align();
    int64_t body = br.consumed_bits() / 8;
    int64_t total = hdr_len + body + 2;
    if (br.overrun() || total > size)
        return kErrShort;
    int len = static_cast<int>(total);
    uint16_t want = static_cast<uint16_t>((data[len - 2] << 8) | data[len - 1]);
    if (crc16(data, len - 2) != want)
        return kErrCrc;

    int n = static_cast<int>(fh->block);
    if (wide) {
        // In place, ascending: int32 slot i is written after int64 i is read.
        auto *a = reinterpret_cast<uint32_t *>(ch[0]);
        auto *b = reinterpret_cast<uint32_t *>(ch[1]);
        const int64_t *sd = reinterpret_cast<const int64_t *>(ch[side]);
        for (int i = 0; i < n; i++) {
            const uint64_t sv = static_cast<uint64_t>(sd[i]);
            if (fh->assign == 8) {
                b[i] = a[i] - static_cast<uint32_t>(sv);
            } else if (fh->assign == 9) {
                a[i] = static_cast<uint32_t>(sv) + b[i];
            } else {
                const int64_t mid = static_cast<int32_t>(a[i]);
                const uint64_t r = static_cast<uint64_t>(mid) -
                                   static_cast<uint64_t>(static_cast<int64_t>(sv) >> 1);
                a[i] = static_cast<uint32_t>(r + sv);
                b[i] = static_cast<uint32_t>(r);
            }
        }
    } else if (fh->assign >= 8) {
        auto *a = reinterpret_cast<uint32_t *>(ch[0]);
        auto *b = reinterpret_cast<uint32_t *>(ch[1]);
        if (fh->assign == 8) {
            for (int i = 0; i < n; i++)
                b[i] = a[i] - b[i];
        } else if (fh->assign == 9) {
            for (int i = 0; i < n; i++)
                a[i] += b[i];
        } else {
            for (int i = 0; i < n; i++) {
                int32_t s = static_cast<int32_t>(b[i]);
                uint32_t r = a[i] - static_cast<uint32_t>(s >> 1);
                a[i] = r + b[i];
                b[i] = r;
            }
        }
    }
    *frame_len = len;
    return kOk;
}

}  // namespace flacdec
