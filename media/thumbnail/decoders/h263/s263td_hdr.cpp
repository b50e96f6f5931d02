// Header readers of the H.263 thumbnail decoder: the picture header
// (baseline PTYPE and PLUSPTYPE), the Sorenson Spark header, GOB and
// slice headers.
#include "s263td_int.h"

namespace {

// Rounds up, so a partly covered macroblock counts: 176 gives 11, 180 gives 12.
inline int32_t mb_span(int32_t size) { return (size + 15) / 16; }

// The next n bits (up to 24) without consuming them.
inline uint32_t peek_long(const s263t_bits *b, int n)
{
    // Reading works on a copy of the reader state, so the refill and the shift leave the caller's
    // position alone.
    s263t_bits t = *b;
    return s263t_read_long(&t, n);
}

int32_t skip_extra_info(s263t_bits *b)
{
    // PEI / PSPARE pairs end at a 0 bit; past the end every bit is 0.
    while (s263t_read(b, 1)) s263t_skip(b, 8);
    return 0;
}

// A later header may not change the picture's macroblock dimensions.
bool same_geometry(const s263td_pic_hdr *hdr, int32_t have_size, int32_t w, int32_t h)
{
    // The comparison is in macroblocks, not samples: after 176x144, a 170x140 header still passes
    // because both are 11 by 9. Before the first size is known, any size passes.
    return !have_size || (mb_span(w) == hdr->mb_cols && mb_span(h) == hdr->mb_rows);
}

} // namespace

