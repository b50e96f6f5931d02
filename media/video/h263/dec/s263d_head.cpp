// Header readers of the H.263 decoder: the picture header (PTYPE and
// PLUSPTYPE forms), the Sorenson Spark picture header, the GOB header
// and the slice header. Each refuses what the decoder cannot decode: -1
// for a damaged header, a s263d_refusal code for a feature it does not
// take.
#include "s263d_int.h"

// The readers turn header bits into the picture, GOB and slice records that the picture driver
// works from. A picture header first yields a size and option flags, then the quantiser; the
// PLUSPTYPE form may leave out its optional part and keep the format and options already in the
// record, so that record has to persist between pictures. GOB and slice headers add a position and
// usually a new quantiser. Reads past the end give zeros, and the picture and slice readers finish
// with an overrun check.
const uint16_t s263_tbl_sfmt_w[8] = {0, 128, 176, 352, 704, 1408, 0, 0};
// Format 2, for example, is 176 x 144. Format 6 has no entry because its size is sent in the
// header.
const uint16_t s263_tbl_sfmt_h[8] = {0, 96, 144, 288, 576, 1152, 0, 0};

namespace {

// Largest slice macroblock address per source format 1..6.
const uint16_t kMaxMba[7] = {0, 47, 98, 395, 1583, 6335, 9215};

// Translates mode bits into the flags the decoder tests. Unrestricted vectors also select the
// reversible vector code here, unlike in the plain PTYPE form. The loop filter alone gives DF, 4MV
// and MV_OUTSIDE: 0x040 + 0x008 + 0x001 = 0x049.
int opt_from_opptype(int umv, int ap, int aic, int df, int ss, int mq)
{
    int opt = 0;
    if (umv)
        opt |= S263_OPT_UMV_RVLC | S263_OPT_UMV | S263_OPT_MV_OUTSIDE;
    if (ap)
        opt |= S263_OPT_4MV | S263_OPT_AP;
    if (aic)
        opt |= S263_OPT_AIC;
    if (df)
        opt |= S263_OPT_DF | (ap ? 0 : S263_OPT_4MV);
    if (umv || ap || df)
        opt |= S263_OPT_MV_OUTSIDE;
    if (ss)
        opt |= S263_OPT_SS;
    if (mq)
        opt |= S263_OPT_MQ;
    return opt;
}

// The picture size in macroblocks must not change in an H.263 stream: 0,
// -1 for no size, a refusal for a change.
int set_size(s263d_pic_hdr *ph, int width, int height)
{
    // Partial macroblocks round up, so a width of 180 gives 12 columns. The limit of 255 is what
    // the 8-bit fields can hold.
    const int cols = (width + 15) / 16, rows = (height + 15) / 16;
    if (cols < 1 || rows < 1 || cols > 255 || rows > 255)
        return -1;
    if ((ph->mb_cols || ph->mb_rows) && (ph->mb_cols != cols || ph->mb_rows != rows))
        return S263D_REFUSED_SIZE_CHANGE;
    ph->width = (uint16_t)width;
    ph->height = (uint16_t)height;
    ph->mb_cols = (uint8_t)cols;
    ph->mb_rows = (uint8_t)rows;
    return 0;
}

// Each 1 bit announces one byte of supplemental data, which is dropped; a 0 bit ends the list.
void skip_pei(s263d_bits *b)
{
    while (b->read1() && !b->overrun())
        b->skip(8);
}

int plusptype(s263d_bits *b, s263d_pic_hdr *ph)
{
    ph->plusptype = 1;
    const int ufep = b->read(3);
    if (ufep > 1)
        return -1;
    int fmt = ph->src_fmt;
    // With UFEP 1 the format and modes are sent again; with 0 those of an earlier picture stay in
    // force.
    if (ufep == 1) {
        fmt = b->read(3);
        if (fmt == 0 || fmt == 7)
            return -1;
        ph->custom_clock = (uint8_t)b->read1();
        const int umv = b->read1();
        const int sac = b->read1();
        const int ap = b->read1(), aic = b->read1(), df = b->read1(), ss = b->read1();
        const int rps = b->read1(), isd = b->read1(), aiv = b->read1();
        const int mq = b->read1();
        // The fixed pattern 1000 closes the 18-bit optional part. It is checked before the
        // refusals, so a damaged field is reported as damage and not as a missing feature.
        if (b->read(4) != 8)
            return -1;
        if (sac)
            return S263D_REFUSED_SAC;
        if (rps)
            return S263D_REFUSED_RPS;
        if (isd)
            return S263D_REFUSED_ISD;
        if (aiv)
            return S263D_REFUSED_AIV;
        ph->src_fmt = (uint8_t)fmt;
        ph->opt = (uint16_t)opt_from_opptype(umv, ap, aic, df, ss, mq);
    } else if (!ph->src_fmt) {
        return -1;  // nothing in force to keep
    }
    const int type = b->read(3);
    const int rpr = b->read1(), rru = b->read1();
    ph->rtype = (uint8_t)b->read1();
    if (b->read(3) != 1)
        return -1;
    if (type > 1)
        return type >= 6 ? -1 : S263D_REFUSED_PICTURE_TYPE;  // 6 and 7 are reserved
    if (rpr)
        return S263D_REFUSED_RPR;
    if (rru)
        return S263D_REFUSED_RRU;
    ph->pic_type = (uint8_t)type;
    // In this form the multipoint bit comes before the quantiser; in the plain form it follows it.
    if (b->read1())
        return S263D_REFUSED_CPM;
    int width = s263_tbl_sfmt_w[fmt], height = s263_tbl_sfmt_h[fmt];
    if (fmt == 6) {
        if (ufep == 1) {
            const int par = b->read(4);
            // Width is coded in steps of four less one and height in steps of four: 87 gives 352,
            // and 72 gives 288. A zero height code is caught by the size check below.
            width = (b->read(9) + 1) * 4;
            if (!b->read1())
                return -1;
            height = b->read(9) * 4;
            // Aspect code 15 means that an explicit ratio of two bytes follows, and neither may be
            // zero.
            if (par == 15) {
                const int pw = b->read(8), phh = b->read(8);
                if (!pw || !phh)
                    return -1;
            }
        } else {
            width = ph->mb_cols * 16;
            height = ph->mb_rows * 16;
        }
    }
    if (width < 1 || height < 1)
        return -1;
    if (const int r = set_size(ph, width, height))
        return r;
    ph->src_fmt = (uint8_t)fmt;
    // The clock definition comes only with the optional part, but the two extra time reference
    // bits follow in each picture while a custom clock is in force.
    if (ph->custom_clock) {
        if (ufep == 1)
            b->skip(8);
        b->skip(2);
    }
    if (ufep == 1) {
        if (ph->opt & S263_OPT_UMV_RVLC) {
            // The code is 1 or 01. The short circuit reads the second bit only if the first is 0,
            // so 00 is refused and the reader ends at the right place either way.
            if (!b->read1() && !b->read1())
                return -1;
        }
        if ((ph->opt & S263_OPT_SS) && b->read(2))
            return S263D_REFUSED_SSS;
    }
    return 0;
}

}  // namespace

