// Limits of the parameter-set and slice-header parsers on hand-built
// units: the values the decoder refuses (with their messages), the ones it
// takes, and the reference-set and replacement faults.
#include <gtest/gtest.h>

#include <functional>

#include "srn_internal.h"
#include "support.h"
#include "synth.h"

using namespace srntest;

namespace {

// Feeds hand-built parameter sets and slices to a decoder one unit at a time and checks the
// status, the logged messages and the decoder's own tables. Most tests start from a default
// description, change a few fields, and send SPS, PPS and slice in that order, since each is
// parsed against the one before. UnitRun owns the decoder for one case, collects the POC of the
// pictures it outputs, and on destruction expects no live allocation. The log and the allocation
// counters are shared by all cases, so they are reset before the unit under test.
struct UnitRun {
    RuxaH265DecState *dec = nullptr;
    std::vector<uint8_t> buf;
    RuxaH265Bitstream bs{};
    // Kept between feeds, because the output queue hanging from it can still hold pictures that
    // wait for later ones.
    RuxaH265Picture pic{};
    std::vector<int32_t> outPoc;
    explicit UnitRun(bool wantThreads = false)
    {
        // Must come before the decoder is created, so that the live count checked in the
        // destructor covers this decoder alone.
        resetAlloc();
        resetLog();
        RuxaH265DecInitPar p = initPar();
        if (wantThreads) {
            p.multiThreadMode = 1;
            p.threadNumber = 3;
        }
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
        // Drops whatever creation logged; the tests count the lines of their own units.
        resetLog();
    }
    ~UnitRun()
    {
        DecoderFree_H265Video(&dec);
        // Holds for refused units as well: a parser that leaves early must not leave a record
        // behind.
        EXPECT_EQ(alloc().live, 0);
    }
    // Decodes one more unit; the buffer holds that unit alone.
    int feed(const std::vector<uint8_t> &unit, int *gotOut = nullptr)
    {
        buf = unit;
        // The pointers are set only after buf is assigned, because the assignment may move its
        // storage.
        bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
        int got = 0, s;
        // The same unit is offered again after a new-sequence status, or when a picture is
        // reported ready while the read position is still at the unit's first byte, meaning that
        // the unit has not been consumed. Any other status ends the loop and goes to the caller.
        do {
            s = DecodeFrame_H265Video(&bs, &pic, dec, &got);
            if (s == RUXA_STATUS_PICTURE_READY || s == RUXA_STATUS_BUFFER_FULL) {
                // Takes only the number of pictures reported from the head of the queue; those
                // behind them stay queued. The released flags are set before command 2 hands the
                // queue back to the decoder.
                for (RuxaH265PicNode *n = pic.pOutputQueue; n && got > 0; n = n->next, got--) {
                    outPoc.push_back(n->pic->poc);
                    n->pic->flags |= RUXA_H265_PIC_RELEASED;
                }
                DecoderSendCmd_H265Video(2, nullptr, &pic, dec);
                // Counts rounds that ended in a ready or full status, not pictures, and adds to
                // the caller's value, which must therefore start at 0.
                if (gotOut)
                    (*gotOut)++;
            }
        } while (s == RUXA_STATUS_NEW_SEQUENCE || (s == RUXA_STATUS_PICTURE_READY && bs.pCurrent == buf.data()));
        return s;
    }
};

// The edit is applied to a default description, so a case differs from an accepted set only in the
// fields it names. A status of 0 can go together with a message: some values are complained about
// and still taken.
struct SpsCase {
    const char *what;
    std::function<void(SpsDesc &)> edit;
    int status;
    const char *message;  // an Error line that must appear, or nullptr
};

} // namespace

