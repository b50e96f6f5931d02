// FLV bit reader and writer, and the SPS picture size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sflvd_int.h"

namespace {

// last is the final byte itself, not one past it, hence the + 1. With cur on the last byte and bit
// at 3, 5 bits are left.
int64_t bits_left(const sflvd_bs *bs)
{
    if (bs->cur > bs->last) return 0;
    return int64_t(bs->last - bs->cur + 1) * 8 - bs->bit;
}

} // namespace

extern "C" {

void sflvd_bs_init(sflvd_bs *bs, uint8_t *buffer, int32_t size, int32_t writer)
{
    std::memset(bs, 0, sizeof *bs);
    bs->cur = bs->origin = bs->start = buffer;
    bs->last = buffer + size - 1;
    bs->size = size;
    // sflvd_bs_write1 only sets one bits, so the first byte has to start as zero.
    if (writer && size > 0) buffer[0] = 0;
}

// Clamped to the end, where cur becomes last + 1 and bit 0. With bit 5, a skip of 6 gives pos 11:
// one byte on and bit 3.
void sflvd_bs_skip(sflvd_bs *bs, int32_t n)
{
    if (n <= 0) return;
    const int64_t left = bits_left(bs);
    const int64_t pos = int64_t(bs->bit) + (n > left ? left : n);
    bs->cur += pos >> 3;
    bs->bit = int32_t(pos & 7);
}

// Returns the next n bits without moving, or -1 when fewer are left; the 64-bit result keeps a
// full 32-bit value apart from -1. With bit 6 and n 5, two bytes are loaded, shifted right by 16 -
// 6 - 5 = 5 and masked to 5 bits. An unaligned 32-bit read needs 5 bytes, hence the 64-bit v.
int64_t sflvd_bs_peek(sflvd_bs *bs, int32_t n)
{
    if (n < 1 || n > 32 || n > bits_left(bs)) return -1;
    uint64_t v = 0;
    const uint8_t *p = bs->cur;
    const int need = (bs->bit + n + 7) / 8;
    for (int i = 0; i < need; ++i) v = v << 8 | p[i];
    v >>= need * 8 - bs->bit - n;
    return int64_t(v & ((uint64_t(1) << n) - 1));
}

int64_t sflvd_bs_read(sflvd_bs *bs, int32_t n)
{
    const int64_t v = sflvd_bs_peek(bs, n);
    if (v >= 0) sflvd_bs_skip(bs, n);
    return v;
}

int32_t sflvd_bs_read1(sflvd_bs *bs) { return int32_t(sflvd_bs_read(bs, 1)); }
void sflvd_bs_read1_skip(sflvd_bs *bs) { sflvd_bs_skip(bs, 1); }

// Near the end n is cut to the bits that are left, and *n_out reports how many the value really
// holds.
int64_t sflvd_bs_peek_max(sflvd_bs *bs, int32_t n, int32_t *n_out)
{
    const int64_t left = bits_left(bs);
    if (left <= 0) return -1;
    if (n > left) n = int32_t(left);
    if (n_out) *n_out = n;
    return sflvd_bs_peek(bs, n);
}

// Counts leading zeros by fours, then one by one. The test for 0 is needed because neither loop
// would end on it.
int32_t sflvd_bs_clz_in_code(uint32_t v)
{
    if (v == 0) return 32;
    int32_t n = 0;
    while (!(v & 0xF0000000u)) {
        n += 4;
        v <<= 4;
    }
    while (!(v & 0x80000000u)) {
        ++n;
        v <<= 1;
    }
    return n;
}

int32_t sflvd_bs_peek_clz(sflvd_bs *bs)
{
    int32_t n = 0;
    const int64_t v = sflvd_bs_peek_max(bs, 32, &n);
    if (v < 0) return 32;
    // The peeked bits are moved to the top of the word so that the count starts at the first of
    // them. With 5 zero bits left the count is 32 and is cut to 5.
    const int32_t z = sflvd_bs_clz_in_code(uint32_t(v) << (32 - n));
    return z > n ? n : z;
}

// Exp-Golomb code: as many bits follow the first one bit as there were zeros before it. 00101 has
// 2 zeros and the rest 01, giving 4 - 1 + 1 = 4. A failed read does not restore the position.
int64_t sflvd_bs_read_ue(sflvd_bs *bs)
{
    int32_t zeros = 0;
    for (;;) {
        const int32_t b = sflvd_bs_read1(bs);
        if (b < 0) return -1;
        if (b == 1) break;
        if (++zeros > 31) return -1;
    }
    if (zeros == 0) return 0;
    const int64_t rest = sflvd_bs_read(bs, zeros);
    if (rest < 0) return -1;
    return (int64_t(1) << zeros) - 1 + rest;
}

// Maps the codes 1, 2, 3, 4 to 1, -1, 2, -2. A failure returns 0, which is also a valid value, so
// *ok is needed to tell them apart.
int64_t sflvd_bs_read_se(sflvd_bs *bs, int32_t *ok)
{
    const int64_t k = sflvd_bs_read_ue(bs);
    if (ok) *ok = k >= 0;
    if (k < 0) return 0;
    return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

int64_t sflvd_bs_read_te(sflvd_bs *bs, int32_t range)
{
    if (range <= 0) return 0;
    // With only two possible values the code is a single inverted bit.
    if (range == 1) {
        const int32_t b = sflvd_bs_read1(bs);
        return b < 0 ? -1 : !b;
    }
    return sflvd_bs_read_ue(bs);
}

int32_t sflvd_bs_is_more_rbsp_data(sflvd_bs *bs)
{
    if (bs->cur > bs->last) return 0;
    if (bs->cur < bs->last) return 1;
    // Shifting out the bits already read leaves 0x80 when only the stop bit and its zero padding
    // remain.
    const uint8_t rest = uint8_t(*bs->cur << bs->bit);
    return rest != 0x80;
}

// Moves cur and origin behind the next 00 00 01 and adds the bytes passed to consumed. In 00 00 00
// 01 67 that is 4, with cur on 67. Without a start code nothing changes.
int32_t sflvd_bs_annexb_to_ebsp(sflvd_bs *bs)
{
    for (uint8_t *p = bs->cur; p + 2 <= bs->last; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            bs->consumed += int32_t(p + 3 - bs->cur);
            bs->cur = bs->origin = p + 3;
            bs->bit = 0;
            return 0;
        }
    return -1;
}

// Drops the 03 that follows two zero bytes, so 00 00 03 01 becomes 00 00 01. It works in place
// from origin, as w cannot overtake p, and shortens last; run it before any bits are read.
void sflvd_bs_ebsp_to_rbsp(sflvd_bs *bs)
{
    uint8_t *w = bs->origin;
    int zeros = 0;
    for (uint8_t *p = bs->origin; p <= bs->last; ++p) {
        if (zeros >= 2 && *p == 3) {
            zeros = 0;
            ++bs->consumed;
            continue;
        }
        zeros = *p == 0 ? zeros + 1 : 0;
        *w++ = *p;
    }
    bs->last = w - 1;
}

int32_t sflvd_bs_read_rbsp_trailing_bits(sflvd_bs *bs)
{
    if (sflvd_bs_read1(bs) != 1) return -1;
    while (bs->bit != 0)
        if (sflvd_bs_read1(bs) != 0) return -1;
    return 0;
}

int32_t sflvd_bs_write1(sflvd_bs *bs, int32_t bit)
{
    if (bs->cur > bs->last) return 0;
    if (bit) *bs->cur |= uint8_t(0x80 >> bs->bit);
    if (++bs->bit == 8) {
        bs->bit = 0;
        ++bs->cur;
        ++bs->written;
        // Each new byte is cleared as it is entered, because writing only sets one bits.
        if (bs->cur <= bs->last) *bs->cur = 0;
    }
    return 1;
}

int32_t sflvd_bs_write(sflvd_bs *bs, uint32_t value, int32_t n)
{
    for (int32_t i = n - 1; i >= 0; --i) sflvd_bs_write1(bs, int32_t((value >> i) & 1));
    return n;
}

int32_t sflvd_bs_bytes_written(const sflvd_bs *bs) { return bs->written; }

// Bits written, the partial byte included.
int32_t sflvd_bs_bits_written(const sflvd_bs *bs) { return bs->written * 8 + bs->bit; }

int32_t sflvd_sps_size(const uint8_t *nal, int32_t size, int32_t *width, int32_t *height)
{
    if (size < 4 || nal[0] != 0x67) return -1;
    // The unescaping below rewrites its buffer, so it works on a copy, taken without the NAL
    // header byte.
    std::vector<uint8_t> rbsp(nal + 1, nal + size);
    sflvd_bs bs;
    sflvd_bs_init(&bs, rbsp.data(), int32_t(rbsp.size()), 0);
    sflvd_bs_ebsp_to_rbsp(&bs);
    bool bad = false;
    // The three readers record a failure in bad and return 0, so fields can be read in sequence
    // and bad is tested once before the size is used.
    auto ue = [&]() -> int64_t {
        const int64_t v = sflvd_bs_read_ue(&bs);
        if (v < 0) bad = true;
        return v < 0 ? 0 : v;
    };
    auto se = [&]() -> int64_t {
        int32_t ok = 1;
        const int64_t v = sflvd_bs_read_se(&bs, &ok);
        if (!ok) bad = true;
        return v;
    };
    auto u = [&](int n) -> int64_t {
        const int64_t v = sflvd_bs_read(&bs, n);
        if (v < 0) bad = true;
        return v < 0 ? 0 : v;
    };
    const int64_t profile = u(8);
    u(16);
    ue();
    int64_t chroma = 1;
    // the profiles that carry chroma_format_idc (ITU-T H.264 7.3.2.1.1)
    static const int kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144};
    bool high = false;
    for (int p : kHigh) high = high || profile == p;
    if (high) {
        chroma = ue();
        // chroma later indexes the crop tables of 4 entries.
        if (chroma > 3) return -1;
        if (chroma == 3) u(1);
        ue();
        ue();
        u(1);
        if (u(1)) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !bad; ++i) {
                if (!u(1)) continue;
                const int n = i < 6 ? 16 : 64;
                int64_t last = 8, next = 8;
                for (int j = 0; j < n && !bad; ++j) {
                    // Once next is 0 the rest of the list repeats last and no more bits are read
                    // for it.
                    if (next != 0) next = (last + se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    ue();
    const int64_t poc = ue();
    if (poc == 0) {
        ue();
    } else if (poc == 1) {
        u(1);
        se();
        se();
        const int64_t n = ue();
        if (n > 255) return -1;
        for (int64_t i = 0; i < n && !bad; ++i) se();
    }
    ue();
    u(1);
    const int64_t wmbs = ue() + 1, hmaps = ue() + 1;
    const int64_t frame_mbs_only = u(1);
    if (!frame_mbs_only) u(1);
    u(1);
    int64_t crop[4] = {0, 0, 0, 0};
    if (u(1))
        for (int64_t &c : crop) c = ue();
    if (bad) return -1;
    static const int kCropX[4] = {1, 2, 2, 1}, kCropY[4] = {1, 2, 1, 1};
    // Crop offsets count in chroma units, and in frame pairs of lines when fields are allowed. For
    // 4:2:0 frames with hmaps 68 the height is 1088; a bottom crop of 4 takes off 2 * 4 and leaves
    // 1080.
    const int64_t cx = kCropX[chroma], cy = kCropY[chroma] * (2 - frame_mbs_only);
    const int64_t w = wmbs * 16 - cx * (crop[0] + crop[1]);
    const int64_t h = (2 - frame_mbs_only) * hmaps * 16 - cy * (crop[2] + crop[3]);
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536) return -1;
    *width = int32_t(w);
    *height = int32_t(h);
    return 0;
}

} // extern "C"