// Returns 0, or -1 for a header that is damaged or uses a refused mode. Fields are collected in a
// local copy and stored only at the end, so a failure leaves hdr and have_size as they were,
// though the bit reader has moved on.
extern "C" int32_t s263td_vld_head_pic(s263t_bits *b, s263td_pic_hdr *hdr, int32_t *have_size)
{
    // The 22-bit picture start code is skipped without being compared, so the reader must already
    // stand on it. The next 16 bits are the temporal reference and the first 8 bits of PTYPE.
    s263t_skip(b, 22);
    const uint32_t v = s263t_read(b, 16);
    const uint32_t ptype = v & 0xFF;
    if ((ptype >> 6) != 2) return -1; // bits 1-2: '1', '0'
    const uint32_t fmt = ptype & 7;
    // Starting from the previous header lets a PLUSPTYPE picture without an update inherit
    // src_fmt, flags and custom_clock.
    s263td_pic_hdr n = *hdr;
    n.temporal_ref = uint8_t(v >> 8);

    if (fmt >= 1 && fmt <= 3) {
        const int32_t w = s263t_tbl_sfmt_w[fmt], h = s263t_tbl_sfmt_h[fmt];
        if (!same_geometry(hdr, *have_size, w, h)) return -1;
        // The last 5 of the 13 PTYPE bits. Arithmetic coding and PB-frames are refused here,
        // before anything depends on them.
        const uint32_t bits5 = s263t_read(b, 5);
        const uint32_t inter = bits5 >> 4 & 1, umv = bits5 >> 3 & 1, sac = bits5 >> 2 & 1, ap = bits5 >> 1 & 1;
        const uint32_t pb = bits5 & 1;
        if (sac || pb) return -1;
        // The word is rebuilt, not merged, so no flag of an earlier picture survives. 0x05 is
        // MV_OUTSIDE and UMV; 0x19 is MV_OUTSIDE, MV4 and OBMC.
        n.flags = (umv ? 0x05u : 0u) | (ap ? 0x19u : 0u);
        n.rounding = 0;
        // In the baseline header PQUANT comes before CPM; in the PLUSPTYPE branch below it comes
        // after CPM and the optional fields.
        n.pquant = uint8_t(s263t_read(b, 5));
        if (n.pquant == 0) return -1;
        if (s263t_read(b, 1)) return -1; // CPM
        n.extended = 0;
        n.pic_type = uint8_t(inter);
        n.src_fmt = uint8_t(fmt);
        n.custom_clock = 0;
        n.width = uint16_t(w);
        n.height = uint16_t(h);
    } else if (fmt == 7) {
        const uint32_t ufep = s263t_read(b, 3);
        if (ufep > 1) return -1;
        if (ufep == 1) {
            const uint32_t opp = s263t_read_long(b, 18);
            const uint32_t ofmt = opp >> 15;
            if (ofmt == 0 || ofmt == 7) return -1;
            const bool pcf = opp >> 14 & 1, umv = opp >> 13 & 1, sac = opp >> 12 & 1, ap = opp >> 11 & 1;
            const bool aic = opp >> 10 & 1, df = opp >> 9 & 1, ss = opp >> 8 & 1, rps = opp >> 7 & 1;
            const bool isd = opp >> 6 & 1, aiv = opp >> 5 & 1, mq = opp >> 4 & 1;
            if (sac || rps || isd || aiv) return -1;
            // The 18-bit optional part must end in the fixed bits 1000.
            if ((opp & 15) != 8) return -1;
            uint32_t f = 0;
            if (umv) f |= 0x07;
            if (ap) f |= 0x18;
            if (aic) f |= 0x20;
            // Deblocking brings in four-vector macroblocks, so MV4 (0x08) is added unless advanced
            // prediction has already set it through 0x18.
            if (df) f |= ap ? 0x40 : 0x48;
            if (umv || ap || df) f |= 0x01;
            if (ss) f |= 0x80;
            if (mq) f |= 0x100;
            n.flags = f;
            n.src_fmt = uint8_t(ofmt);
            n.custom_clock = pcf;
        } else if (!*have_size) {
            return -1; // nothing to inherit
        }
        const uint32_t mpp = s263t_read(b, 9);
        const uint32_t type = mpp >> 6;
        if (type > 1) return -1;
        if (mpp >> 5 & 1) return -1; // RPR
        if (mpp >> 4 & 1) return -1; // RRU
        n.rounding = uint8_t(mpp >> 3 & 1);
        if ((mpp & 3) != 1) return -1;
        if (s263t_read(b, 1)) return -1; // CPM
        int32_t w, h;
        // src_fmt may be inherited, so a custom format can arrive here without its size fields.
        // Only ufep tells whether CPFMT is in the stream.
        if (n.src_fmt == 6) {
            if (ufep == 1) {
                const uint32_t cpfmt = s263t_read_long(b, 23);
                const uint32_t par = cpfmt >> 19, pwi = cpfmt >> 10 & 511, phi = cpfmt & 511;
                if (!(cpfmt >> 9 & 1)) return -1;
                if (phi == 0) return -1; // a picture of no lines
                // Width is coded as units of four minus one, height as plain units of four: pwi 43
                // and phi 36 give 176x144. The largest values give 2048x2044, or 128 by 128
                // macroblocks, which fits the 8-bit fields.
                w = int32_t(pwi + 1) * 4;
                h = int32_t(phi) * 4;
                // Aspect code 15 announces two more bytes. They are not kept, but must be read to
                // leave the reader at the next field.
                if (par == 15) {
                    const uint32_t ew = s263t_read(b, 8), eh = s263t_read(b, 8);
                    if (!ew || !eh) return -1;
                }
            } else {
                // Without an update the picture keeps the previous size.
                w = hdr->width;
                h = hdr->height;
            }
        } else {
            w = s263t_tbl_sfmt_w[n.src_fmt];
            h = s263t_tbl_sfmt_h[n.src_fmt];
        }
        if (w <= 0 || h <= 0) return -1;
        if (!same_geometry(hdr, *have_size, w, h)) return -1;
        // The 8-bit clock code is sent only with an update, while the 2 extra temporal reference
        // bits follow in each picture that uses a custom clock, inherited or not.
        if (n.custom_clock) {
            if (ufep == 1) s263t_skip(b, 8);
            s263t_skip(b, 2);
        }
        if (ufep == 1) {
            // The short circuit matters: '1' takes one bit and '01' takes two, so the reader ends
            // right behind the code that was sent.
            if ((n.flags & S263_F_UMV) && !s263t_read(b, 1) && !s263t_read(b, 1)) return -1; // UUI '1' or '01'
            if ((n.flags & S263_F_SS) && s263t_read(b, 2) != 0) return -1;                   // SSS
        }
        n.pquant = uint8_t(s263t_read(b, 5));
        if (n.pquant == 0) return -1;
        n.extended = 1;
        n.pic_type = uint8_t(type);
        n.width = uint16_t(w);
        n.height = uint16_t(h);
    } else {
        return -1; // 4CIF, 16CIF, forbidden, reserved
    }
    n.mb_cols = uint8_t(mb_span(n.width));
    n.mb_rows = uint8_t(mb_span(n.height));
    skip_extra_info(b);
    *hdr = n;
    *have_size = 1;
    return 0;
}