// Many cases come in pairs on either side of a limit, such as 30 buffers taken and 31 refused. The
// largest picture, 8192 x 4352, has exactly the 35651584 luma samples that level 6.2 allows.
TEST(SornetLimits, SequenceParameterSets)
{
    // Window offsets count in units of two luma samples. On the default width of 64, 16 + 16
    // removes all 64 samples and is refused, while 14 + 14 removes 56 and leaves 8; 31 at the top
    // leaves 2 of 64 rows. Block sizes add up as logarithms: 3 + 4 gives a CTB of 128. With
    // 16-sample coding blocks 1920 is aligned, but 1080 / 16 is 67.5.
    const SpsCase cases[] = {
        {"defaults", [](SpsDesc &) {}, 0, nullptr},
        {"buffering 30 over the level's DPB size", [](SpsDesc &d) { d.bufferingMinus1 = 29; }, 0,
         "layer 0, illegal sps_max_dec_pic_buffering 30 (>16)"},
        {"buffering 31", [](SpsDesc &d) { d.bufferingMinus1 = 30; }, -8, "illegal sps_max_dec_pic_buffering 31"},
        {"buffering 32", [](SpsDesc &d) { d.bufferingMinus1 = 31; }, -8, "illegal sps_max_dec_pic_buffering 32"},
        {"largest picture, 6 buffers", [](SpsDesc &d) { d.width = 8192; d.height = 4352; d.bufferingMinus1 = 5; d.levelIdc = 186; }, 0, nullptr},
        {"largest picture, 7 buffers", [](SpsDesc &d) { d.width = 8192; d.height = 4352; d.bufferingMinus1 = 6; d.levelIdc = 186; }, -8,
         "layer 0, sps_max_dec_pic_buffering 7 needs too much picture memory"},
        {"reorder not below buffering", [](SpsDesc &d) { d.reorder = 3; }, -8,
         "layer 0, illegal sps_max_num_reorder_pics 3, must be less than sps_max_dec_pic_buffering 3"},
        {"width 0", [](SpsDesc &d) { d.width = 0; }, -8, "Illegal picture size 0 x 64"},
        {"height 0", [](SpsDesc &d) { d.height = 0; }, -8, "Illegal picture size 64 x 0"},
        {"width beyond level 6.2", [](SpsDesc &d) { d.width = 16896; }, -8, "Illegal picture size 16896 x 64"},
        {"area beyond level 6.2", [](SpsDesc &d) { d.width = d.height = 8192; }, -8, "Illegal picture size 8192 x 8192"},
        {"largest 32-bit overflow candidate", [](SpsDesc &d) { d.width = 0xfffffff8u; }, -8, "Illegal picture size"},
        {"window eats the width", [](SpsDesc &d) { d.window = true; d.win[0] = 16; d.win[1] = 16; }, -8,
         "Illegal conformance window 16 16 0 0"},
        {"window eats the height", [](SpsDesc &d) { d.window = true; d.win[2] = 0x7fffffff; }, -8,
         "Illegal conformance window"},
        {"window leaves 8x2", [](SpsDesc &d) { d.window = true; d.win[0] = 14; d.win[1] = 14; d.win[2] = 31; }, 0, nullptr},
        {"4:2:2", [](SpsDesc &d) { d.chroma = 2; }, -8, "unsupported chroma_format_idc 2, we only support YUV420!"},
        {"10 bit", [](SpsDesc &d) { d.bitDepthMinus8 = 2; }, -8,
         "unsupported bit_depth_luma 10, currently only support 8 bit depth!"},
        {"poc lsb 17 bits", [](SpsDesc &d) { d.pocBitsMinus4 = 13; }, -8, "illegal log2_max_poc_lsb 17"},
        {"not CB aligned", [](SpsDesc &d) { d.width = 1920; d.height = 1080; d.minCbMinus3 = 1; d.diffCb = 1; }, -8,
         "Illegal resolution 1920 x 1080, should be 16 aligned"},
        {"CTB 128", [](SpsDesc &d) { d.diffCb = 4; }, -8, "Illegal CTB size 128"},
        {"CTB 8", [](SpsDesc &d) { d.diffCb = 0; d.diffTb = 0; d.depthInter = d.depthIntra = 0; }, 0, nullptr},
        {"TB 64", [](SpsDesc &d) { d.diffTb = 4; }, -8, "Illegal TB size 64"},
        {"65 short-term sets", [](SpsDesc &d) { d.numStRps = 65; }, -8, "num_short_term_ref_pic_sets 65 is out of range"},
        {"17 pictures in one list", [](SpsDesc &d) {
             // Twenty buffers leave room for 17 references, so it is the limit per list that
             // refuses the set.
             d.bufferingMinus1 = 19;
             d.numStRps = 1;
             for (int i = 1; i <= 17; i++)
                 d.stRpsNeg.push_back(-i);
         }, -8, "holds more than 16 pictures in one list"},
        {"16 pictures in one list", [](SpsDesc &d) {
             // Same buffering with one picture fewer: the set is taken, and the expected message
             // concerns the buffering only.
             d.bufferingMinus1 = 19;
             d.numStRps = 1;
             for (int i = 1; i <= 16; i++)
                 d.stRpsNeg.push_back(-i);
         }, 0, "layer 0, illegal sps_max_dec_pic_buffering 20 (>16)"},
    };
    for (const auto &c : cases) {
        // A new decoder for each case starts with an empty table, so the last check shows whether
        // this very unit was stored.
        UnitRun r;
        SpsDesc d;
        c.edit(d);
        EXPECT_EQ(r.feed(makeSps(d)), c.status) << c.what;
        // The message must appear exactly once; a case without one must log no error line at all.
        if (c.message)
            EXPECT_EQ(countLines(c.message), 1) << c.what << ": " << c.message;
        else
            EXPECT_EQ(countLines("Error"), 0) << c.what;
        EXPECT_EQ(r.dec->spsTable[0] != nullptr, c.status == 0) << c.what;
    }
}

