// Picture manager: output order, IDR rebase, POC floor, marking and reuse.
#include "test_util.h"

namespace {

// A picture manager driven without any decoding: put() stores a picture under a chosen POC and
// out() pulls one, so the tests see only ordering, marking and reuse.
struct Pm {
    arac_picman pm{};
    Pm(int delay = 0, int flush = 0)
    {
        arac_pic_alloc_rec rec{};
        rec.alloc = aracd_pic_alloc;
        rec.release = aracd_pic_free;
        rec.width = rec.height = 16;
        rec.pad_luma = 8;
        rec.pad_chroma = 4;
        rec.bit_depth = 8;
        rec.chroma_format_idc = 1;
        // BackwardsPocWaitsForTheThreshold counts its refused pulls against this value, so the two
        // must change together.
        pm.threshold = 16;
        EXPECT_EQ(arac_picman_init(&pm, 24, 16, &rec), 0);
        pm.delay = delay;
        pm.flush = static_cast<uint8_t>(flush);
    }
    ~Pm() { arac_picman_deinit(&pm); }
    arac_picbuf *put(int poc, int idr = 0, int ref = 1)
    {
        uint8_t *m1, *m2;
        int err = 0;
        arac_picbuf *p = arac_picman_get_empty_pic(&pm, 0, &m1, &m2, &err, 8, 1);
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        aracd_slice_start tab{};
        EXPECT_EQ(arac_picman_put_pic(&pm, p, poc, idr, ref, 0, 1, nullptr, 0, m1, m2, &tab), 0);
        return p;
    }
    // One pull: POC of the picture, or -(status).
    int out()
    {
        int st = 0;
        arac_picbuf *p = arac_picman_out_pic(&pm, &st);
        // Statuses are returned negated as -202 or -205, far from the small negative POCs such as
        // -2 that the tests also expect here.
        return p ? arac_picman_pic_poc(&pm, p) : -st;
    }
};

// op: positive or zero = put that POC (IDR when idr), -1 = pull
struct Step {
    // The POC to store, which may be negative, or the PULL value of the table below for a pull.
    int put_poc;
    int idr;
    // Read for pull steps only; put steps carry a 0 that nothing compares.
    int expect; // for pulls: POC, or -202 / -205
};

// In the table -202 means that pictures wait but none may leave yet, and -205 that none is left.
// With delay 2, POC 0 and 4 are held until POC 2 arrives as the third picture, which lets 0 out.
// Flush mode gives decoding order only because a pull follows each put: in the last case three
// puts come first, and -2 still leaves before 0.
TEST(Picman, OutputOrderTable)
{
    // Lies outside the POCs in the table, which include -2, so a put can't be mistaken for a pull.
    constexpr int PULL = -1000;
    struct Case {
        const char *name;
        int delay, flush;
        std::vector<Step> steps;
    } cases[] = {
        {"intra, no delay", 0, 0, {{0, 1, 0}, {PULL, 0, 0}, {PULL, 0, -205}}},
        {"delay 2", 2, 0, {{0, 1, 0}, {PULL, 0, -202}, {4, 0, 0}, {PULL, 0, -202}, {2, 0, 0}, {PULL, 0, 0},
                           {1, 0, 0}, {PULL, 0, 1}, {PULL, 0, 2}, {PULL, 0, 4}, {PULL, 0, -205}}},
        {"flush gives decoding order", 2, 1, {{0, 1, 0}, {PULL, 0, 0}, {4, 0, 0}, {PULL, 0, 4}, {2, 0, 0},
                                              {PULL, 0, 2}, {1, 0, 0}, {PULL, 0, 1}}},
        {"IDR after waiting pictures", 3, 0, {{0, 1, 0}, {PULL, 0, -202}, {2, 0, 0}, {PULL, 0, -202}, {1, 0, 0},
                                             {PULL, 0, -202}, {0, 1, 0}, {PULL, 0, 0}, {PULL, 0, 1},
                                             {PULL, 0, 2}, {PULL, 0, 0}}},
        {"RADL before its IDR keeps old pictures first", 0, 1, {{5, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {PULL, 0, 5},
                                                               {PULL, 0, -2}, {PULL, 0, 0}}},
    };
    for (auto &c : cases) {
        Pm p(c.delay, c.flush);
        int i = 0;
        for (auto &s : c.steps) {
            if (s.put_poc == PULL)
                EXPECT_EQ(p.out(), s.expect) << c.name << " step " << i;
            else
                p.put(s.put_poc, s.idr);
            i++;
        }
    }
}

TEST(Picman, BackwardsPocWaitsForTheThreshold)
{
    Pm p(0, 0);
    p.put(0, 1);
    EXPECT_EQ(p.out(), 0);
    p.put(5);
    EXPECT_EQ(p.out(), 5);
    p.put(3); // below the last output POC without an IDR
    // POC 3 is below the last output 5, so it is not handed out at once even with delay 0. The
    // manager's threshold of 16 is used up by these 16 refused pulls, and the 17th returns the
    // picture.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(p.out(), -202) << i;
    EXPECT_EQ(p.out(), 3);
}

TEST(Picman, HeldReferenceStaysMarkedAndHeldPicturesAreNotOverwritten)
{
    Pm p(0, 1);
    arac_picbuf *first = p.put(0, 1);
    ASSERT_EQ(p.out(), 0);
    first->imgb->addref(first->imgb); // the caller holds picture 0
    sxqk_imgb *held = first->imgb;
    std::memset(held->addr[0], 0x5A, 16);
    // An empty reference set drops all references, so only the caller's hold can keep picture 0
    // marked.
    aracd_rps empty{};
    arac_picman_rps_marking_st(&p.pm, &empty, 0);
    EXPECT_EQ(p.pm.slot[0]->ref, 3); // still marked while held
    // fill the buffer with pictures the caller holds too
    std::vector<sxqk_imgb *> keep;
    // These pictures are stored as non-references, output and held, so a manager that ignored the
    // holds would hand out their buffers again. Each one writes 0x11 where picture 0 has 0x5A,
    // which makes reuse of its buffer visible below.
    for (int poc = 1; poc < 40; poc++) {
        arac_picbuf *b = p.put(poc, 0, 0);
        ASSERT_NE(b, nullptr);
        p.out();
        b->imgb->addref(b->imgb);
        keep.push_back(b->imgb);
        std::memset(b->imgb->addr[0], 0x11, 16);
    }
    EXPECT_EQ(static_cast<uint8_t *>(held->addr[0])[0], 0x5A);
    held->release(held);
    for (auto *k : keep)
        k->release(k);
    // The marking has to run again after the releases, since the first pass left the held picture
    // marked; only then can the unreferenced pictures be dropped down to none.
    arac_picman_rps_marking_st(&p.pm, &empty, 0);
    arac_picman_drop_unref(&p.pm);
    EXPECT_EQ(p.pm.n_ref, 0);
}

// a missing reference keeps its place in the list, as a picture the
// prediction reads grey, so later entries keep their indices
TEST(Picman, MissingReferencesKeepTheirListEntries)
{
    Pm p;
    p.put(0, 1);
    aracd_rps rps{};
    rps.NumNegativePics = rps.NumDeltaPocs = 1;
    // Delta -3 and POC 7 describe a current picture of POC 10, while the buffer holds only POC 0.
    rps.DeltaPoc[0] = -3;
    rps.Poc[0] = 7; // no such picture
    rps.UsedByCurrPic[0] = 1;
    arac_picman_rps_marking_st(&p.pm, &rps, 0);
    aracd_slice_refs refs;
    arac_picman_ref_list_init(&p.pm, 1, 2, 0, nullptr, nullptr, &refs);
    EXPECT_EQ(refs.list[0].length, 2);
    EXPECT_EQ(refs.list[0].pic[0], nullptr);
    EXPECT_EQ(refs.list[0].poc[0], 7);
    // Two entries are asked for but the set has one, so cyclic filling repeats it, missing picture
    // included.
    EXPECT_EQ(refs.list[0].pic[1], nullptr);
}

TEST(Picman, ReferenceListsWithLongTermEntries)
{
    Pm p;
    p.put(0, 1);
    p.put(1);
    p.put(2);
    aracd_rps rps{};
    rps.NumNegativePics = rps.NumDeltaPocs = 1;
    rps.DeltaPoc[0] = -1;
    rps.Poc[0] = 2;
    rps.UsedByCurrPic[0] = 1;
    rps.NumLongTerm = 1;
    // Long-term entries follow the short-term ones in the same arrays, so the first sits at index
    // NumDeltaPocs. PocLsbMask 255 makes the match compare only the low 8 bits of the POC.
    rps.Poc[1] = 0; // POC LSBs of the long-term picture
    rps.UsedByCurrPic[1] = 1;
    rps.PocLsbMask = 255;
    arac_picman_rps_marking_st(&p.pm, &rps, 0);
    aracd_slice_refs refs;
    arac_picman_ref_list_init(&p.pm, 0, 3, 2, nullptr, nullptr, &refs);
    ASSERT_EQ(refs.list[0].length, 3);
    EXPECT_EQ(refs.list[0].poc[0], 2);
    EXPECT_EQ(refs.list[0].poc[1], 0); // RefPicSetLtCurr after the short-term ones
    EXPECT_EQ(refs.list[0].poc[2], 2); // cyclic filling
    // No reference follows the current picture, so list 1 starts with the same preceding picture
    // as list 0.
    EXPECT_EQ(refs.list[1].poc[0], 2);
    EXPECT_EQ(refs.list[1].poc[1], 0);
    // picture 1 is no longer referenced, picture 0 is long-term
    int lt = 0, st = 0;
    for (int i = 0; i < p.pm.n_ref; i++)
        (p.pm.slot[i]->ref == 1 ? lt : st) += p.pm.slot[i]->ref != 0;
    EXPECT_EQ(lt, 1);
    EXPECT_EQ(st, 1);
}

} // namespace
