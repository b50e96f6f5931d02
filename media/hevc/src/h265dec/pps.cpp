// Picture parameter set: parse, limits, tile layout and the CTB and
// minimum-TB address tables.
#include "srn_internal.h"

// Turns a PPS from the bit stream into a record in st->ppsTable and releases such records again.
// The parser first tries to keep the stored record when the same bytes arrive again. Otherwise it
// fills a zeroed record field by field, checks values against the SPS it names, builds the tile
// and address tables, and only then puts the record in the table. The SPS must therefore be stored
// first, since its sizes bound the tile grid and the arrays. A rejected parse frees its half-built
// record here, where arrays not yet allocated are still null.
void srnFreePpsRecord(RuxaH265PPS *&pps, RuxaH265DecState *st)
{
    if (!pps)
        return;
    srnFree(st, pps->colWidth);
    srnFree(st, pps->rowHeight);
    srnFree(st, pps->colBd);
    srnFree(st, pps->rowBd);
    srnFree(st, pps->ctbColToTileCol);
    srnFree(st, pps->ctbAddrRsToTs);
    srnFree(st, pps->ctbAddrTsToRs);
    srnFree(st, pps->tileId);
    srnFree(st, pps->tileFirstCtbAddrRs);
    srnFree(st, pps->minTbAddrZs);
    srnFree(st, pps->tileRowEdgeMarks);
    srnFree(st, pps->tileColEdgeMarks);
    // The record goes last because the array pointers released above are stored in it.
    srnFree(st, pps);
}

// Releases the PPS of a slot; one that the active set still refers to is
// kept until the picture that uses it is done.
void appiFreePPS_H265Dec(RuxaH265PPS **slot, RuxaH265DecState *st)
{
    // The slot is emptied before the record is handed on, so a lookup by id no longer finds it
    // even if the record itself lives on for a while.
    RuxaH265PPS *p = *slot;
    *slot = nullptr;
    srnRetirePps(p, st);
}