// The default SPS has a 64 x 64 picture with 16 x 16 CTBs and 8 x 8 smallest coding blocks. That
// puts the QP delta depth limit at 1, the merge level limit at 2 (2 + 2 = 4, log2 of 16), and the
// tile column limit at 4. The initial QP is 26 plus the coded value, so 25 gives 51 and -27 gives
// -1; 256 would look like a valid 0 if it were cut to 8 bits before the check.
TEST(SornetLimits, PictureParameterSets)
{
    struct Case {
        const char *what;
        std::function<void(PpsDesc &)> edit;
        int status;
        const char *message;
    } cases[] = {
        {"defaults", [](PpsDesc &) {}, 0, nullptr},
        {"cu qp delta depth at the CTB", [](PpsDesc &d) { d.cuQpDelta = true; d.cuQpDeltaDepth = 1; }, 0, nullptr},
        {"cu qp delta depth beyond", [](PpsDesc &d) { d.cuQpDelta = true; d.cuQpDeltaDepth = 2; }, -8,
         "Illegal diff_cu_qp_delta_depth 2"},
        {"merge level at the CTB", [](PpsDesc &d) { d.parMrgMinus2 = 2; }, 0, nullptr},
        {"merge level beyond", [](PpsDesc &d) { d.parMrgMinus2 = 3; }, -8, "Illegal log2_parallel_merge_level_minus2 3"},
        {"init_qp 51", [](PpsDesc &d) { d.initQpMinus26 = 25; }, 0, nullptr},
        {"init_qp 52", [](PpsDesc &d) { d.initQpMinus26 = 26; }, -8, "Illegal init_qp_minus26 26"},
        {"init_qp -1", [](PpsDesc &d) { d.initQpMinus26 = -27; }, -8, "Illegal init_qp_minus26 -27"},
        {"init_qp wrapping in 8 bits", [](PpsDesc &d) { d.initQpMinus26 = 256; }, -8, "Illegal init_qp_minus26 256"},
        {"cb offset 13", [](PpsDesc &d) { d.cbQpOffset = 13; }, -8, "Illegal pps_cb_qp_offset 13"},
        {"tiles and WPP", [](PpsDesc &d) { d.tiles = d.wpp = true; d.tileCols = 2; }, -10,
         "Both Tile and WPP enabled, currently not supported."},
        {"five tile columns on four CTBs", [](PpsDesc &d) { d.tiles = true; d.tileCols = 5; }, -8,
         "Illegal tile columns 5 or rows 1"},
        {"one CTB per tile column", [](PpsDesc &d) { d.tiles = true; d.tileCols = 4; }, 0, nullptr},
    };
    for (const auto &c : cases) {
        UnitRun r;
        ASSERT_EQ(r.feed(makeSps(SpsDesc{})), 0);
        PpsDesc d;
        c.edit(d);
        // Clears the lines of the SPS, so that the counts below belong to the PPS.
        resetLog();
        EXPECT_EQ(r.feed(makePps(d)), c.status) << c.what;
        if (c.message)
            EXPECT_EQ(countLines(c.message), 1) << c.what << ": " << c.message;
        else
            EXPECT_EQ(countLines("Error"), 0) << c.what;
        EXPECT_EQ(r.dec->ppsTable[0] != nullptr, c.status == 0) << c.what;
    }
}