int s263d_vld_head_pic(s263d_bits *b, s263d_pic_hdr *ph)
{
    b->skip(22);
    // These 16 bits are the time reference and the first half of PTYPE. For 0x0A82 the reference
    // is 10, the marker bits are 10 in binary and the format is 2.
    const int w = b->read(16);
    ph->tr = (uint8_t)(w >> 8);
    if (((w >> 6) & 3) != 2)
        return -1;
    const int fmt = w & 7;
    if (fmt >= 1 && fmt <= 3) {
        ph->plusptype = 0;
        if (const int r = set_size(ph, s263_tbl_sfmt_w[fmt], s263_tbl_sfmt_h[fmt]))
            return r;
        ph->src_fmt = (uint8_t)fmt;
        // The remaining five bits, from the top: picture type, unrestricted vectors, arithmetic
        // coding, advanced prediction, PB-frames. The value 24 is a P picture with unrestricted
        // vectors.
        const int f = b->read(5);
        const int type = f >> 4, umv = (f >> 3) & 1, sac = (f >> 2) & 1, ap = (f >> 1) & 1, pb = f & 1;
        if (sac)
            return S263D_REFUSED_SAC;
        if (pb)
            return S263D_REFUSED_PB;
        int opt = 0;
        if (umv)
            opt |= S263_OPT_UMV | S263_OPT_MV_OUTSIDE;
        if (ap)
            opt |= S263_OPT_4MV | S263_OPT_AP | S263_OPT_MV_OUTSIDE;
        ph->opt = (uint16_t)opt;
        ph->pic_type = (uint8_t)type;
        ph->rtype = 0;
        const int q = b->read(5);
        if (q < 1)
            return -1;
        ph->pquant = (uint8_t)q;
        if (b->read1())
            return S263D_REFUSED_CPM;
    } else if (fmt == 7) {
        if (const int r = plusptype(b, ph))
            return r;
        const int q = b->read(5);
        if (q < 1)
            return -1;
        ph->pquant = (uint8_t)q;
    } else {
        // 4CIF and 16CIF are taken with PLUSPTYPE only; 0 and 6 name no size.
        return fmt == 4 || fmt == 5 ? S263D_REFUSED_PTYPE_FORMAT : -1;
    }
    skip_pei(b);
    return b->overrun() ? -1 : 0;
}