// Needs the tile boundaries and sizes filled in and all target arrays allocated. With a single
// tile the formula reduces to tbY * W + tbX, so both CTB tables become the identity and no
// separate path is needed.
static void buildAddressTables(RuxaH265PPS *pps, const RuxaH265SPS *sps)
{
    const uint32_t W = sps->picWidthInCtbsY, H = sps->picHeightInCtbsY;
    const uint32_t size = sps->picSizeInCtbsY;
    for (uint32_t rs = 0; rs < size; rs++) {
        uint32_t tbX = rs % W, tbY = rs / W;
        uint32_t tileX = 0, tileY = 0;
        // Boundaries ascend, so the last one not beyond the CTB wins and the loop can run on
        // without a break. The closing entry colBd[numTileColumns] is not tested.
        for (uint32_t i = 0; i < pps->numTileColumns; i++)
            if (tbX >= pps->colBd[i])
                tileX = i;
        for (uint32_t j = 0; j < pps->numTileRows; j++)
            if (tbY >= pps->rowBd[j])
                tileY = j;
        // The tile-scan address counts the CTBs in tiles to the left in the same tile row, then
        // those in the full tile rows above, then the position inside the tile. With W = 4, one
        // tile row of height 2 and two columns of width 2, raster address 2 gives 2 * 2 + 0 + 0 =
        // 4, and raster address 4 gives 0 + 1 * 2 + 0 = 2.
        uint32_t v = 0;
        for (uint32_t i = 0; i < tileX; i++)
            v += pps->rowHeight[tileY] * pps->colWidth[i];
        for (uint32_t j = 0; j < tileY; j++)
            v += W * pps->rowHeight[j];
        v += (tbY - pps->rowBd[tileY]) * pps->colWidth[tileX] + tbX - pps->colBd[tileX];
        pps->ctbAddrRsToTs[rs] = v;
        // The mapping is one to one, so the inverse table is filled completely by the same loop.
        pps->ctbAddrTsToRs[v] = rs;
    }
    uint32_t tIdx = 0;
    for (uint32_t j = 0; j < pps->numTileRows; j++)
        for (uint32_t i = 0; i < pps->numTileColumns; i++, tIdx++) {
            // tileId is indexed by tile-scan address, not raster address, so this loop has to
            // follow the one that fills ctbAddrRsToTs.
            for (uint32_t y = pps->rowBd[j]; y < pps->rowBd[j + 1]; y++)
                for (uint32_t x = pps->colBd[i]; x < pps->colBd[i + 1]; x++)
                    pps->tileId[pps->ctbAddrRsToTs[y * W + x]] = tIdx;
            // Unlike tileId, this table is indexed by tile number and holds a raster address, that
            // of the tile's top-left CTB.
            pps->tileFirstCtbAddrRs[tIdx] = pps->rowBd[j] * W + pps->colBd[i];
        }
    (void)H;
    // Z-scan inside a CTB: the low d bits of x on the even bit positions,
    // those of y on the odd ones.
    const int d = sps->ctbLog2SizeY - sps->minTbLog2SizeY;
    // Selects the position of a minimum TB inside its CTB; the bits above it, taken with >> d,
    // select the CTB.
    const uint32_t mask = (1u << d) - 1;
    uint32_t spread[64];
    for (uint32_t v = 0; v <= mask && v < 64; v++) {
        spread[v] = 0;
        // Moves bit i to bit 2 * i, leaving a gap after each bit for the other coordinate: v = 5
        // (101) becomes 17 (10001).
        for (int i = 0; i < d; i++)
            spread[v] |= ((v >> i) & 1u) << (2 * i);
    }
    for (uint32_t y = 0; y < sps->picHeightInMinTbs; y++) {
        const uint32_t *rowTs = pps->ctbAddrRsToTs + W * (y >> d);
        // Doubling shifts the spread bits of y into the gaps left by x, so the later addition
        // never carries between the two.
        const uint32_t yPart = 2 * spread[y & mask];
        uint32_t *out = pps->minTbAddrZs + y * sps->picWidthInMinTbs;
        // Each CTB owns 1 << (2 * d) consecutive addresses, starting at its tile-scan address
        // times that number. With d = 2, the block at x = 3, y = 1 of a CTB adds spread[3] + 2 *
        // spread[1] = 5 + 2 = 7 to rowTs * 16.
        for (uint32_t x = 0; x < sps->picWidthInMinTbs; x++)
            out[x] = (rowTs[x >> d] << (2 * d)) + spread[x & mask] + yPart;
    }
}

namespace {

// The parse's input: the reader's bytes from the one it stands in.
struct PpsBytes {
    const uint8_t *data;
    uint32_t size;
    // Kept with the bytes because equal bytes read from another bit position would be another PPS.
    int32_t bitsLeft;
};

PpsBytes ppsBytes(const RuxaH265BitReader *r)
{
    // The byte being read lies one before pNext. If the end is not beyond it, the size becomes 0
    // instead of a wrapped difference.
    const uint8_t *from = r->pNext - 1;
    const uint32_t size = r->pEnd > from ? (uint32_t)(r->pEnd - from) : 0;
    return {from, size, r->bitsLeft};
}

// The PPS stored under the id this one carries, when its bytes are these
// and the next slice starts a picture: it stands as it is. Its SPS is the
// one it was built with, since an SPS of other content drops the PPSs
// that refer to its id.
RuxaH265PPS *sameAsStored(const RuxaH265BitReader *r, const RuxaH265DecState *st)
{
    if (!(st->roadFlags & kRoadNewPicture))
        return nullptr;
    // The id is read from a copy, so the caller's reader stays where it was and a full parse can
    // still start at the id.
    RuxaH265BitReader peek = *r;
    const uint32_t id = srnReadUe(&peek);
    // An id out of range is no match here; the full parse then reads it again and reports the
    // error.
    if (id > 63)
        return nullptr;
    RuxaH265PPS *old = st->ppsTable[id];
    const PpsBytes in = ppsBytes(r);
    // A rawSize of 0 marks a record whose bytes were not kept, so it never matches. Size and bit
    // position are compared before the bytes, which also keeps the compare within what was stored
    // in rawBytes.
    if (!old || !old->rawSize || old->rawSize != in.size || old->rawBitsLeft != in.bitsLeft ||
        !st->spsTable[old->pps_seq_parameter_set_id])
        return nullptr;
    return st->pfnMemcmp(old->rawBytes, in.data, in.size) == 0 ? old : nullptr;
}

} // namespace

