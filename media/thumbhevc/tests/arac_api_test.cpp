// Interface: library switch, creation, configuration, workers.
#include "test_util.h"

#include <workers/sxqk_mtal_pthread.h>

namespace {

// Exercises the decoder's public calls: creation with and without the library initialised, worker
// start-up and teardown, configuration results, and the switch of kernel table with the bit depth.
// Library state is process-wide, so the first test shuts it down before checking the failure and
// leaves it initialised. The later tests inspect worker counts and handle fields directly, so they
// depend on internals as well as on return codes.
TEST(Api, CreateNeedsTheLibraryAndKindOne)
{
    arac_deinit();
    aracd_cdsc c{1, nullptr};
    int err = 0;
    EXPECT_EQ(aracd_create(&c, &err), nullptr);
    EXPECT_EQ(err, ARACD_ERR_STATE);
    ASSERT_EQ(arac_init(), 0);
    for (int kind : {0, 2}) {
        aracd_cdsc k{kind, nullptr};
        EXPECT_EQ(aracd_create(&k, &err), nullptr);
        EXPECT_EQ(err, ARACD_ERR_UNSUPPORTED);
    }
    // A sentinel no call returns, so a write of 0 on success would be noticed.
    err = 77;
    aracd_ctx *h = aracd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 77); // untouched on success
    aracd_delete(h);
    aracd_delete(nullptr);
}