TEST(SornetLimits, TilesWithOneRowAskForNoEmptyTable)
{
    UnitRun r;
    ASSERT_EQ(r.feed(makeSps(SpsDesc{})), 0);
    PpsDesc d;
    d.tiles = true;
    d.tileCols = 2;  // one tile row: no row edge marks at all
    // Fail every allocation of the PPS after the record and its tile arrays:
    // a zero-byte request would count among them.
    long before = alloc().calls;
    // The SPS is already stored when the count is taken, so the difference covers this PPS alone.
    // A request for an empty row table would make it 13.
    ASSERT_EQ(r.feed(makePps(d)), 0);
    const RuxaH265PPS *pps = r.dec->ppsTable[0];
    ASSERT_NE(pps, nullptr);
    EXPECT_EQ(pps->tileRowEdgeMarks, nullptr);
    EXPECT_NE(pps->tileColEdgeMarks, nullptr);
    // record, 5 tile arrays, 5 address tables, one edge-mark table
    EXPECT_EQ(alloc().calls - before, 12);
}

// A slice may have one entry point fewer than it has substreams: three for four CTB rows with WPP,
// one for two tiles. Each case runs with and without worker threads, and the outcome must be the
// same.
TEST(SornetLimits, SliceHeaders)
{
    struct Case {
        const char *what;
        PpsDesc pps;
        SliceDesc slice;
        int status;
        const char *message;
        // The header is accepted; the substreams it points to hold the
        // synthetic filler, which the slice data decoder may refuse.
        bool fillerData = false;
    };
    PpsDesc plain, wpp;
    wpp.wpp = true;
    PpsDesc tiles;
    tiles.tiles = true;
    tiles.tileCols = 2;
    // Gives an initial QP of 51, the top of the range, so a slice delta of 1 already exceeds it. A
    // delta of 230 gives 281, which cut to 8 bits would be 25 and pass.
    PpsDesc qp25 = plain;
    qp25.initQpMinus26 = 25;
    SliceDesc idr;
    SliceDesc wppIdr;
    wppIdr.entryPoints = true;
    // Takes the description by value, so the shared base is not changed by a case.
    auto with = [](SliceDesc s, const std::function<void(SliceDesc &)> &f) {
        f(s);
        return s;
    };
    const Case cases[] = {
        {"qp 51", qp25, idr, RUXA_STATUS_PICTURE_READY, nullptr},
        {"qp 52", qp25, with(idr, [](SliceDesc &s) { s.qpDelta = 1; }), -8, "Illegal slice_qp 52, should be in [0, 51]."},
        {"qp -1", plain, with(idr, [](SliceDesc &s) { s.qpDelta = -27; }), -8, "Illegal slice_qp -1, should be in [0, 51]."},
        {"qp that wraps to 25 in 8 bits", qp25, with(idr, [](SliceDesc &s) { s.qpDelta = 230; }), -8,
         "Illegal slice_qp 281, should be in [0, 51]."},
        {"three entry points on four rows", wpp, with(wppIdr, [](SliceDesc &s) { s.numEntry = 3; }),
         RUXA_STATUS_PICTURE_READY, nullptr, true},
        {"four entry points on four rows", wpp, with(wppIdr, [](SliceDesc &s) { s.numEntry = 4; }), -8,
         "Illegal num_entry_point_offsets 4, at most 3"},
        {"many entry points", wpp, with(wppIdr, [](SliceDesc &s) { s.numEntry = 50000; }), -8,
         "Illegal num_entry_point_offsets 50000, at most 3"},
        {"one entry point per further tile", tiles, with(wppIdr, [](SliceDesc &s) { s.numEntry = 1; }),
         RUXA_STATUS_PICTURE_READY, nullptr, true},
        {"more entry points than tiles", tiles, with(wppIdr, [](SliceDesc &s) { s.numEntry = 2; }), -8,
         "Illegal num_entry_point_offsets 2, at most 1"},
        {"32-bit offsets", wpp, with(wppIdr, [](SliceDesc &s) { s.numEntry = 3; s.offsetLenMinus1 = 31; }),
         RUXA_STATUS_PICTURE_READY, nullptr, true},
        {"33-bit offsets", wpp, with(wppIdr, [](SliceDesc &s) { s.numEntry = 2; s.offsetLenMinus1 = 32; }), -8,
         "Illegal offset_len_minus1 32."},
    };
    for (bool threads : {false, true})
        for (const auto &c : cases) {
            UnitRun r(threads);
            ASSERT_EQ(r.feed(makeSps(SpsDesc{})), 0);
            ASSERT_EQ(r.feed(makePps(c.pps)), 0);
            resetLog();
            // The slice data is filler, so a stream error is as good as a ready picture; the
            // absence of any "Illegal" line shows that the header itself was accepted.
            if (c.fillerData) {
                const int s = r.feed(makeSlice(c.slice));
                EXPECT_TRUE(s == c.status || s == RUXA_STATUS_STREAM_ERR) << c.what << ": " << s;
                EXPECT_EQ(countLines("Illegal"), 0) << c.what;
                continue;
            }
            EXPECT_EQ(r.feed(makeSlice(c.slice)), c.status) << c.what;
            if (c.message)
                EXPECT_EQ(countLines(c.message), 1) << c.what << ": " << c.message;
            else
                EXPECT_EQ(countLines("Error"), 0) << c.what;
        }
}

