// The decoder stand-in on its own: worker creation and release through the
// caller's table, the order of chunks, the queries and the clone checks.
#include <koru/koru.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A table whose workers run each job at once, counting what happens.
struct Counts {
    int created = 0, destroyed = 0, runs = 0;
    int fail_at = -1;  // create fails for this index
} g_counts;

struct InlineWorker {
    int result;
};

void *create(void *, int index)
{
    if (index == g_counts.fail_at)
        return nullptr;
    ++g_counts.created;
    return new InlineWorker{0};
}

int run(void *worker, korud_work_fn function, void *argument)
{
    ++g_counts.runs;
    static_cast<InlineWorker *>(worker)->result = function(argument);
    return 0;
}

int wait(void *worker, int *result)
{
    if (result)
        *result = static_cast<InlineWorker *>(worker)->result;
    return 0;
}

int destroy(void *worker)
{
    ++g_counts.destroyed;
    delete static_cast<InlineWorker *>(worker);
    return 0;
}

korud_mtal table(int workers)
{
    korud_mtal t{};
    t.create = create;
    t.run = run;
    t.wait = wait;
    t.destroy = destroy;
    t.worker_count = workers;
    return t;
}

std::string header(uint32_t w, uint32_t h)
{
    std::string s = "ZPKH";
    for (uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i)
            s.push_back(char(v >> (8 * i)));
    return s;
}

korud_bitb chunk(const std::string &bytes)
{
    korud_bitb b{};
    b.addr = bytes.data();
    b.size = int32_t(bytes.size());
    return b;
}

TEST(Koru, WorkersComeAndGoThroughTheTable)
{
    g_counts = Counts{};
    korud_mtal t = table(4);
    korud_cdsc desc{1, &t};
    int error = 1;
    korud *d = korud_create(&desc, &error);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(error, KORU_OK);
    EXPECT_EQ(g_counts.created, 4);
    korud_delete(d);
    EXPECT_EQ(g_counts.destroyed, 4);

    // The third worker cannot be made: the two made are released.
    g_counts = Counts{};
    g_counts.fail_at = 2;
    EXPECT_EQ(korud_create(&desc, &error), nullptr);
    EXPECT_EQ(error, KORU_ERR_WORKER);
    EXPECT_EQ(g_counts.created, 2);
    EXPECT_EQ(g_counts.destroyed, 2);

    // Descriptors and tables that are not usable.
    g_counts = Counts{};
    korud_cdsc bad_magic{2, &t};
    EXPECT_EQ(korud_create(&bad_magic, &error), nullptr);
    korud_mtal none = table(0), many = table(KORUD_MAX_WORKERS + 1), no_run = table(4);
    no_run.run = nullptr;
    for (korud_mtal *bad : {&none, &many, &no_run}) {
        korud_cdsc c{1, bad};
        EXPECT_EQ(korud_create(&c, &error), nullptr);
        EXPECT_EQ(error, KORU_ERR_ARGUMENT);
    }
    EXPECT_EQ(korud_create(nullptr, nullptr), nullptr);
    EXPECT_EQ(g_counts.created, 0);
}

TEST(Koru, ChunksInOrderAndQueries)
{
    g_counts = Counts{};
    korud_mtal t = table(4);
    korud_cdsc desc{1, &t};
    korud *d = korud_create(&desc, nullptr);
    ASSERT_NE(d, nullptr);
    int32_t value = 0;
    int size = 4;
    EXPECT_LT(korud_config(d, KORUD_CONFIG_WIDTH, &value, &size), 0);  // no header yet
    const std::string h = header(7, 3);
    korud_bitb b = chunk(h);
    korud_stat stat{};
    ASSERT_EQ(korud_decode(d, &b, &stat), KORU_OK);
    EXPECT_EQ(stat.chunks_read, 1);
    EXPECT_EQ(korud_config(d, KORUD_CONFIG_WIDTH, &value, &size), KORU_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(korud_config(d, KORUD_CONFIG_HEIGHT, &value, &size), KORU_OK);
    EXPECT_EQ(value, 3);
    size = 8;
    EXPECT_LT(korud_config(d, KORUD_CONFIG_HEIGHT, &value, &size), 0);
    size = 4;
    EXPECT_LT(korud_config(d, 203, &value, &size), 0);
    // Nothing to clone before the picture; a second header is no picture.
    std::vector<uint8_t> pixels(7 * 3 * 4);
    korud_image image{};
    image.width = 7;
    image.height = image.height_again = 3;
    image.colour = KORUD_COLOUR_RGBA8888;
    image.stride = 28;
    image.pixels = pixels.data();
    EXPECT_LT(korud_clone(d, &image), 0);
    EXPECT_LT(korud_decode(d, &b, &stat), 0);
    korud_bitb negative{};
    negative.size = -1;
    EXPECT_EQ(korud_decode(d, &negative, nullptr), KORU_ERR_ARGUMENT);
    korud_delete(d);
    EXPECT_EQ(g_counts.runs, 0);
    EXPECT_EQ(g_counts.destroyed, 4);
}

}  // namespace