// Reads the Sorenson Spark form. It stores the size directly and not through set_size, so a new
// size is accepted and the driver reallocates its frames.
int s263d_vld_head_pic_sorrenson(s263d_bits *b, s263d_pic_hdr *ph, uint8_t *version)
{
    if (b->read(17) != 1)
        return -1;
    const int ver = b->read(5);
    if (ver > 1)
        return -1;
    *version = (uint8_t)ver;
    ph->tr = (uint8_t)b->read(8);
    int width, height;
    switch (b->read(3)) {
    case 0: width = b->read(8), height = b->read(8); break;
    case 1: width = b->read(16), height = b->read(16); break;
    case 2: width = 352, height = 288; break;
    case 3: width = 176, height = 144; break;
    case 4: width = 128, height = 96; break;
    case 5: width = 320, height = 240; break;
    case 6: width = 160, height = 120; break;
    default: return -104;
    }
    // Frames hold at most 255 macroblocks per side (VCODEC_MAX_SIDE).
    if (width < 1 || height < 1 || width > VCODEC_MAX_SIDE || height > VCODEC_MAX_SIDE)
        return -104;
    ph->width = (uint16_t)width;
    ph->height = (uint16_t)height;
    ph->mb_cols = (uint8_t)((width + 15) / 16);
    ph->mb_rows = (uint8_t)((height + 15) / 16);
    ph->pic_type = (uint8_t)b->read(2);
    if (ph->pic_type > 2)
        return -1;
    b->skip(1);
    const int q = b->read(5);
    if (q < 1)
        return -1;
    ph->pquant = (uint8_t)q;
    ph->plusptype = 0;
    ph->rtype = 0;
    ph->opt = S263_OPT_MV_OUTSIDE;
    skip_pei(b);
    return b->overrun() ? -1 : 0;
}

// Returns 1 for a header, 0 for none and -1 for a bad GOB number. The prefix may stand right here
// or after zero bits up to the next byte; if neither holds, the reader is left where it was.
int s263d_vld_head_gob(s263d_bits *b, s263d_gob_hdr *gh)
{
    if (b->peek(17) == 1) {
        b->skip(17);
    } else {
        const int k = b->bits_to_align();
        if (!k || b->peek(k) != 0)
            return 0;
        b->skip(k);
        if (b->peek(17) != 1) {
            b->pos -= k;
            return 0;
        }
        b->skip(17);
    }
    // Five bits of GOB number, two of frame id, five of quantiser: 682 splits into 5, 1 and 10.
    const int w = b->read(12);
    const int gn = w >> 7;
    if (gn < 1 || gn > 17)
        return -1;
    gh->gn = (uint8_t)gn;
    gh->gfid = (uint16_t)((w >> 5) & 3);
    gh->gquant = (uint8_t)(w & 31);
    return 1;
}

int s263d_vld_head_slice(s263d_bits *b, const s263d_pic_hdr *ph, int first, s263d_slice_hdr *sh)
{
    const int count = ph->mb_cols * ph->mb_rows;
    if (count < 1 || count > 9216)
        return -1;
    // The address field grows with the picture: 99 macroblocks take 7 bits, 396 take 9.
    const int len = count <= 48 ? 6 : count <= 99 ? 7 : count <= 396 ? 9 : count <= 1584 ? 11 : count <= 6336 ? 13 : 14;
    int mba;
    // The first slice follows the picture header directly, so it has no start code and no
    // quantiser; the driver uses the picture's own.
    if (first) {
        if (!b->read1())
            return -1;
        mba = b->read(len);
        if (!b->read1())
            return -1;
        sh->gfid = 0;
    } else {
        b->skip(17);
        if (!b->read1())  // SEPB1
            return -1;
        mba = b->read(len);
        // SEPB2 stands after the address in pictures of more than 1583
        // macroblocks, where a zero address and a small SQUANT could
        // otherwise emulate a start code.
        if (count > 1583 && !b->read1())
            return -1;
        // Five bits of quantiser, a marker that must be 1 and two bits of frame id: 0x55 gives 10,
        // 1 and 1.
        const int w = b->read(8);
        if (!(w & 4))
            return -1;
        sh->squant = (uint8_t)(w >> 3);
        sh->gfid = (uint16_t)(w & 3);
    }
    // A format outside 1 to 6, as when none was recorded, uses the widest limit; the macroblock
    // count then sets the real bound.
    const int fmt = ph->src_fmt >= 1 && ph->src_fmt <= 6 ? ph->src_fmt : 6;
    if (mba > kMaxMba[fmt] || mba >= count)
        return -1;
    sh->mba = (uint16_t)mba;
    return b->overrun() ? -1 : 0;
}