// Unlike the baseline reader, this one accepts a new size on a later picture, so a caller must
// compare dimensions itself. As there, hdr and have_size change only on success. An unusable size
// returns STHMBC_ERR_DATA, other errors -1.
extern "C" int32_t s263td_vld_head_pic_sorrenson(s263t_bits *b, s263td_pic_hdr *hdr, int32_t *have_size)
{
    if (s263t_read_long(b, 17) != 1) return -1;
    if (s263t_read(b, 5) > 1) return -1;
    s263td_pic_hdr n = *hdr;
    n.temporal_ref = uint8_t(s263t_read(b, 8));
    int32_t w, h;
    switch (s263t_read(b, 3)) {
    case 0:
        w = int32_t(s263t_read(b, 8));
        h = int32_t(s263t_read(b, 8));
        break;
    case 1:
        w = int32_t(s263t_read(b, 16));
        h = int32_t(s263t_read(b, 16));
        break;
    case 2: w = 352, h = 288; break;
    case 3: w = 176, h = 144; break;
    case 4: w = 128, h = 96; break;
    case 5: w = 320, h = 240; break;
    case 6: w = 160, h = 120; break;
    default: return STHMBC_ERR_DATA;
    }
    if (w == 0 || h == 0) return STHMBC_ERR_DATA;
    // The geometry fields hold 8 bits: a larger picture would not fit the
    // frame buffer that the fit step is told about.
    if (mb_span(w) > 255 || mb_span(h) > 255) return STHMBC_ERR_DATA;
    n.pic_type = uint8_t(s263t_read(b, 2));
    s263t_skip(b, 1); // deblocking flag: the filter always runs
    n.pquant = uint8_t(s263t_read(b, 5));
    if (n.pquant == 0) return -1;
    n.extended = 0;
    // 0x41 is MV_OUTSIDE and DF.
    n.flags = 0x41;
    n.src_fmt = 0;
    n.rounding = 0;
    n.custom_clock = 0;
    n.width = uint16_t(w);
    n.height = uint16_t(h);
    n.mb_cols = uint8_t(mb_span(w));
    n.mb_rows = uint8_t(mb_span(h));
    skip_extra_info(b);
    *hdr = n;
    *have_size = 1;
    return 0;
}

// Returns 1 after reading a GOB header, 0 when none starts here, with the reader unmoved, and -1
// for a bad one.
extern "C" int32_t s263td_vld_head_gob(s263t_bits *b, s263td_gob_hdr *gob)
{
    if (peek_long(b, 17) == 1) {
        s263t_skip(b, 17);
    } else {
        // The start code may be preceded by stuffing up to the byte boundary. Aligning a copy
        // means that a miss does not consume bits belonging to the next macroblock.
        s263t_bits t = *b;
        s263t_align(&t);
        if (peek_long(&t, 17) != 1) return 0;
        *b = t;
        s263t_skip(b, 17);
    }
    const uint32_t v = s263t_read(b, 12);
    const uint32_t gn = v >> 7;
    // Group number 0 belongs to the picture start code, so it cannot open a GOB. The number is
    // checked but not handed on.
    if (gn < 1 || gn > 17) return -1;
    gob->gfid = int32_t(v >> 5 & 3);
    gob->gquant = int32_t(v & 31);
    if (gob->gquant == 0) return -1;
    return 1;
}

// Reads a slice header and returns 0 or -1. The first slice follows the picture header directly,
// without a start code, and carries no quantiser of its own. For later slices the reader must
// stand on the 17-bit start code, which is skipped unchecked.
extern "C" int32_t s263td_vld_head_slice(s263t_bits *b, const s263td_pic_hdr *hdr, int32_t first,
                                         s263td_slice_hdr *slice)
{
    if (!first) s263t_skip(b, 17);
    if (!s263t_read(b, 1)) return -1; // SEPB1
    const int32_t count = int32_t(hdr->mb_cols) * hdr->mb_rows;
    if (count < 1 || count > 9216) return -1;
    // The address width grows with the picture: 99 macroblocks (176x144) take 7 bits, 396
    // (352x288) take 9.
    const int bits = count <= 48 ? 6 : count <= 99 ? 7 : count <= 396 ? 9 : count <= 1584 ? 11 : count <= 6336 ? 13 : 14;
    const int32_t mba = int32_t(s263t_read(b, bits));
    // The mask keeps the index inside the eight table entries.
    if (mba > s263t_tbl_max_mba[hdr->src_fmt & 7]) return -1;
    slice->mba = mba;
    if (first) {
        if (!s263t_read(b, 1)) return -1; // SEPB2
        slice->gfid = 0;
        slice->squant = hdr->pquant;
        return 0;
    }
    // Large pictures carry SEPB2 after the address here too.
    if (count > 1583 && !s263t_read(b, 1)) return -1;
    // Five bits of SQUANT, a marker bit that must be 1, then two bits of GFID.
    const uint32_t v = s263t_read(b, 8);
    slice->squant = int32_t(v >> 3);
    if (!(v >> 2 & 1)) return -1;
    slice->gfid = int32_t(v & 3);
    if (slice->squant == 0) return -1;
    return 0;
}
