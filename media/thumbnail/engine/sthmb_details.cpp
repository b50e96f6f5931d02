// Codec detail flags of H.264 and MPEG-4 Visual configurations, and the
// VC-1 simple/main sequence layer.
#include <cstring>

#include <mediathumb/sthmb.h>
#include <vornscmn/scmn.h>

namespace {

int32_t h264_profile_bit(int profile)
{
    switch (profile) {
    case 66: return 0x100;
    case 77: return 0x200;
    case 88: return 0x400;
    case 100: return 0x800;
    case 110: return 0x1000;
    case 122: return 0x2000;
    case 144: return 0x4000;
    default: return 0;
    }
}

int32_t h264_details(const uint8_t *p, int32_t len)
{
    int32_t sps = -1;
    for (int32_t i = 0; len - i > 4; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 7) {
            sps = i;
            break;
        }
    }
    if (sps < 0) return 0;
    const int32_t pos = sps + 4;
    if (len - pos < 3) return 0;
    int32_t flags = p[pos + 2] | h264_profile_bit(p[pos]);
    if (len - pos > 7) {
        for (int32_t j = pos; j <= len - 8; ++j) {
            if (p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1 && p[j + 3] == 6 && p[j + 4] == 0x2D) {
                flags |= (p[j + 5] == 0x07 && p[j + 6] == 0x81) ? 0x800000 : 0x1000000;
                break;
            }
        }
    }
    return flags;
}

// Bit reader that remembers running out of bits.
struct Bits {
    scmn_bsr r;
    bool failed = false;
    Bits(const uint8_t *p, int32_t n) { scmn_bsr_init(&r, p, n, nullptr); }
    uint32_t get(int n)
    {
        if (failed) return 0;
        const int v = scmn_bsr_read(&r, n);
        if (v == -1 && n < 32) {
            failed = true;
            return 0;
        }
        return uint32_t(v);
    }
    void skip(int n)
    {
        while (n > 0 && !failed) {
            const int k = n > 24 ? 24 : n;
            get(k);
            n -= k;
        }
    }
};

int bits_for(uint32_t resolution)
{
    int n = 1;
    while (n < 16 && (1u << n) < resolution) ++n;
    return n;
}

void mpeg4_vol(const uint8_t *p, int32_t n, int32_t &flags, int &version)
{
    Bits b(p, n);
    b.skip(1); // random_accessible_vol
    const uint32_t type = b.get(8);
    if (flags & 0x8000) {
        if (type == 1) flags = (flags & ~0x8000) | 0x10;
        else if (type == 17) flags = (flags & ~0x8000) | 0x20;
    }
    if (b.get(1)) { // is_object_layer_identifier
        version = int(b.get(4));
        b.skip(3);
    }
    if (b.get(4) == 15) b.skip(16); // aspect_ratio_info, extended
    if (b.get(1)) {                 // vol_control_parameters
        b.skip(2);                  // chroma_format
        if (b.get(1)) flags |= 0x20000;
        if (b.get(1)) b.skip(79);   // vbv_parameters
    }
    const uint32_t shape = b.get(2);
    b.skip(1);
    const uint32_t resolution = b.get(16);
    b.skip(1);
    if (b.get(1)) b.skip(bits_for(resolution)); // fixed_vop_time_increment
    if (b.failed || shape == 2) return;
    if (shape == 0) b.skip(1 + 13 + 1 + 13 + 1);
    if (b.get(1)) flags |= 0x40000;        // interlaced
    if (b.get(1) == 0) flags |= 0x80000;   // obmc_disable
    if (b.get(version == 1 ? 1 : 2) == 2) flags |= 0x400000;
    b.skip(1);                             // not_8_bit
    if (b.failed) return;
    if (b.get(1)) { // quant_type
        flags |= 0x100000;
        for (int m = 0; m < 2 && !b.failed; ++m) {
            if (!b.get(1)) continue;
            for (int k = 0; k < 64 && !b.failed; ++k)
                if (b.get(8) == 0) break;
        }
    }
    if (b.failed) return;
    if (version >= 2 && b.get(1)) flags |= 0x200000;
}

int32_t mpeg4_details(const uint8_t *p, int32_t len)
{
    int32_t flags = 0x8000;
    int version = 1;
    if (len <= 4) return flags;
    for (int32_t i = 0; len - i > 4; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] & 0xFC) == 0x80 && (p[i + 3] & 3) == 2)
            return flags | 0x10000;
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        const uint8_t code = p[i + 3];
        if (code == 0xB0) {
            const uint8_t pl = p[i + 4];
            if ((pl >= 0xF0 && pl <= 0xF5) || pl == 0xF7) flags = (flags & ~0x8000) | 0x20 | (pl & 7);
            else if (pl >= 0x01 && pl <= 0x08) flags = (flags & ~0x8000) | 0x10 | (pl & 7);
            else flags |= 0x8000;
        } else if (code == 0xB5) {
            const uint8_t v = p[i + 4];
            version = (v & 0x80) ? (v >> 3) & 0xF : 1;
        } else if (code >= 0x20 && code <= 0x2F) {
            mpeg4_vol(p + i + 4, len - i - 4, flags, version);
        } else if (code == 0xB6) {
            break;
        }
        i += 3;
    }
    return flags;
}

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

extern "C" int32_t sthmb_get_details(int32_t mt, const uint8_t *config, int32_t length)
{
    if (!config || length <= 0) return mt == SCMN_MT_MPEG4V ? 0x8000 : 0;
    if (mt == SCMN_MT_H264) return h264_details(config, length);
    if (mt == SCMN_MT_MPEG4V) return mpeg4_details(config, length);
    return 0;
}

extern "C" int32_t sthmb_vc1_enc_slm(const uint8_t *config, int32_t length, uint8_t out[36], int32_t width,
                                     int32_t height)
{
    if (!config || !out || length < 4) return -1;
    static const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xC5, 0x04, 0x00, 0x00, 0x00};
    std::memcpy(out, head, 8);
    std::memcpy(out + 8, config, 4);
    put_le32(out + 12, uint32_t(height));
    put_le32(out + 16, uint32_t(width));
    put_le32(out + 20, 0x0C);
    std::memset(out + 24, 0, 12);
    return 0;
}