TEST(SornetLimits, MissingReferenceKeepsTheRest)
{
    // POC 0, then POC 4 referring to POC 2 (never sent) and POC 0: the
    // missing one is reported, POC 0 stays a reference and the P picture
    // decodes from it.
    UnitRun r;
    SpsDesc sd;
    ASSERT_EQ(r.feed(makeSps(sd)), 0);
    ASSERT_EQ(r.feed(makePps(PpsDesc{})), 0);
    ASSERT_EQ(r.feed(makeSlice(SliceDesc{})), RUXA_STATUS_PICTURE_READY);
    // A P slice in a trailing picture. The deltas count from the current POC, so -2 and -4 at POC
    // 4 name POC 2 and POC 0.
    SliceDesc p;
    p.type = 1;
    p.nalType = 1;
    p.pocLsb = 4;
    p.negDeltas = {-2, -4};
    resetLog();
    EXPECT_EQ(r.feed(makeSlice(p)), RUXA_STATUS_PICTURE_READY);
    EXPECT_EQ(countLines("appiRefPicSetInit_H265Dec"), 0);
    EXPECT_EQ(countLines("_appiAddCandidateRef_H265Dec(), Ref pic poc 2 not available!"), 1);
    // Found pictures are packed: the missing one takes no entry, and POC 0 moves up to index 0.
    EXPECT_EQ(r.dec->rps[kStCurrBefore].count, 1u);
    EXPECT_EQ(r.dec->rps[kStCurrBefore].poc[0], 0);
    // Missing first, present second: same result (the entry after the
    // missing one is still marked).
    SliceDesc q = p;
    // At POC 8 the deltas name POC 7, which was never sent, and POC 4, which the previous step
    // decoded.
    q.pocLsb = 8;
    q.negDeltas = {-1, -4};
    resetLog();
    EXPECT_EQ(r.feed(makeSlice(q)), RUXA_STATUS_PICTURE_READY);
    EXPECT_EQ(countLines("Ref pic poc 7 not available!"), 1);
    EXPECT_EQ(r.dec->rps[kStCurrBefore].count, 1u);
    EXPECT_EQ(r.dec->rps[kStCurrBefore].poc[0], 4);
}

TEST(SornetLimits, ActiveSpsReplacedByADifferentOne)
{
    // A new SPS of the same id arrives while a picture is in the output
    // queue: the active record stays valid (ASan), commands read it, and
    // the next IDR starts the new sequence.
    UnitRun r;
    ASSERT_EQ(r.feed(makeSps(SpsDesc{})), 0);
    ASSERT_EQ(r.feed(makePps(PpsDesc{})), 0);
    ASSERT_EQ(r.feed(makeSlice(SliceDesc{})), RUXA_STATUS_PICTURE_READY);
    // Only the width differs from the default of 64, so the width read back tells which SPS is
    // active.
    SpsDesc big;
    big.width = 128;
    ASSERT_EQ(r.feed(makeSps(big)), 0);
    RuxaH265DecParsedSeqInfo info;
    ASSERT_EQ(DecoderSendCmd_H265Video(0, nullptr, &info, r.dec), RUXA_STATUS_NOERR);
    EXPECT_EQ(info.width, 64) << "the active sequence is still the old one";
    EXPECT_EQ(r.dec->ppsTable[0], nullptr) << "the PPS of the changed SPS is released";
    // The old PPS went away with the SPS it was parsed against, so it has to be sent again before
    // a slice can refer to it.
    ASSERT_EQ(r.feed(makePps(PpsDesc{})), 0);
    int ready = 0;
    EXPECT_EQ(r.feed(makeSlice(SliceDesc{}), &ready), RUXA_STATUS_PICTURE_READY);
    ASSERT_EQ(DecoderSendCmd_H265Video(0, nullptr, &info, r.dec), RUXA_STATUS_NOERR);
    EXPECT_EQ(info.width, 128);
}

