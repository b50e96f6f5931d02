// NAL flow over crafted streams and x265 fixtures.
#include "test_util.h"

#include <map>

namespace {

// The parameter sets a slice needs, in the order they refer to each other. Tests feed these first
// and then their slices, changing only the options they are about.
std::vector<std::vector<uint8_t>> headers(const SpsOpt &s = {}, const PpsOpt &p = {})
{
    return {make_vps(), make_sps(s), make_pps(p)};
}

TEST(Stream, OneIdrPictureComesOutCropped)
{
    Decoder d;
    // This test calls aracd_decode directly for the VPS, to check the raw status fields and the
    // call without a status.
    aracd_stat st;
    sxqk_bitb b{};
    auto vps = make_vps();
    b.addr = vps.data();
    b.size = static_cast<int>(vps.size());
    ASSERT_EQ(aracd_decode(d.h, &b, &st), 0);
    EXPECT_EQ(st.pic_cnt, -1);
    EXPECT_EQ(st.nal_type, 32);
    EXPECT_EQ(st.slice_kind, 3);
    EXPECT_EQ(st.nal_bytes, static_cast<int>(vps.size()));
    ASSERT_EQ(aracd_decode(d.h, &b, nullptr), 0); // a null status works
    SpsOpt so;
    // In 4:2:0 the crop offset counts units of two luma rows, so 4 removes 8 rows and a height of
    // 64 comes out as 56.
    so.conf_bottom = 4;
    ASSERT_EQ(d.feed(make_sps(so)), 0);
    ASSERT_EQ(d.feed(make_pps({})), 0);
    ASSERT_EQ(d.feed(make_slice({})), 0);
    EXPECT_EQ(d.st.pic_cnt, 1);
    EXPECT_EQ(d.st.nal_type, 19);
    EXPECT_EQ(d.st.slice_kind, 1);
    // 26 plus init_qp_minus26 plus the slice's delta, both 0 here.
    EXPECT_EQ(d.st.slice_qp, 26);
    d.set(ARACD_CFG_FLUSH, 1);
    sxqk_imgb *img = nullptr;
    int poc;
    ASSERT_EQ(d.pull(&poc, &img), 0);
    EXPECT_EQ(img->colour, 11);
    EXPECT_EQ(img->width, 64);
    EXPECT_EQ(img->height, 56);
    EXPECT_EQ(static_cast<uint8_t *>(img->addr[0])[0], 128);
    // border expansion ran before the picture was handed out
    EXPECT_EQ(static_cast<uint8_t *>(img->addr[0])[-80], 128);
    aracd_delete(d.h); // the held image outlives the decoder
    // Cleared because d still goes out of scope at the end of the test and would otherwise carry
    // the deleted pointer.
    d.h = nullptr;
    EXPECT_EQ(static_cast<uint8_t *>(img->addr[1])[5], 128);
    img->release(img);
}

TEST(Stream, UnitTypesAndMissingSets)
{
    Decoder d;
    BitWriter aud;
    aud.u(3, 0);
    aud.trailing();
    EXPECT_EQ(d.feed(nal(35, aud)), 0);
    EXPECT_EQ(d.st.pic_cnt, -1);
    BitWriter none;
    EXPECT_EQ(d.feed(nal(36, none)), 0); // end of sequence
    EXPECT_EQ(d.feed(nal(41, none)), 0); // reserved: ignored
    EXPECT_EQ(d.feed(nal(12, none)), 0); // reserved VCL type: ignored
    EXPECT_EQ(d.feed(make_slice({})), ARACD_ERR_STATE); // no PPS yet
    // A slice refused for its missing PPS must not leave a half-opened picture behind.
    EXPECT_EQ(d.h->pic, nullptr);
    BitWriter badaud;
    // Three bits of picture type and five zero bits fill the byte, so the stop bit that must
    // follow the type is missing.
    badaud.u(3, 0);
    badaud.u(5, 0); // no stop bit
    EXPECT_EQ(d.feed(nal(35, badaud)), ARACD_ERR_BITSTREAM);
    // Contains no 0 0 1 start code, so no NAL header can be located.
    std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
    EXPECT_EQ(d.feed(junk), ARACD_ERR_BITSTREAM);
    // a unit of another layer is skipped
    auto other = make_slice({});
    other[5 - 1] |= 0; // layer id sits across the two header bytes
    other[4] |= 1;     // nuh_layer_id 32
    // The parameter sets are fed first so that the 0 below comes from skipping the layer: without
    // them a slice that was not skipped would fail with ARACD_ERR_STATE anyway.
    for (auto &u : headers())
        ASSERT_EQ(d.feed(u), 0);
    EXPECT_EQ(d.feed(other), 0);
    EXPECT_EQ(d.st.pic_cnt, -1);
}

TEST(Stream, UnsupportedFormatsAreRefused)
{
    struct Case {
        int cfi, bd, bdc, result;
    } cases[] = {{0, 8, 8, ARACD_ERR_UNSUPPORTED}, {3, 8, 8, ARACD_ERR_UNSUPPORTED},
                 {1, 8, 10, ARACD_ERR_UNSUPPORTED}, {1, 10, 8, ARACD_ERR_UNSUPPORTED},
                 {2, 10, 12, 0},                    {1, 12, 12, 0}};
    for (auto &c : cases) {
        Decoder d;
        SpsOpt s;
        s.cfi = c.cfi;
        s.bit_depth = c.bd;
        s.bit_depth_c = c.bdc;
        // Parameter sets in a refused format are still accepted; the refusal comes with the first
        // slice that uses them. Unequal depths pass when both are above 8 bits (10 and 12), not
        // when one of them is 8.
        for (auto &u : headers(s))
            ASSERT_EQ(d.feed(u), 0);
        EXPECT_EQ(d.feed(make_slice({})), c.result) << c.cfi << " " << c.bd << " " << c.bdc;
        if (c.result == 0) {
            d.set(ARACD_CFG_FLUSH, 1);
            sxqk_imgb *img = nullptr;
            ASSERT_EQ(d.pull(nullptr, &img), 0);
            EXPECT_EQ(img->colour, c.cfi == 2 ? 61 : 60);
            // The crafted slice decodes to mid-grey, 512 at 10 bits and 2048 at 12, stored as
            // 16-bit samples.
            EXPECT_EQ(reinterpret_cast<uint16_t *>(img->addr[0])[0], 1 << (c.bd - 1));
            img->release(img);
        }
    }
}

TEST(Stream, FormatChangeRebuildsTheBuffers)
{
    Decoder d;
    d.set(ARACD_CFG_FLUSH, 1);
    // Returning to 8 bits at the end checks the change in both directions. Flush mode is set once
    // and has to survive the rebuilds, as each round pulls its picture right away.
    for (int bd : {8, 10, 8}) {
        SpsOpt s;
        s.bit_depth = bd;
        for (auto &u : headers(s))
            ASSERT_EQ(d.feed(u), 0);
        ASSERT_EQ(d.feed(make_slice({})), 0);
        sxqk_imgb *img = nullptr;
        ASSERT_EQ(d.pull(nullptr, &img), 0);
        EXPECT_EQ(img->colour, bd == 8 ? 11 : 60);
        img->release(img);
    }
}

TEST(Stream, TileLimits)
{
    // The picture has 10 x 11 CTBs, so 10 columns and 11 rows would each fit it and are refused
    // for the decoder's own limits. Widths 5 and 5 use up all 10 CTBs and leave nothing for the
    // third column.
    struct Case {
        int cols, rows;
        bool uniform;
        std::vector<int> widths;
        int result;
    } cases[] = {
        {9, 10, true, {}, 0},
        {10, 2, true, {}, ARACD_ERR_UNSUPPORTED},
        {2, 11, true, {}, ARACD_ERR_UNSUPPORTED},
        {3, 1, false, {4, 4}, 0},
        {3, 1, false, {5, 5}, ARACD_ERR_BITSTREAM}, // explicit widths reach the picture width
    };
    for (auto &c : cases) {
        Decoder d;
        SpsOpt s;
        s.width = 160; // 10 x 11 CTBs of 16
        s.height = 176;
        PpsOpt p;
        p.tiles_cols = c.cols;
        p.tiles_rows = c.rows;
        p.uniform = c.uniform;
        p.col_widths = c.widths;
        // The PPS is accepted even with impossible tiles, as the error is expected from the slice,
        // where the picture size from the SPS is in use too.
        for (auto &u : headers(s, p))
            ASSERT_EQ(d.feed(u), 0);
        SliceOpt so;
        so.entry_points = true;
        EXPECT_EQ(d.feed(make_slice(so)), c.result) << c.cols << "x" << c.rows;
        if (c.result == 0 && !c.uniform) {
            // The last column gets what the explicit ones leave: 10 - 4 - 4 = 2 CTBs.
            EXPECT_EQ(d.h->tiles[2].width, 2);
        }
    }
}

TEST(Stream, EntryPointsAndQpAreBounded)
{
    // SliceQpY is 26 + init_qp_minus26 + qp_delta and must lie in 0 to 51 for 8-bit video: 26 + 25
    // + 1 = 52 and 26 - 26 - 1 = -1 are both refused. Four offsets mean five substreams, but the
    // 64-row picture has only 4 CTB rows.
    struct Case {
        std::vector<uint32_t> offsets;
        int init_qp_minus26, qp_delta, result;
    } cases[] = {
        {{2}, 0, 0, 0},                       // substream 2 starts inside the unit
        {{5000}, 0, 0, ARACD_ERR_BITSTREAM},  // beyond the unit
        {{1, 1, 1, 1}, 0, 0, ARACD_ERR_BITSTREAM}, // more substreams than CTB rows
        {{}, 25, 1, ARACD_ERR_BITSTREAM},     // SliceQpY 52
        {{}, -26, 0, 0},                      // SliceQpY 0
        {{}, -26, -1, ARACD_ERR_BITSTREAM},   // below -QpBdOffsetY of 8-bit video
    };
    for (auto &c : cases) {
        Decoder d;
        PpsOpt p;
        p.wpp = true;
        p.init_qp_minus26 = c.init_qp_minus26;
        for (auto &u : headers({}, p))
            ASSERT_EQ(d.feed(u), 0);
        SliceOpt o;
        o.entry_points = true;
        o.entry_offsets = c.offsets;
        o.qp_delta = c.qp_delta;
        auto unit = make_slice(o);
        // more slice data: cabac_zero_words, the only bytes allowed after
        // the trailing bits
        const uint8_t zero_words[] = {0, 0, 3, 0, 0, 3, 0, 0};
        // The eight extra bytes lengthen the unit so that offset 2 points inside it, while 5000
        // stays far beyond its end.
        unit.insert(unit.end(), zero_words, zero_words + 8);
        EXPECT_EQ(d.feed(unit), c.result) << c.offsets.size() << " " << c.qp_delta;
    }
}

// A slice function that decodes one CTU per segment, so that pictures of
// many segments can be built from tiny slices.
int one_ctu_slice(aracd_ctx *h, aracd_eco *)
{
    // Pretends that all CTUs up to and including the segment's first are done. Of 128 CTUs,
    // address 126 leaves 1 remaining and the picture open; only address 127 would bring the count
    // to 0.
    h->ctu_remaining = h->f_ctb - h->sh.slice_segment_address - 1;
    return 0;
}

TEST(Stream, SlicesUpTo127AndTheLastCtuCompletes)
{
    Decoder d;
    SpsOpt s;
    s.width = 256; // 16 x 8 CTBs = 128 CTUs
    s.height = 128;
    for (auto &u : headers(s))
        ASSERT_EQ(d.feed(u), 0);
    // From here on the slice data is not parsed, so each tiny slice counts as one CTU whatever it
    // contains.
    d.h->ppi.dec_slice = one_ctu_slice;
    // Addresses 0 to 126 take up the 127 independent segments a picture may have, and one CTU is
    // still open at the end, so none of them completes the picture.
    for (int i = 0; i < 127; i++) {
        SliceOpt o;
        o.first = i == 0;
        o.address = static_cast<uint32_t>(i);
        o.address_bits = 7;
        ASSERT_EQ(d.feed(make_slice(o)), 0) << i;
        EXPECT_EQ(d.st.pic_cnt, -1);
    }
    int w = 0, size = 4;
    EXPECT_EQ(aracd_config(d.h, ARACD_CFG_GET_WIDTH, &w, &size), 0); // picture in progress
    EXPECT_EQ(w, 256);
    // Segments are numbered from 1 in this table, so the 127th one is at index 127 and starts at
    // CTU 126.
    EXPECT_EQ(d.h->slice_start.addr[127], 126);
    SliceOpt last;
    last.first = false;
    last.address = 127;
    last.address_bits = 7;
    EXPECT_EQ(d.feed(make_slice(last)), ARACD_ERR_BITSTREAM); // a 128th independent segment
    EXPECT_EQ(d.st.pic_cnt, -1);
    // the next picture pushes the incomplete one
    d.h->ppi.dec_slice = aracd_dec_slice;
    SliceOpt next;
    ASSERT_EQ(d.feed(make_slice(next)), 0);
    // The incomplete picture was counted too, which makes this one the second.
    EXPECT_EQ(d.st.pic_cnt, 2);
}

TEST(Stream, PocFromPrevTid0PicAndLongTermLists)
{
    Decoder d;
    SpsOpt s;
    // Four LSBs wrap at 16, so a few pictures are enough to need the POC's upper part.
    s.log2_poc_lsb = 4;
    s.lt_present = 1;
    for (auto &u : headers(s))
        ASSERT_EQ(d.feed(u), 0);
    SliceOpt o;
    o.log2_poc_lsb = 4;
    o.lt_present = true;
    ASSERT_EQ(d.feed(make_slice(o)), 0); // IDR, POC 0
    // LSB 2 after POC 12 is a wrap, since the drop of 10 is at least half of 16, and gives 18.
    // That picture has TemporalId 1, so LSB 5 is again measured from 12: a drop of 7 is no wrap
    // and the POC is 5.
    struct Pic {
        int nal_type, tid, lsb, poc;
        std::vector<int> neg, pos, lt;
    } pics[] = {
        {1, 0, 6, 6, {}, {}, {0}},      // POC 0 kept as a long-term picture
        {1, 0, 12, 12, {-6}, {}, {0}},
        {1, 1, 2, 18, {-6}, {}, {0}},   // TemporalId 1: not prevTid0Pic
        {1, 0, 5, 5, {}, {7}, {0}},     // from 12, not from 2 (which would give 21)
    };
    for (auto &p : pics) {
        SliceOpt q;
        q.nal_type = p.nal_type;
        q.tid = p.tid;
        q.slice_type = 1;
        q.log2_poc_lsb = 4;
        q.lt_present = true;
        q.poc_lsb = p.lsb;
        q.neg = p.neg;
        q.pos = p.pos;
        q.lt_lsb = p.lt;
        q.num_ref_l0 = 2;
        ASSERT_EQ(d.feed(make_slice(q)), 0) << p.poc;
        EXPECT_EQ(d.h->poc, p.poc);
    }
    // the last picture lists POC 12 (short-term, after it) and POC 0 (long-term)
    const aracd_slice_list &l0 = d.h->slice_refs[1].list[0];
    // The picture before POC 5 in the reference set is none at all, so list 0 takes the following
    // one, 5 + 7 = 12, ahead of the long-term picture.
    ASSERT_EQ(l0.length, 2);
    EXPECT_EQ(l0.poc[0], 12);
    EXPECT_EQ(l0.poc[1], 0);
    EXPECT_NE(l0.pic[1], nullptr);
}

TEST(Stream, DependentSegmentNeedsAnIndependentOne)
{
    Decoder d;
    PpsOpt p;
    p.dependent_slices = true;
    for (auto &u : headers({}, p))
        ASSERT_EQ(d.feed(u), 0);
    // A dependent segment takes most of its header from the independent segment before it in the
    // same picture, and here there is none.
    SliceOpt dep;
    dep.first = false;
    dep.dependent = 1;
    dep.address = 3;
    dep.address_bits = 4;
    EXPECT_EQ(d.feed(make_slice(dep)), ARACD_ERR_BITSTREAM);
    SliceOpt first;
    first.dependent = 0;
    ASSERT_EQ(d.feed(make_slice(first)), 0);
    // The refused segment counted no picture, and the decoder takes a regular one right after the
    // error.
    EXPECT_EQ(d.st.pic_cnt, 1);
}

TEST(Stream, ResetDropsWaitingPictures)
{
    Decoder d;
    for (auto &u : headers())
        ASSERT_EQ(d.feed(u), 0);
    ASSERT_EQ(d.feed(make_slice({})), 0);
    d.set(ARACD_CFG_FLUSH, 1);
    d.set(ARACD_CFG_RESET, 1);
    // The decoded picture was never pulled, and flush mode would have let it out; after the reset
    // and one more unit the pull has to find nothing.
    ASSERT_EQ(d.feed(make_vps()), 0);
    EXPECT_EQ(d.pull(), ARACD_PULL_NOTHING);
    EXPECT_EQ(d.h->pm.flush, 0); // the reset also ends flush mode
}

TEST(Stream, EndOfSequenceStartsANewSequence)
{
    Decoder d;
    SpsOpt s;
    s.log2_poc_lsb = 4;
    for (auto &u : headers(s))
        ASSERT_EQ(d.feed(u), 0);
    SliceOpt idr;
    idr.log2_poc_lsb = 4;
    ASSERT_EQ(d.feed(make_slice(idr)), 0);
    SliceOpt p;
    p.nal_type = 1;
    p.slice_type = 1;
    p.log2_poc_lsb = 4;
    p.poc_lsb = 2;
    p.neg = {-2};
    ASSERT_EQ(d.feed(make_slice(p)), 0);
    BitWriter none;
    // Without this unit the CRA's LSB 14 would be measured from POC 2. The jump of 12 would count
    // as a backward wrap and give POC -2.
    ASSERT_EQ(d.feed(nal(36, none)), 0);
    SliceOpt cra = p;
    cra.nal_type = 21;
    cra.slice_type = 2;
    cra.poc_lsb = 14;
    cra.neg = {};
    ASSERT_EQ(d.feed(make_slice(cra)), 0);
    EXPECT_EQ(d.h->poc, 14); // POC MSB 0, not -16 from the previous sequence
    EXPECT_EQ(d.st.pic_cnt, 3);
    // RASL pictures precede their CRA in output order and may refer to pictures from before it.
    // After an end of sequence those are gone (POC 13 - 3 = 10 was never decoded), so the unit
    // returns 0 but yields no picture.
    SliceOpt rasl = p;
    rasl.nal_type = 8;
    rasl.poc_lsb = 13;
    rasl.neg = {-3};
    ASSERT_EQ(d.feed(make_slice(rasl)), 0);
    EXPECT_EQ(d.st.pic_cnt, -1); // not decodable: skipped
}

TEST(Stream, FixtureOutputOrderAndFlushMode)
{
    auto data = read_fixture("bpyramid.hevc");
    ASSERT_FALSE(data.empty());
    for (int flush : {0, 1}) {
        Decoder d;
        if (flush)
            d.set(ARACD_CFG_FLUSH, 1);
        std::vector<int> decoded, out;
        for (auto &u : split_units(data)) {
            ASSERT_GE(d.feed(u), 0);
            // consumed up to the unit's end (the slice data is not read yet)
            ASSERT_LE(d.st.nal_bytes, static_cast<int>(u.size()));
            // For units other than slices the parser must have reached the end of the payload, so
            // only zero padding may follow the bytes it reports as consumed.
            if (d.st.nal_type >= 32) {
                for (size_t i = static_cast<size_t>(d.st.nal_bytes); i < u.size(); i++)
                    EXPECT_EQ(u[i], 0) << d.st.nal_type;
            }
            // One pull for each finished picture, as a player would do; whatever the reordering
            // still holds is drained by the flush after the loop.
            if (d.st.pic_cnt >= 0) {
                decoded.push_back(d.h->last_done_poc);
                int poc;
                if (d.pull(&poc) == 0)
                    out.push_back(poc);
            }
        }
        d.set(ARACD_CFG_FLUSH, 1);
        int poc;
        while (d.pull(&poc) == 0)
            out.push_back(poc);
        // Ascending POC equals output order only while the fixture stays a single coded video
        // sequence; a second IDR would restart the POCs and break this expectation.
        std::vector<int> sorted = decoded;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(out, flush ? decoded : sorted) << "flush " << flush;
        // Makes sure that the fixture really reorders pictures, since otherwise both modes would
        // give the same order and the test would prove nothing.
        EXPECT_NE(decoded, sorted);
    }
}

TEST(Stream, HashCheckReportsMismatch)
{
    // four intra pictures with both loop filters decode exactly; a flipped
    // bit in the MD5 of the second picture's hash SEI is reported once
    auto data = read_fixture("keyint1.hevc");
    ASSERT_FALSE(data.empty());
    for (int corrupt = 0; corrupt < 2; corrupt++) {
        Decoder d;
        d.set(ARACD_CFG_CHECK_HASH, 1);
        int mismatches = 0, hashes = 0;
        // Taken by value, so the flipped bit stays in this copy and data remains intact for the
        // second decoder.
        for (auto u : split_units(data)) {
            // Moves h to the first byte after the start code, which is 3 or 4 bytes long; that
            // byte holds the unit type, 40 being a suffix SEI.
            size_t h = 3;
            while (h < u.size() && u[h - 1] != 1)
                h++;
            if (h + 8 < u.size() && (u[h] >> 1 & 63) == 40 && ++hashes == 2 && corrupt)
                u[u.size() - 4] ^= 0x10; // inside the last plane's MD5
            mismatches += d.feed(u) == ARACD_ERR_HASH_MISMATCH;
        }
        EXPECT_EQ(hashes, 4);
        EXPECT_EQ(mismatches, corrupt) << "corrupt " << corrupt;
    }
    // The hash check is off in a new decoder, and the hash units must then pass without an error.
    Decoder quiet;
    for (auto &u : split_units(data))
        EXPECT_EQ(quiet.feed(u), 0);
}

TEST(Stream, SeiBeforeAnyVuiIsSkipped)
{
    auto data = read_fixture("aud_hrd.hevc");
    ASSERT_FALSE(data.empty());
    auto units = split_units(data);
    Decoder d;
    int seis = 0;
    for (auto &u : units) {
        // The header byte is at index 3 after a three-byte start code and at 4 after a four-byte
        // one. Only prefix SEI units (type 39) are fed, so the decoder never sees the stream's
        // parameter sets.
        int type = (u[u[2] == 1 ? 3 : 4] >> 1) & 63;
        if (type == 39) {
            EXPECT_EQ(d.feed(u), 0); // no SPS with VUI seen yet
            seis++;
        }
    }
    // Guards against a fixture without SEI units, which would pass the loop without testing
    // anything.
    EXPECT_GT(seis, 0);
    EXPECT_EQ(d.h->last_hrd, nullptr);
}

} // namespace