TEST(Api, WorkersAreMadeAndDestroyedOnce)
{
    arac_init();
    sxqk_mtal t;
    sxqk_mtal_pthread_table(&t, 4, 2); // worker 2 of 4 fails
    aracd_cdsc c{1, &t};
    int err = 0;
    EXPECT_EQ(aracd_create(&c, &err), nullptr);
    EXPECT_EQ(err, ARACD_ERR_WORKER);
    // Worker 1 was created before worker 2 failed, so a count of 0 shows that the failed creation
    // destroyed it again.
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
    sxqk_mtal_pthread_table(&t, 4);
    aracd_ctx *h = aracd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    // The table's count includes the calling thread: 4 threads mean 3 workers.
    EXPECT_EQ(sxqk_mtal_pthread_live(), 3);
    int v = 3, size = 4;
    EXPECT_EQ(aracd_config(h, ARACD_CFG_THREADS, &v, &size), 0);
    // With a worker table, 3 is accepted but 1 is a state error; the handle without workers in
    // ConfigurationTable accepts 1 and rejects 2.
    v = 1;
    EXPECT_EQ(aracd_config(h, ARACD_CFG_THREADS, &v, &size), ARACD_ERR_STATE);
    aracd_delete(h);
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
    // more workers than the handle has slots: clamped to 8
    sxqk_mtal_pthread_table(&t, 20);
    h = aracd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    // 8 threads less the caller.
    EXPECT_EQ(sxqk_mtal_pthread_live(), 7);
    aracd_delete(h);
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

TEST(Api, WorkerTableRunsTasksConcurrently)
{
    sxqk_mtal t;
    sxqk_mtal_pthread_table(&t, 3);
    void *a = t.create(&t, 1), *b = t.create(&t, 2);
    ASSERT_TRUE(a && b);
    // Static storage lets the lambdas use the word without capturing it, which they need to
    // convert to plain function pointers.
    static volatile int32_t word;
    // Reset before either task starts, since the static keeps its value when the test is repeated
    // in one process.
    word = 0;
    // each task waits for the other's progress: only concurrent workers finish
    auto task1 = [](void *) -> int {
        sxqk_sync_wake(&word, 1);
        return sxqk_sync_wait(&word, 2) == 0 ? 11 : -1;
    };
    auto task2 = [](void *) -> int {
        sxqk_sync_wait(&word, 1);
        sxqk_sync_wake(&word, 2);
        return 22;
    };
    // Run one after the other on a single thread, task1 would wait for a 2 that task2 has not yet
    // written, give up and return -1 instead of 11.
    t.run(a, task1, nullptr);
    t.run(b, task2, nullptr);
    int ra = 0, rb = 0;
    t.wait(a, &ra);
    t.wait(b, &rb);
    EXPECT_EQ(ra, 11);
    EXPECT_EQ(rb, 22);
    t.destroy(a);
    t.destroy(b);
}

TEST(Api, ConfigurationTable)
{
    Decoder d;
    ASSERT_NE(d.h, nullptr);
    struct Case {
        // The rows run in order on one handle, so settings accumulate. Id 999 appears twice to
        // show that the size is checked before the id: size 2 gives an argument error, size 4 an
        // unsupported one.
        int id, value, size, result;
    } cases[] = {
        {ARACD_CFG_OUTPUT_DELAY, 0, 2, ARACD_ERR_ARGUMENT},
        {999, 0, 2, ARACD_ERR_ARGUMENT},
        {999, 0, 4, ARACD_ERR_UNSUPPORTED},
        {ARACD_CFG_OUTPUT_DELAY, 17, 4, ARACD_ERR_ARGUMENT},
        {ARACD_CFG_OUTPUT_DELAY, 16, 4, 0},
        {ARACD_CFG_FORCE_THRESHOLD, -1, 4, ARACD_ERR_ARGUMENT},
        {ARACD_CFG_FORCE_THRESHOLD, 0, 4, 0},
        {ARACD_CFG_GET_WIDTH, 0, 4, ARACD_ERR_STATE},
        {ARACD_CFG_GET_HEIGHT, 0, 4, ARACD_ERR_STATE},
        {ARACD_CFG_THREADS, 1, 4, 0},
        {ARACD_CFG_THREADS, 2, 4, ARACD_ERR_ARGUMENT},
        {ARACD_CFG_FLUSH, 5, 4, 0},
        {ARACD_CFG_RESET, 1, 4, 0},
        {ARACD_CFG_2413, 1, 4, 0},
        {ARACD_CFG_SAO_SPREAD, 1, 4, 0},
    };
    for (auto &c : cases) {
        int v = c.value, size = c.size;
        EXPECT_EQ(aracd_config(d.h, c.id, &v, &size), c.result) << c.id << " " << c.value;
    }
    // The value 5 was stored as 1, and the later reset row left it set.
    EXPECT_EQ(d.h->pm.flush, 1);
    int v = 0, size = 4;
    EXPECT_EQ(aracd_config(nullptr, ARACD_CFG_FLUSH, &v, &size), ARACD_ERR_ARGUMENT);
    sxqk_imgb *img;
    EXPECT_EQ(aracd_pull(nullptr, &img), ARACD_ERR_ARGUMENT);
    EXPECT_EQ(aracd_decode(nullptr, nullptr, nullptr), ARACD_ERR_ARGUMENT);
}

TEST(Api, KernelSetFollowsTheLumaBitDepth)
{
    Decoder d;
    // A copy by value, so later changes to the handle's table can be compared with it.
    aracd_ppi at_creation = d.h->ppi;
    ASSERT_EQ(d.feed(make_vps()), 0);
    SpsOpt o;
    ASSERT_EQ(d.feed(make_sps(o)), 0);
    EXPECT_EQ(std::memcmp(&at_creation, &d.h->ppi, sizeof(aracd_ppi)), 0);
    o.bit_depth = 10;
    ASSERT_EQ(d.feed(make_sps(o)), 0);
    EXPECT_NE(d.h->ppi.clone_frm, at_creation.clone_frm);
    EXPECT_NE(d.h->ppi.mc_l[5], at_creation.mc_l[5]);
    EXPECT_NE(d.h->ppi.md5_check, at_creation.md5_check);
    // These entries are shared by both depths, unlike the three above.
    EXPECT_EQ(d.h->ppi.picbuf_cpy, at_creation.picbuf_cpy);
    EXPECT_EQ(d.h->ppi.imgb_create, at_creation.imgb_create);
    EXPECT_EQ(d.h->ppi.it[2], at_creation.it[2]);
    // an 8-bit sequence after a 10-bit one gets the 8-bit set back
    o.bit_depth = 8;
    ASSERT_EQ(d.feed(make_sps(o)), 0);
    EXPECT_EQ(d.h->ppi.clone_frm, at_creation.clone_frm);
}

} // namespace