TEST(SornetLimits, PicOutputFlagZeroIsNotOutput)
{
    // IDR, then 40 pictures of which every other one has pic_output_flag 0:
    // those are used for reference only, never output, and their buffers
    // come back (no buffer runs out).
    UnitRun r;
    PpsDesc pd;
    // The slice header carries pic_output_flag only if the PPS says so. This setting and the one
    // in each slice description must agree, or the header would be misread from that bit on.
    pd.outputFlagPresent = true;
    ASSERT_EQ(r.feed(makeSps(SpsDesc{})), 0);
    ASSERT_EQ(r.feed(makePps(pd)), 0);
    SliceDesc idr;
    idr.outputFlagPresent = true;
    ASSERT_EQ(r.feed(makeSlice(idr)), RUXA_STATUS_PICTURE_READY);
    for (int k = 1; k <= 40; k++) {
        SliceDesc p;
        p.type = 1;
        p.nalType = 1;
        p.pocLsb = (uint32_t)k & 0xff;
        // Each picture refers to the one before it, so the pictures that are not output still have
        // to be kept as references for the next.
        p.negDeltas = {-1};
        p.outputFlagPresent = true;
        p.picOutputFlag = k % 2 == 0;
        ASSERT_EQ(r.feed(makeSlice(p)), RUXA_STATUS_PICTURE_READY) << k;
    }
    // POC 0 and the even ones up to 40, 21 in all. Nothing flushes the decoder, so each has to
    // come out as soon as it is decoded.
    std::vector<int32_t> want = {0};
    for (int k = 2; k <= 40; k += 2)
        want.push_back(k);
    EXPECT_EQ(r.outPoc, want);
    EXPECT_EQ(countLines("not available"), 0);
}

TEST(SornetLimits, ReorderDelay)
{
    // Reorder 2, decode order POC 0, 8, 4, 2: the first three completions
    // report 0, 0 and 1 pictures; with POC 0 released, the fourth reports
    // one more (POC 2), and 4 and 8 stay queued in order.
    UnitRun r;
    SpsDesc sd;
    // Reorder must be less than the buffering, here 2 against 3 + 1 = 4 buffers.
    sd.reorder = 2;
    sd.bufferingMinus1 = 3;
    ASSERT_EQ(r.feed(makeSps(sd)), 0);
    ASSERT_EQ(r.feed(makePps(PpsDesc{})), 0);
    ASSERT_EQ(r.feed(makeSlice(SliceDesc{})), RUXA_STATUS_PICTURE_READY);
    EXPECT_TRUE(r.outPoc.empty());
    const int order[] = {8, 4, 2};
    // Output starts once more than two pictures wait. After POC 8 only 0 and 8 wait; POC 4 makes
    // three, and 0 leaves; POC 2 makes three again, and 2 leaves.
    const size_t outAfter[] = {0, 1, 2};
    for (int k = 0; k < 3; k++) {
        SliceDesc p;
        p.type = 1;
        p.nalType = 1;
        p.pocLsb = (uint32_t)order[k];
        // The delta equals the picture's own POC, so each one refers to POC 0 alone. POC 4 and 8
        // stay only because they wait for output.
        p.negDeltas = {-order[k]};
        ASSERT_EQ(r.feed(makeSlice(p)), RUXA_STATUS_PICTURE_READY);
        EXPECT_EQ(r.outPoc.size(), outAfter[k]) << "after POC " << order[k];
    }
    EXPECT_EQ(r.outPoc, (std::vector<int32_t>{0, 2}));
    std::vector<int32_t> queued;
    // Reads the queue that the last feed left in pic; it is ordered by POC, although 8 was decoded
    // before 4.
    for (RuxaH265PicNode *n = r.pic.pOutputQueue; n; n = n->next)
        queued.push_back(n->pic->poc);
    EXPECT_EQ(queued, (std::vector<int32_t>{4, 8}));
}
