// Video and sequence parameter sets: profile/tier/level, scaling lists,
// the SPS with its limits, and replacement of stored records.
#include "srn_internal.h"

namespace {

// MaxLumaPs of H.265 Table A.8 by level x 10 - 10; 0 for levels that do
// not exist.
int32_t maxLumaPsFor(int level)
{
    // generalLevel is general_level_idc / 3, so a coded 123 arrives here as 41. The SPS parser
    // relies on the 0 of the default case to detect a level it has to replace.
    switch (level) {
    case 10: return 36864;
    case 20: return 122880;
    case 21: return 245760;
    case 30: return 552960;
    case 31: return 983040;
    case 40:
    case 41: return 2228224;
    case 50:
    case 51:
    case 52: return 8912896;
    case 60:
    case 61:
    case 62: return 35651584;
    default: return 0;
    }
}

// Default 8x8 lists of H.265 Table 7-6, in up-right diagonal scan order.
constexpr uint8_t kDefaultIntraScan[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
// Same scan order as the intra list. It serves matrices 3 to 5 of the 8x8 and 16x16 sizes and
// matrix 1 of the 32x32 size.
constexpr uint8_t kDefaultInterScan[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Scan positions and raster default lists, worked out at compile time through the constexpr object
// kScan, so nothing has to be initialised at run time or locked between threads.
struct DiagScan {
    uint8_t x4[16], y4[16], x8[64], y8[64];
    uint8_t defIntra[64], defInter[64];  // raster layout
    constexpr DiagScan() : x4(), y4(), x8(), y8(), defIntra(), defInter()
    {
        // The scans must be filled first, because the loop below uses x8 and y8 to place the
        // default lists.
        fill(4, x4, y4);
        fill(8, x8, y8);
        for (int i = 0; i < 64; i++) {
            // Entry i of the list goes to raster position x + 8 * y. For example i = 10 is the
            // first position of the fifth diagonal, (0, 4), so defIntra[32] becomes 17.
            defIntra[x8[i] + 8 * y8[i]] = kDefaultIntraScan[i];
            defInter[x8[i] + 8 * y8[i]] = kDefaultInterScan[i];
        }
    }
    // Walks the anti-diagonals from bottom left to top right and writes n * n positions. For n = 4
    // the order starts (0,0), (0,1), (1,0), (0,2), (1,1), (2,0).
    static constexpr void fill(int n, uint8_t *xs, uint8_t *ys)
    {
        int i = 0, x = 0, y = 0;
        while (i < n * n) {
            while (y >= 0) {
                // Beyond the main diagonal the walk starts outside the block, for n = 4 at (0,4).
                // Such positions are passed over without advancing i, so the entries stay
                // contiguous.
                if (x < n && y < n) {
                    xs[i] = (uint8_t)x;
                    ys[i] = (uint8_t)y;
                    i++;
                }
                y--;
                x++;
            }
            // x has moved one past the diagonal just finished, which is the starting row of the
            // next one: after (0,0) x is 1, and the walk resumes at (0,1).
            y = x;
            x = 0;
        }
    }
};
constexpr DiagScan kScan;

// Compares addresses, not contents: a record counts as in use while either the current or the
// previous active pointer holds it. Null is never in use.
bool spsReferenced(const RuxaH265DecState *st, const RuxaH265SPS *s)
{
    return s && (st->activeSps == s || st->prevActiveSps == s);
}
bool ppsReferenced(const RuxaH265DecState *st, const RuxaH265PPS *p)
{
    return p && (st->activePps == p || st->prevActivePps == p);
}

} // namespace

// Scan position i of a 4x4 block is (X[i], Y[i]). The 4x4 tables have 16 entries and the 8x8 ones
// 64; they are static, so callers must not free them.
const uint8_t *srnScanDiag4X() { return kScan.x4; }
const uint8_t *srnScanDiag4Y() { return kScan.y4; }
const uint8_t *srnScanDiag8X() { return kScan.x8; }
const uint8_t *srnScanDiag8Y() { return kScan.y8; }

// Takes over a record that has left the SPS table. It is freed at once unless an active pointer
// still holds it; then it is parked in retiredSps until a later sweep finds it unreferenced.
void srnRetireSps(RuxaH265SPS *sps, RuxaH265DecState *st)
{
    if (!sps)
        return;
    if (spsReferenced(st, sps)) {
        // After this sweep the parked records are all still referenced. With just two active
        // pointers and four slots, a free slot is certain to remain for this one.
        srnSweepRetired(st, false);
        for (auto &slot : st->retiredSps)
            if (!slot) {
                slot = sps;
                return;
            }
    }
    // Reached for records no active pointer holds. srnFree clears the local parameter, not the
    // caller's copy, so the caller must drop its own pointer.
    srnFree(st, sps);
}

// Works as srnRetireSps does, with eight slots for the two active PPS pointers. A PPS record also
// points to separate arrays, so it is released through srnFreePpsRecord instead of a plain
// srnFree.
void srnRetirePps(RuxaH265PPS *pps, RuxaH265DecState *st)
{
    if (!pps)
        return;
    if (ppsReferenced(st, pps)) {
        srnSweepRetired(st, false);
        for (auto &slot : st->retiredPps)
            if (!slot) {
                slot = pps;
                return;
            }
    }
    srnFreePpsRecord(pps, st);
}

// With all false, frees the parked records that neither active pointer holds. With all true it
// frees the referenced ones too and leaves the active pointers as they are, so the caller must not
// use those afterwards.
void srnSweepRetired(RuxaH265DecState *st, bool all)
{
    // Iterating by reference matters: the free call sets the slot itself to null, which makes it
    // available again and prevents a second free.
    for (auto &s : st->retiredSps)
        if (s && (all || !spsReferenced(st, s)))
            srnFree(st, s);
    for (auto &p : st->retiredPps)
        if (p && (all || !ppsReferenced(st, p)))
            srnFreePpsRecord(p, st);
}

// Accepts the unit without reading a bit or storing a record. The SPS parser keeps the VPS id it
// reads but looks nothing up with it.
int appiParseVPS_H265Dec(RuxaH265BitReader *, RuxaH265DecState *)
{
    return RUXA_STATUS_NOERR;
}

// maxSubLayers must be 1 to 7, since the sub-layer arrays hold six entries and the highest
// sub-layer is described by the general fields. Values are stored unchecked and the result is
// always success; judging profile and level is left to the caller.
int appiParseProfileTierLevel_H265Dec(RuxaH265BitReader *r, RuxaH265PTL *ptl, int maxSubLayers,
                                      RuxaH265DecState *)
{
    ptl->general_profile_space = (uint8_t)_appiReadBits_H265Dec(2, r);
    ptl->general_tier_flag = (uint8_t)_appiReadBit_H265Dec(r);
    ptl->general_profile_idc = (uint8_t)_appiReadBits_H265Dec(5, r);
    for (int j = 0; j < 32; j++)
        ptl->general_profile_compatibility_flag[j] = (uint8_t)_appiReadBit_H265Dec(r);
    ptl->general_progressive_source_flag = (uint8_t)_appiReadBit_H265Dec(r);
    ptl->general_interlaced_source_flag = (uint8_t)_appiReadBit_H265Dec(r);
    ptl->general_non_packed_constraint_flag = (uint8_t)_appiReadBit_H265Dec(r);
    ptl->general_frame_only_constraint_flag = (uint8_t)_appiReadBit_H265Dec(r);
    // Skips the 44 bits between the four source flags and the level. They have to be consumed for
    // general_level_idc to start at the right bit.
    _appiReadBits_H265Dec(16, r);
    _appiReadBits_H265Dec(16, r);
    _appiReadBits_H265Dec(12, r);
    ptl->general_level_idc = (uint8_t)_appiReadBits_H265Dec(8, r);
    // The coded level is 30 times the level number, so the division by 3 gives ten times it: 93
    // becomes 31, level 3.1.
    ptl->generalLevel = (uint8_t)(ptl->general_level_idc / 3);
    int sub = maxSubLayers - 1;
    // The present flags of all sub-layers come before any sub-layer data, hence two separate
    // loops.
    for (int i = 0; i < sub; i++) {
        ptl->sub_layer_profile_present_flag[i] = (uint8_t)_appiReadBit_H265Dec(r);
        ptl->sub_layer_level_present_flag[i] = (uint8_t)_appiReadBit_H265Dec(r);
    }
    // When sub-layers are signalled, the flag pairs are padded to eight. With sub = 2, six pairs
    // or 12 bits are skipped; with sub = 0 the stream has no padding.
    if (sub > 0)
        for (int i = sub; i < 8; i++)
            _appiReadBits_H265Dec(2, r);
    for (int i = 0; i < sub; i++) {
        if (ptl->sub_layer_profile_present_flag[i]) {
            ptl->sub_layer_profile_space[i] = (uint8_t)_appiReadBits_H265Dec(2, r);
            ptl->sub_layer_tier_flag[i] = (uint8_t)_appiReadBit_H265Dec(r);
            ptl->sub_layer_profile_idc[i] = (uint8_t)_appiReadBits_H265Dec(5, r);
            for (int j = 0; j < 32; j++)
                ptl->sub_layer_profile_compatibility_flag[i][j] = (uint8_t)_appiReadBit_H265Dec(r);
            // Skips 48 bits, which completes the 88 bits of a sub-layer profile: 2 + 1 + 5 + 32 +
            // 48.
            _appiReadBits_H265Dec(16, r);
            _appiReadBits_H265Dec(16, r);
            _appiReadBits_H265Dec(16, r);
        }
        if (ptl->sub_layer_level_present_flag[i])
            ptl->sub_layer_level_idc[i] = (uint8_t)_appiReadBits_H265Dec(8, r);
    }
    return RUXA_STATUS_NOERR;
}

// Fills the whole structure with usable values. The SPS parser calls it before reading coded
// lists, because a coded list may ask for the default by leaving its matrix untouched.
void _appiSetDefaultScalingList_H265Dec(RuxaH265ScalingList *list, RuxaH265DecState *st)
{
    // The 4x4 default is flat 16. All 64 bytes of the entry are set although a 4x4 matrix uses the
    // first 16.
    for (int m = 0; m < 6; m++)
        st->pfnMemset(list->scalingCoef[0][m], 16, 64);
    for (int sizeId = 1; sizeId <= 2; sizeId++)
        for (int m = 0; m < 6; m++)
            st->pfnMemcpy(list->scalingCoef[sizeId][m], m < 3 ? kScan.defIntra : kScan.defInter, 64);
    // The 32x32 size has two matrices, 0 for intra and 1 for inter; entries 2 to 5 are not written
    // here.
    st->pfnMemcpy(list->scalingCoef[3][0], kScan.defIntra, 64);
    st->pfnMemcpy(list->scalingCoef[3][1], kScan.defInter, 64);
    st->pfnMemset(list->scalingDc, 16, sizeof(list->scalingDc));
}

// Overwrites the matrices the stream codes. The list must already hold the defaults. On an error
// it is left partly updated, so the caller has to discard it, as the SPS parser does by freeing
// the record.
int _appiParseScalingList_H265Dec(RuxaH265BitReader *r, RuxaH265ScalingList *list,
                                  RuxaH265DecState *st)
{
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        int matrices = sizeId == 3 ? 2 : 6;
        for (int m = 0; m < matrices; m++) {
            // A clear flag means the matrix is not coded itself but taken from the default or from
            // an earlier matrix of the same size.
            if (!_appiReadBit_H265Dec(r)) {
                uint32_t delta = srnReadUe(r);
                // Delta 0 selects the default list, which is already in place along with its DC of
                // 16.
                if (delta == 0)
                    continue;
                if (delta > (uint32_t)m) {
                    SRN_ERROR(st, "Invalid delta in scaling list: delta %d > matrix_id %d", (int)delta, m);
                    return RUXA_STATUS_STREAM_ERR;
                }
                // The range check above keeps ref at 0 or more, and the matrix it names is already
                // final. With m = 4 and delta 1, matrix 3 is copied.
                int ref = m - (int)delta;
                st->pfnMemcpy(list->scalingCoef[sizeId][m], list->scalingCoef[sizeId][ref],
                              sizeId == 0 ? 16 : 64);
                // 16x16 and 32x32 matrices carry a separate DC value that belongs to the copied
                // list, so it has to follow the coefficients.
                if (sizeId >= 2)
                    list->scalingDc[sizeId - 2][m] = list->scalingDc[sizeId - 2][ref];
                continue;
            }
            int nextCoef = 8;
            int coefNum = sizeId == 0 ? 16 : 64;
            if (sizeId >= 2) {
                int32_t dc = srnReadSe(r);
                if (dc < -7 || dc > 247) {
                    SRN_ERROR(st, "Invalid scaling_list_dc_coef_minus8 in scaling list: %d", dc);
                    return RUXA_STATUS_STREAM_ERR;
                }
                // The range check makes this 1 to 255, so it fits the byte and is never 0. It also
                // replaces 8 as the starting point for the first coefficient delta.
                nextCoef = dc + 8;
                list->scalingDc[sizeId - 2][m] = (uint8_t)nextCoef;
            }
            for (int i = 0; i < coefNum; i++) {
                // Coefficients arrive in diagonal scan order but are stored in raster order, like
                // the defaults.
                int pos = sizeId == 0 ? kScan.x4[i] + 4 * kScan.y4[i] : kScan.x8[i] + 8 * kScan.y8[i];
                int32_t d = srnReadSe(r);
                if (d < -128 || d > 127) {
                    SRN_ERROR(st, "Invalid scaling_list_delta_coef in scaling list: %d", d);
                    return RUXA_STATUS_STREAM_ERR;
                }
                // Each coefficient is coded as a difference from the one before, modulo 256.
                // Adding 256 keeps the dividend positive: 8 with a delta of -10 gives 254.
                nextCoef = (nextCoef + d + 256) % 256;
                if (nextCoef == 0) {
                    SRN_ERROR(st, "Invalid ScalingList[%d][%d][%d] is 0", sizeId, m, pos);
                    return RUXA_STATUS_STREAM_ERR;
                }
                list->scalingCoef[sizeId][m][pos] = (uint8_t)nextCoef;
            }
        }
    }
    return RUXA_STATUS_NOERR;
}

// Puts an accepted record into the table, which owns it from here on. A replaced record goes to
// srnRetireSps, since the active pointers may still need it.
static void storeSps(RuxaH265SPS *sps, RuxaH265DecState *st)
{
    // The parser has limited the id to 15, so it stays inside the 16-entry table.
    RuxaH265SPS *&slot = st->spsTable[sps->sps_seq_parameter_set_id];
    RuxaH265SPS *old = slot;
    if (old) {
        // Compares the whole record bytewise. This depends on both records having started from
        // zeroed memory, so that fields the stream left out match as well.
        bool same = st->pfnMemcmp(old, sps, sizeof(RuxaH265SPS)) == 0;
        if (!same) {
            // PPS records are interpreted against their SPS, so those naming this id no longer fit
            // changed content and are dropped; the stream has to send them again.
            for (auto &p : st->ppsTable)
                if (p && p->pps_seq_parameter_set_id == sps->sps_seq_parameter_set_id)
                    appiFreePPS_H265Dec(&p, st);
            slot = sps;
            // If the old record is still active it is parked here, and decoding can go on with it
            // until a new SPS is activated.
            srnRetireSps(old, st);
        } else {
            // Same content: the active references follow the new record.
            if (st->activeSps == old)
                st->activeSps = sps;
            if (st->prevActiveSps == old)
                st->prevActiveSps = sps;
            slot = sps;
            // Nothing refers to the old record once the pointers have moved, so this call frees it
            // directly.
            srnRetireSps(old, st);
        }
    } else {
        slot = sps;
    }
}

// Parses into a new record and stores it as the last step, so a rejected SPS leaves the table and
// the active set as they were. Limits are checked before values are narrowed into the record's
// small fields.
int appiParseSPS_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st)
{
    // The record has to start zeroed: the conformance window, PCM and long-term fields are written
    // only when their flags are set.
    RuxaH265SPS *sps = (RuxaH265SPS *)srnCalloc(st, sizeof(RuxaH265SPS));
    if (!sps) {
        SRN_ERROR0(st);
        return RUXA_STATUS_MEMORY_ERR;
    }
    // The result for every jump to fail, unless a called parser supplies its own status first.
    int status = RUXA_STATUS_STREAM_ERR;
// Macros rather than functions, because they jump to fail and because the log call then reports
// the line of the check that failed.
#define REJECT0()                                                                            \
    do {                                                                                     \
        SRN_ERROR0(st);                                                                      \
        goto fail;                                                                           \
    } while (0)
#define REJECT(...)                                                                          \
    do {                                                                                     \
        SRN_ERROR(st, __VA_ARGS__);                                                          \
        goto fail;                                                                           \
    } while (0)
    {
        // The parsing has its own block so that jumps to fail leave the scope of its variables;
        // C++ does not allow a goto past their initialisations within one scope.
        sps->sps_video_parameter_set_id = (uint8_t)_appiReadBits_H265Dec(4, r);
        uint32_t maxSubMinus1 = _appiReadBits_H265Dec(3, r);
        // Three bits can code 7, which would mean eight sub-layers; the per-layer arrays hold
        // seven.
        if (maxSubMinus1 > 6)
            REJECT0();
        sps->spsMaxSubLayers = (uint8_t)(maxSubMinus1 + 1);
        sps->sps_temporal_id_nesting_flag = (uint8_t)_appiReadBit_H265Dec(r);
        appiParseProfileTierLevel_H265Dec(r, &sps->ptl, sps->spsMaxSubLayers, st);
        // 1 is Main and 3 is Main Still Picture. Other profiles are tried as Main, and the chroma
        // format and bit depth checks below still reject what cannot be decoded.
        if (sps->ptl.general_profile_idc != 1 && sps->ptl.general_profile_idc != 3) {
            SRN_ERROR(st, "Unsupported profile %d, will try to continue decoding assuming MAIN profile",
                      sps->ptl.general_profile_idc);
            sps->ptl.general_profile_idc = 1;
        }
        if (maxLumaPsFor(sps->ptl.generalLevel) == 0) {
            SRN_ERROR(st, "illegal level %d! use 4.1 instead.", sps->ptl.generalLevel);
            // Gives the DPB size calculation below a non-zero MaxLumaPs to work with.
            sps->ptl.generalLevel = 41;
        }
        uint32_t id = srnReadUe(r);
        if (id > 15)
            REJECT0();
        sps->sps_seq_parameter_set_id = (uint8_t)id;
        uint32_t chroma = srnReadUe(r);
        if (chroma != 1)
            REJECT("unsupported chroma_format_idc %d, we only support YUV420!", (int)chroma);
        sps->chroma_format_idc = 1;
        // Index 0 is luma, 1 and 2 are chroma. In 4:2:0 the chroma planes have half the width and
        // height, hence a shift of 1.
        sps->subWidthShift[0] = sps->subHeightShift[0] = 0;
        sps->subWidthShift[1] = sps->subHeightShift[1] = 1;
        sps->subWidthShift[2] = sps->subHeightShift[2] = 1;

        // Separate declarators are evaluated in order, so the width is read before the height as
        // the syntax requires.
        uint32_t w = srnReadUe(r), h = srnReadUe(r);
        // At least one sample, at most what the highest level allows: the
        // buffer sizes below must not overflow 32 bits.
        if (w == 0 || h == 0 || w > (uint32_t)kMaxPicSide || h > (uint32_t)kMaxPicSide ||
            (int64_t)w * h > kMaxLumaPs)
            REJECT("Illegal picture size %u x %u", w, h);
        sps->pic_width_in_luma_samples = (int32_t)w;
        sps->pic_height_in_luma_samples = (int32_t)h;
        sps->outputWidth = (int32_t)w;
        sps->outputHeight = (int32_t)h;
        sps->conformance_window_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (sps->conformance_window_flag) {
            // Held in 64 bits so that neither the shifts nor the sums below can wrap and slip past
            // the window check.
            uint64_t off[4];
            for (auto &o : off)
                o = srnReadUe(r);
            // The offsets count chroma samples, so they are doubled for luma: a bottom offset of 4
            // crops 8 rows and turns 1088 into 1080.
            uint64_t left = off[0] << sps->subWidthShift[1], right = off[1] << sps->subWidthShift[1];
            uint64_t top = off[2] << sps->subHeightShift[1], bottom = off[3] << sps->subHeightShift[1];
            // The window must keep at least one sample in each direction.
            if (left + right >= w || top + bottom >= h)
                REJECT("Illegal conformance window %u %u %u %u", (uint32_t)off[0], (uint32_t)off[1],
                       (uint32_t)off[2], (uint32_t)off[3]);
            sps->confWinLeft = (int32_t)left;
            sps->confWinRight = (int32_t)right;
            sps->confWinTop = (int32_t)top;
            sps->confWinBottom = (int32_t)bottom;
            sps->outputWidth -= (int32_t)(left + right);
            sps->outputHeight -= (int32_t)(top + bottom);
        }
        int32_t maxLumaPs = maxLumaPsFor(sps->ptl.generalLevel);
        int64_t picSize = (int64_t)w * h;
        // Smaller pictures may use more buffers at the same level. At level 4.1 (2228224),
        // 1280x720 is 921600 samples, above a quarter but within half, giving 12; 1920x1088
        // exceeds three quarters and gives 6.
        if (picSize <= (maxLumaPs >> 2))
            sps->maxDpbSize = 16;
        else if (picSize <= (maxLumaPs >> 1))
            sps->maxDpbSize = 12;
        else if (picSize <= ((3 * (int64_t)maxLumaPs) >> 2))
            sps->maxDpbSize = 8;
        else
            sps->maxDpbSize = 6;

        uint32_t bdY = srnReadUe(r), bdC = srnReadUe(r);
        if (bdY != 0)
            REJECT("unsupported bit_depth_luma %d, currently only support 8 bit depth!",
                   (int)(bdY > 1000 ? 1000 : bdY + 8));
        if (bdC != bdY)
            REJECT("luma/chroma bit depth not equal (%d, %d), which is not supported currently",
                   (int)(bdY + 8), (int)(bdC > 1000 ? 1000 : bdC + 8));
        sps->bitDepthY = sps->bitDepthC = 8;
        sps->sampleSizeShift = 0;

        uint32_t pocBits = srnReadUe(r);
        if (pocBits > 12)
            REJECT("illegal log2_max_poc_lsb %d", (int)(pocBits > 1000 ? 1000 : pocBits + 4));
        // Between 4 and 16 bits, so a POC LSB fits the uint16_t entries read further down.
        sps->log2MaxPicOrderCntLsb = (uint8_t)(pocBits + 4);

        sps->sps_sub_layer_ordering_info_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        int top = sps->spsMaxSubLayers - 1;
        // Without per-layer information the stream codes one set of values, for the highest
        // sub-layer; the loop after this one copies it to the lower ones.
        for (int i = sps->sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; i++) {
            uint64_t buf = (uint64_t)srnReadUe(r) + 1;
            uint32_t reorder = srnReadUe(r);
            uint32_t lat = srnReadUe(r);
            // Exceeding the level's DPB size is logged but tolerated, as long as the buffers still
            // fit the picture table.
            if (buf > (uint64_t)sps->maxDpbSize) {
                SRN_ERROR(st, "layer %d, illegal sps_max_dec_pic_buffering %d (>%d)", i,
                          (int)(buf > 0x7fffffff ? 0x7fffffff : buf), sps->maxDpbSize);
                // n = value + 2 picture buffers must fit the 32-entry table.
                if (buf > (uint64_t)kMaxDecPicBuffering)
                    goto fail;
            }
            if (reorder >= buf)
                REJECT("layer %d, illegal sps_max_num_reorder_pics %d, must be less than "
                       "sps_max_dec_pic_buffering %d",
                       i, (int)(reorder > 0x7fffffff ? 0x7fffffff : reorder), (int)buf);
            // The picture memory stays within what the largest conformant
            // stream needs: MaxDpbSize 6 (+2) at MaxLumaPs of level 6.2.
            const uint64_t picBytes = (uint64_t)((w + 15) & ~15u) * ((h + 15) & ~15u) * 3 / 2;
            // At 8192x4352, which is exactly kMaxLumaPs, this allows a buffering value of up to 6.
            // Smaller pictures may have more, up to the table limit. buf is at most 30 here, so
            // the product cannot overflow.
            if ((buf + 2) * picBytes > (uint64_t)(6 + 2) * kMaxLumaPs * 3 / 2)
                REJECT("layer %d, sps_max_dec_pic_buffering %d needs too much picture memory", i, (int)buf);
            sps->spsMaxDecPicBuffering[i] = (uint8_t)buf;
            sps->sps_max_num_reorder_pics[i] = (uint8_t)reorder;
            // The coded value is one higher than the increase, so 0 becomes -1, which stands for
            // no latency limit.
            sps->spsMaxLatencyIncrease[i] = (int32_t)(lat - 1);
        }
        if (!sps->sps_sub_layer_ordering_info_present_flag)
            for (int i = 0; i < top; i++) {
                sps->spsMaxDecPicBuffering[i] = sps->spsMaxDecPicBuffering[top];
                sps->sps_max_num_reorder_pics[i] = sps->sps_max_num_reorder_pics[top];
                sps->spsMaxLatencyIncrease[i] = sps->spsMaxLatencyIncrease[top];
            }
        SRN_INFO(st, "max buf %d, reorder %d, latency_increase %d", sps->spsMaxDecPicBuffering[top],
                 sps->sps_max_num_reorder_pics[top], sps->spsMaxLatencyIncrease[top]);

        // Sums of coded values are kept in 64 bits until they are checked, so a huge difference
        // cannot wrap into a plausible size.
        uint64_t minCb = (uint64_t)srnReadUe(r) + 3;
        uint64_t diffCb = srnReadUe(r);
        uint64_t minTb = (uint64_t)srnReadUe(r) + 2;
        uint64_t diffTb = srnReadUe(r);
        uint64_t depthInter = srnReadUe(r);
        uint64_t depthIntra = srnReadUe(r);
        uint64_t ctb = minCb + diffCb, maxTb = minTb + diffTb;
        // Shifting by 64 or more would be undefined, so large exponents are capped at 1 << 32.
        // That exceeds any accepted width, so the remainder test then fails as it should.
        uint64_t minCbSize = minCb < 32 ? (uint64_t)1 << minCb : (uint64_t)1 << 32;
        if (w % minCbSize || h % minCbSize)
            REJECT("Illegal resolution %d x %d, should be %d aligned", (int)w, (int)h,
                   (int)(minCbSize > 0x40000000 ? 0x40000000 : minCbSize));
        if (ctb > 6)
            REJECT("Illegal CTB size %d", ctb < 30 ? 1 << ctb : 1 << 30);
        if (maxTb > 5)
            REJECT("Illegal TB size %d", maxTb < 30 ? 1 << maxTb : 1 << 30);
        if (minTb >= minCb)
            REJECT("Illegal log2_min_tb_size %d, must be less than log2_min_cb_size %d", (int)minTb,
                   (int)minCb);
        // ctb - minTb cannot underflow, because the check before has made minTb smaller than
        // minCb, and ctb is at least minCb.
        if (depthInter > ctb - minTb)
            REJECT("Illegal max_transform_hierarchy_depth_inter %d",
                   (int)(depthInter > 1000 ? 1000 : depthInter));
        if (depthIntra > ctb - minTb)
            REJECT("Illegal max_transform_hierarchy_depth_intra %d",
                   (int)(depthIntra > 1000 ? 1000 : depthIntra));
        sps->minCbLog2SizeY = (uint8_t)minCb;
        sps->log2_diff_max_min_luma_coding_block_size = (uint8_t)diffCb;
        sps->ctbLog2SizeY = (uint8_t)ctb;
        sps->minTbLog2SizeY = (uint8_t)minTb;
        sps->log2_diff_max_min_luma_transform_block_size = (uint8_t)diffTb;
        sps->maxTbLog2SizeY = (uint8_t)maxTb;
        // Half the smallest coding block; with 8x8 coding blocks the motion unit is 4x4.
        sps->minPuLog2Size = (uint8_t)(minCb - 1);
        sps->max_transform_hierarchy_depth_inter = (uint8_t)depthInter;
        sps->max_transform_hierarchy_depth_intra = (uint8_t)depthIntra;

        sps->scaling_list_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (sps->scaling_list_enabled_flag) {
            // The defaults apply as they stand when no list data follows, and are the base for the
            // lists that are coded.
            _appiSetDefaultScalingList_H265Dec(&sps->scalingFactors, st);
            sps->sps_scaling_list_data_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (sps->sps_scaling_list_data_present_flag &&
                _appiParseScalingList_H265Dec(r, &sps->scalingFactors, st) != RUXA_STATUS_NOERR)
                goto fail;
        }
        sps->amp_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        sps->sample_adaptive_offset_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        sps->pcm_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (sps->pcm_enabled_flag) {
            sps->pcmBitDepthY = (uint8_t)(_appiReadBits_H265Dec(4, r) + 1);
            sps->pcmBitDepthC = (uint8_t)(_appiReadBits_H265Dec(4, r) + 1);
            uint64_t minPcm = (uint64_t)srnReadUe(r) + 3;
            uint64_t diffPcm = srnReadUe(r);
            // H.265 7.4.3.2: PCM sizes 8..min(CtbLog2SizeY, 5), depths up
            // to the sample bit depth.
            if (sps->pcmBitDepthY > 8 || sps->pcmBitDepthC > 8 || minPcm + diffPcm > 5 ||
                minPcm + diffPcm > ctb || minPcm < minCb)
                REJECT("Illegal pcm parameters %d %d %d %d", sps->pcmBitDepthY, sps->pcmBitDepthC,
                       (int)(minPcm > 1000 ? 1000 : minPcm), (int)(diffPcm > 1000 ? 1000 : diffPcm));
            sps->log2MinPcmCbSizeY = (uint8_t)minPcm;
            sps->log2_diff_max_min_pcm_luma_coding_block_size = (uint8_t)diffPcm;
            sps->pcm_loop_filter_disabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        }
        uint32_t numSets = srnReadUe(r);
        if (numSets > kMaxStRps)
            REJECT("num_short_term_ref_pic_sets %d is out of range", (int)(numSets > 0x7fffffff ? 0x7fffffff : numSets));
        sps->num_short_term_ref_pic_sets = (uint8_t)numSets;
        for (uint32_t i = 0; i < numSets; i++) {
            // Sets are parsed in index order, since H.265 lets a set be predicted from an earlier
            // one in the same SPS.
            int s = _appiParseShortTermRPS_H265Dec(r, &sps->stRps[i], sps, (int)i, st);
            if (s != RUXA_STATUS_NOERR) {
                // Passes on the sub-parser's own status instead of the general stream error.
                status = s;
                goto fail;
            }
        }
        sps->long_term_ref_pics_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (sps->long_term_ref_pics_present_flag) {
            uint32_t n = srnReadUe(r);
            if (n > kMaxLtSps)
                REJECT("num_long_term_ref_pics_sps %d is out of range", (int)(n > 0x7fffffff ? 0x7fffffff : n));
            sps->num_long_term_ref_pics_sps = (uint16_t)n;
            for (uint32_t i = 0; i < n; i++) {
                // The width of each entry is the POC LSB length read above, so that field must be
                // set before this loop.
                sps->lt_ref_pic_poc_lsb_sps[i] = (uint16_t)_appiReadBits_H265Dec(sps->log2MaxPicOrderCntLsb, r);
                sps->used_by_curr_pic_lt_sps_flag[i] = (uint8_t)_appiReadBit_H265Dec(r);
            }
        }
        sps->sps_temporal_mvp_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        sps->strong_intra_smoothing_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        sps->vui_parameters_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        sps->fieldSeqOutput = 0;

        sps->PicWidth8 = (int32_t)(w >> 3);
        sps->PicHeight8 = (int32_t)(h >> 3);
        uint32_t ctbSize = 1u << ctb;
        // Rounded up, since the picture may end inside a CTB: 1080 rows with 64x64 CTBs give 17
        // rows of CTBs. The other divisions here are exact, because width and height are multiples
        // of the smallest coding block.
        sps->picWidthInCtbsY = (w + ctbSize - 1) >> ctb;
        sps->picHeightInCtbsY = (h + ctbSize - 1) >> ctb;
        sps->picSizeInCtbsY = sps->picWidthInCtbsY * sps->picHeightInCtbsY;
        sps->picWidthInMinCbsY = w >> minCb;
        sps->picHeightInMinCbsY = h >> minCb;
        sps->picSizeInMinCbsY = sps->picWidthInMinCbsY * sps->picHeightInMinCbsY;
        sps->picWidthInMinPus = w >> sps->minPuLog2Size;
        sps->picHeightInMinPus = h >> sps->minPuLog2Size;
        sps->picSizeInMinPus = sps->picWidthInMinPus * sps->picHeightInMinPus;
        sps->picWidthInMinTbs = w >> minTb;
        sps->picHeightInMinTbs = h >> minTb;
        sps->picSizeInMinTbs = sps->picWidthInMinTbs * sps->picHeightInMinTbs;
        // 0 for the 8-bit depth accepted above.
        sps->qpBdOffsetY = 6 * sps->bitDepthY - 48;
    }
#undef REJECT
#undef REJECT0
    // From here the table owns the record, so no path after this may reach fail, which would free
    // it.
    storeSps(sps, st);
    // Called after storing, so the hook sees the state with the new SPS in place. 33 is the NAL
    // unit type of an SPS.
    if (st->headerHook)
        st->headerHook(st->headerHookCtx, 33, sps, st);
    return RUXA_STATUS_NOERR;
// Frees a record that was never stored; no other pointer to it exists.
fail:
    srnFree(st, sps);
    return status;
}