int appiParsePPS_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st)
{
    // A match leaves the table and the record untouched, and the reader is not advanced past the
    // PPS. The log lines and the hook call are repeated so that observers see the same as after a
    // full parse.
    if (const RuxaH265PPS *same = sameAsStored(r, st)) {
        // The lines a parse of these bytes logs.
        if (same->entropy_coding_sync_enabled_flag)
            SRN_INFO(st, "WPP enabled.");
        if (same->tiles_enabled_flag)
            SRN_INFO(st, "Tile enabled, %dx%d tiles, uniform spacing %d, filter %d", (int)same->numTileColumns,
                     (int)same->numTileRows, same->uniform_spacing_flag, same->loop_filter_across_tiles_enabled_flag);
        if (st->headerHook)
            st->headerHook(st->headerHookCtx, 34, same, st);
        return RUXA_STATUS_NOERR;
    }
    // Taken before the first read, because the reads below move the reader and these bytes are
    // stored with the record at the end.
    const PpsBytes in = ppsBytes(r);
    // Zeroed memory matters twice: syntax elements that are absent from the stream keep the value
    // 0, and the fail path can tell arrays that were never allocated by their null pointers.
    RuxaH265PPS *pps = (RuxaH265PPS *)srnCalloc(st, sizeof(RuxaH265PPS));
    if (!pps) {
        SRN_ERROR0(st);
        return RUXA_STATUS_MEMORY_ERR;
    }
    // The result of a rejection unless changed before the jump, as ALLOC and the tiles-with-WPP
    // case do. The locals of the parse sit in a block of their own because C++ forbids a goto that
    // jumps forward past an initialised variable into its scope.
    int status = RUXA_STATUS_STREAM_ERR;
    const RuxaH265SPS *sps = nullptr;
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
// Usable only for the uint32_t array fields of pps. A null result counts as out of memory, so a
// request for zero bytes must not go through it.
#define ALLOC(field, bytes)                                                                  \
    do {                                                                                     \
        pps->field = (uint32_t *)srnMalloc(st, (bytes));                                     \
        if (!pps->field) {                                                                   \
            SRN_ERROR0(st);                                                                  \
            status = RUXA_STATUS_MEMORY_ERR;                                                 \
            goto fail;                                                                       \
        }                                                                                    \
    } while (0)
    {
        uint32_t id = srnReadUe(r);
        if (id > 63)
            REJECT0();
        pps->pps_pic_parameter_set_id = (uint8_t)id;
        // The old record leaves the table before the rest is parsed, so after a later rejection
        // this id has no PPS until a good one arrives.
        if (st->ppsTable[id])
            appiFreePPS_H265Dec(&st->ppsTable[id], st);
        // The SPS must already be stored, because the ranges and array sizes below come from it.
        uint32_t spsId = srnReadUe(r);
        if (spsId > 15 || !st->spsTable[spsId])
            REJECT0();
        pps->pps_seq_parameter_set_id = (uint8_t)spsId;
        sps = st->spsTable[spsId];
        const uint32_t W = sps->picWidthInCtbsY, H = sps->picHeightInCtbsY;

        pps->dependent_slice_segments_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->output_flag_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->num_extra_slice_header_bits = (uint8_t)_appiReadBits_H265Dec(3, r);
        pps->sign_data_hiding_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->cabac_init_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        // Added in 64 bits so that a huge coded value cannot wrap to 0 and pass the test. Coded
        // values 0..14 are accepted, giving 1..15.
        uint64_t l0 = (uint64_t)srnReadUe(r) + 1, l1 = (uint64_t)srnReadUe(r) + 1;
        if (l0 > 15 || l1 > 15)
            REJECT0();
        pps->numRefIdxL0DefaultActive = (uint8_t)l0;
        pps->numRefIdxL1DefaultActive = (uint8_t)l1;
        int32_t initQp = srnReadSe(r);
        // H.265 7.4.3.3: -(26 + QpBdOffsetY)..25.
        if (initQp < -(26 + sps->qpBdOffsetY) || initQp > 25)
            REJECT("Illegal init_qp_minus26 %d", initQp);
        pps->init_qp_minus26 = (int8_t)initQp;
        pps->constrained_intra_pred_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->transform_skip_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->cu_qp_delta_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (pps->cu_qp_delta_enabled_flag) {
            uint32_t depth = srnReadUe(r);
            // H.265 7.4.3.3: at most log2_diff_max_min_luma_coding_block_size.
            if (depth > sps->log2_diff_max_min_luma_coding_block_size)
                REJECT("Illegal diff_cu_qp_delta_depth %d", (int)(depth > 1000 ? 1000 : depth));
            pps->diff_cu_qp_delta_depth = (uint8_t)depth;
        }
        int32_t cb = srnReadSe(r);
        if (cb < -12 || cb > 12)
            REJECT("Illegal pps_cb_qp_offset %d", cb);
        int32_t cr = srnReadSe(r);
        if (cr < -12 || cr > 12)
            REJECT("Illegal pps_cr_qp_offset %d", cr);
        pps->pps_cb_qp_offset = (int8_t)cb;
        pps->pps_cr_qp_offset = (int8_t)cr;
        pps->pps_slice_chroma_qp_offsets_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->weighted_pred_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->weighted_bipred_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->transquant_bypass_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->tiles_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->entropy_coding_sync_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (pps->entropy_coding_sync_enabled_flag) {
            SRN_INFO(st, "WPP enabled.");
            if (pps->tiles_enabled_flag) {
                SRN_ERROR(st, "Both Tile and WPP enabled, currently not supported.");
                status = RUXA_STATUS_NOTSUPPORTED_ERR;
                goto fail;
            }
        }
        if (pps->tiles_enabled_flag) {
            // Also widened before the + 1, for the same wrap-around reason.
            uint64_t cols = (uint64_t)srnReadUe(r) + 1, rows = (uint64_t)srnReadUe(r) + 1;
            pps->uniform_spacing_flag = (uint8_t)_appiReadBit_H265Dec(r);
            // Every tile needs at least one CTB in each direction. Testing this before the
            // allocations also bounds their sizes by the picture.
            if (cols > W || rows > H)
                REJECT("Illegal tile columns %d or rows %d", (int)(cols > 0x7fffffff ? 0x7fffffff : cols),
                       (int)(rows > 0x7fffffff ? 0x7fffffff : rows));
            pps->numTileColumns = (uint32_t)cols;
            pps->numTileRows = (uint32_t)rows;
            ALLOC(colWidth, 4 * cols);
            ALLOC(rowHeight, 4 * rows);
            ALLOC(colBd, 4 * (cols + 1));
            ALLOC(rowBd, 4 * (rows + 1));
            ALLOC(ctbColToTileCol, 4 * (uint64_t)W);
            if (pps->uniform_spacing_flag) {
                // Differences of rounded-down boundaries always add up to W. With W = 10 and 3
                // columns the boundaries are 0, 3, 6, 10 and the widths 3, 3, 4.
                for (uint32_t i = 0; i < cols; i++)
                    pps->colWidth[i] = ((i + 1) * W) / (uint32_t)cols - (i * W) / (uint32_t)cols;
                for (uint32_t j = 0; j < rows; j++)
                    pps->rowHeight[j] = ((j + 1) * H) / (uint32_t)rows - (j * H) / (uint32_t)rows;
            } else {
                uint64_t sum = 0;
                // The last width is not coded, so one column reads nothing here. The clamp only
                // makes the value fit; sum takes the full value, so a clamped width always ends in
                // the rejection below.
                for (uint32_t i = 0; i + 1 < cols; i++) {
                    uint64_t v = (uint64_t)srnReadUe(r) + 1;
                    sum += v;
                    pps->colWidth[i] = (uint32_t)(v > W ? W : v);
                }
                // Equality is refused too, since the last column would be left with no CTBs. With
                // W = 10 and coded widths 4 and 3, the last one gets 10 - 7 = 3.
                if (sum >= W)
                    REJECT("Illegal tile widths");
                pps->colWidth[cols - 1] = W - (uint32_t)sum;
                sum = 0;
                for (uint32_t j = 0; j + 1 < rows; j++) {
                    uint64_t v = (uint64_t)srnReadUe(r) + 1;
                    sum += v;
                    pps->rowHeight[j] = (uint32_t)(v > H ? H : v);
                }
                if (sum >= H)
                    REJECT("Illegal tile heights");
                pps->rowHeight[rows - 1] = H - (uint32_t)sum;
            }
            pps->colBd[0] = 0;
            // Running sums: tile i covers colBd[i] up to but not including colBd[i + 1], and the
            // closing entry equals W.
            for (uint32_t i = 0; i < cols; i++)
                pps->colBd[i + 1] = pps->colBd[i] + pps->colWidth[i];
            pps->rowBd[0] = 0;
            for (uint32_t j = 0; j < rows; j++)
                pps->rowBd[j + 1] = pps->rowBd[j] + pps->rowHeight[j];
            for (uint32_t x = 0, i = 0; x < W; x++) {
                // Since x only grows, i never has to go back, and the closing boundary W stops the
                // loop at the last column.
                while (x >= pps->colBd[i + 1])
                    i++;
                pps->ctbColToTileCol[x] = i;
            }
            pps->loop_filter_across_tiles_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
            SRN_INFO(st, "Tile enabled, %dx%d tiles, uniform spacing %d, filter %d", (int)cols, (int)rows,
                     pps->uniform_spacing_flag, pps->loop_filter_across_tiles_enabled_flag);
        } else {
            // Without tiles the picture is described as one tile covering all of it, so users of
            // these arrays need no special case.
            pps->numTileColumns = pps->numTileRows = 1;
            pps->uniform_spacing_flag = 1;
            pps->loop_filter_across_tiles_enabled_flag = 1;
            ALLOC(colWidth, 4);
            ALLOC(rowHeight, 4);
            ALLOC(colBd, 8);
            ALLOC(rowBd, 8);
            ALLOC(ctbColToTileCol, 4 * (uint64_t)W);
            pps->colWidth[0] = W;
            pps->rowHeight[0] = H;
            pps->colBd[0] = 0;
            pps->colBd[1] = W;
            pps->rowBd[0] = 0;
            pps->rowBd[1] = H;
            st->pfnMemset(pps->ctbColToTileCol, 0, 4 * W);
        }
        pps->pps_loop_filter_across_slices_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        pps->deblocking_filter_control_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (pps->deblocking_filter_control_present_flag) {
            pps->deblocking_filter_override_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
            pps->pps_deblocking_filter_disabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (!pps->pps_deblocking_filter_disabled_flag) {
                int32_t beta = srnReadSe(r);
                if (beta < -6 || beta > 6)
                    REJECT("Illegal pps_beta_offset_div2 %d", beta);
                int32_t tc = srnReadSe(r);
                if (tc < -6 || tc > 6)
                    REJECT("Illegal pps_tc_offset_div2 %d", tc);
                // The stream carries half the offset, so the coded range -6..6 is stored as
                // -12..12. Both stay 0 when the values are not sent.
                pps->ppsBetaOffset = (int8_t)(beta * 2);
                pps->ppsTcOffset = (int8_t)(tc * 2);
            }
        }
        pps->pps_scaling_list_data_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (pps->pps_scaling_list_data_present_flag) {
            // The defaults must be set first, because the parse writes into the same
            // scalingFactors. If it fails, the caller gets the stream error set above, whatever
            // code the list parser returned.
            _appiSetDefaultScalingList_H265Dec(&pps->scalingFactors, st);
            if (_appiParseScalingList_H265Dec(r, &pps->scalingFactors, st) != RUXA_STATUS_NOERR)
                goto fail;
        }
        pps->lists_modification_present_flag = (uint8_t)_appiReadBit_H265Dec(r);
        // The stored level includes the + 2. With ctbLog2SizeY = 4 the coded values 0..2 are
        // accepted and give 2..4; the message prints the coded value, capped at 998.
        uint64_t pml = (uint64_t)srnReadUe(r) + 2;
        // H.265 7.4.3.3: 2..CtbLog2SizeY.
        if (pml > sps->ctbLog2SizeY)
            REJECT("Illegal log2_parallel_merge_level_minus2 %d", (int)(pml > 1000 ? 998 : pml - 2));
        pps->log2ParMrgLevel = (uint8_t)pml;
        pps->slice_segment_header_extension_present_flag = (uint8_t)_appiReadBit_H265Dec(r);

        const uint64_t size = sps->picSizeInCtbsY;
        ALLOC(ctbAddrRsToTs, 4 * size);
        ALLOC(ctbAddrTsToRs, 4 * size);
        ALLOC(tileId, 4 * size);
        ALLOC(tileFirstCtbAddrRs, 4 * (uint64_t)pps->numTileColumns * pps->numTileRows);
        ALLOC(minTbAddrZs, 4 * (uint64_t)sps->picWidthInMinTbs * sps->picHeightInMinTbs);
        if (pps->tiles_enabled_flag) {
            // An array with no entries is not requested at all.
            pps->tileRowEdgeBytes = 4 * (pps->numTileRows - 1) * W;
            // One entry per CTB row for each inner column boundary. With 2 columns and 1 row of
            // tiles this is 4 * H bytes, while tileRowEdgeBytes is 0 and its array stays null.
            pps->tileColEdgeBytes = 4 * (pps->numTileColumns - 1) * H;
            if (pps->tileRowEdgeBytes)
                ALLOC(tileRowEdgeMarks, pps->tileRowEdgeBytes);
            if (pps->tileColEdgeBytes)
                ALLOC(tileColEdgeMarks, pps->tileColEdgeBytes);
        }
        // Comes after the last allocation and check, as it writes to the arrays without testing
        // them.
        buildAddressTables(pps, sps);
    }
    // Kept for a re-sent copy; without them the next copy is parsed anew.
    if (in.size <= sizeof(pps->rawBytes)) {
        // A PPS too long for rawBytes is still valid; its rawSize stays 0, which sameAsStored
        // takes as no match.
        st->pfnMemcpy(pps->rawBytes, in.data, in.size);
        pps->rawSize = in.size;
        pps->rawBitsLeft = in.bitsLeft;
    }
#undef REJECT
#undef REJECT0
#undef ALLOC
    // The record enters the table only when complete, so lookups never meet a half-built one. The
    // table owns it from here on.
    st->ppsTable[pps->pps_pic_parameter_set_id] = pps;
    if (st->headerHook)
        st->headerHook(st->headerHookCtx, 34, pps, st);
    return RUXA_STATUS_NOERR;
fail:
    // Freed at once rather than retired, since no table entry refers to this record yet.
    srnFreePpsRecord(pps, st);
    return status;
}