namespace {

TEST(Stream, CloneCopiesTheWindow)
{
    Decoder d;
    SpsOpt s;
    s.conf_bottom = 4;
    for (auto &u : headers(s))
        ASSERT_EQ(d.feed(u), 0);
    ASSERT_EQ(d.feed(make_slice({})), 0);
    int err;
    // Colour 60 is the format for more than 8 bits, while the picture is 8-bit (11). The refusal
    // must not use up the picture, as the next clone still gets it.
    sxqk_imgb *wrong = sxqk_imgb_create(64, 64, 60, 0, nullptr, nullptr, nullptr, nullptr, &err);
    EXPECT_EQ(aracd_clone(d.h, wrong), ARACD_ERR_IMAGE_FORMAT);
    wrong->release(wrong);
    sxqk_imgb *dst = sxqk_imgb_create(64, 64, 11, 0, nullptr, nullptr, nullptr, nullptr, &err);
    // The fill value differs from the grey 128 of the picture, so rows the clone leaves alone can
    // be told apart: row 55 is the last inside the 56-row window, row 56 the first outside.
    std::memset(dst->addr[0], 7, static_cast<size_t>(dst->stride[0]) * 64);
    EXPECT_EQ(aracd_clone(d.h, dst), 0);
    EXPECT_EQ(dst->width, 64);
    EXPECT_EQ(dst->height, 56);
    auto *y = static_cast<uint8_t *>(dst->addr[0]);
    EXPECT_EQ(y[55 * dst->stride[0]], 128);
    EXPECT_EQ(y[56 * dst->stride[0]], 7); // rows outside the window untouched
    // A successful clone takes the picture out of the queue as a pull does, so a second one finds
    // nothing.
    EXPECT_EQ(aracd_clone(d.h, dst), ARACD_PULL_NOTHING);
    dst->release(dst);
}

} // namespace
