/*
 * Tests the buffer pool from its size classes down to single reference counts, and the default
 * methods of MediaSourceT. The pool picks a group by request size, and the group hands out buffers
 * of one fixed capacity and grows when none is free. A buffer goes back to its group when its last
 * reference is released. Tests release what they acquire because a group that is destroyed while a
 * buffer is still referenced ends the process, which one of the death tests provokes on purpose.
 */
#include <platform/alloc_counter.h>
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaBufferPool.h>
#include <media/stagefright/MediaErrors.h>
#include <velotra/MediaSourceT.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace velotra;

namespace {

struct QuietLog : ::testing::Test {
    void SetUp() override { platform::log_set_stderr_priority(ANDROID_LOG_SILENT); }
    void TearDown() override { platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE); }
};

typedef QuietLog Pool;

TEST_F(Pool, SizeClassesOfTheAudioPool)
{
    android::sp<MediaBufferPool> pool = new MediaBufferPool(7, 4);
    // With index 7 the classes are 128 bytes apart: the group is request / 128 and its capacity
    // (group + 1) * 128. A request of 300 lands in group 2 with 384 bytes. An exact multiple moves
    // up a class, 128 to 256, so the capacity is always larger than the request.
    const struct {
        size_t request, capacity, group;
    } rows[] = {{0, 128, 0}, {1, 128, 0}, {127, 128, 0}, {128, 256, 1}, {300, 384, 2},
                {511, 512, 3}, {512, 640, 4}, {1000, 1024, 7}};
    for (auto &r : rows) {
        MediaBufferWrapper *b = pool->acquire_buffer(r.request);
        ASSERT_NE(b, nullptr) << r.request;
        EXPECT_EQ(b->size(), r.capacity) << r.request;
        EXPECT_GT(b->size(), r.request);
        EXPECT_EQ(pool->group(r.group)->bufferSize(), r.capacity);
        b->release();
    }
    EXPECT_EQ(pool->groupCount(), 8u);  // made on demand up to the class asked for
}

TEST_F(Pool, GroupsMadeOnDemandAndIndexClamped)
{
    // An index below 3 is raised to 3, so the boundary is 1 << 3 = 8 and group 1 holds buffers of
    // 2 * 8 = 16 bytes.
    android::sp<MediaBufferPool> small = new MediaBufferPool(1, 2);
    EXPECT_EQ(small->index(), 3u);
    EXPECT_EQ(small->boundary(), 8u);
    EXPECT_EQ(small->group(1)->bufferSize(), 16u);

    // At the other end 25 is lowered to 20, a step of 1 MiB. Even a request of 100 bytes then gets
    // a full 1 MiB buffer from the first group.
    android::sp<MediaBufferPool> big = new MediaBufferPool(25, 0);
    EXPECT_EQ(big->index(), 20u);
    EXPECT_EQ(big->boundary(), 1u << 20);
    EXPECT_EQ(big->groupCount(), 0u);
    MediaBufferWrapper *b = big->acquire_buffer(100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size(), 1u << 20);
    EXPECT_EQ(big->groupCount(), 1u);
    b->release();

    android::sp<MediaBufferPool> audio = new MediaBufferPool(7, 2);
    // Group 2 serves this request, and the groups below it are made along with it, hence a count
    // of 3.
    MediaBufferWrapper *c = audio->acquire_buffer(300);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), 384u);
    EXPECT_EQ(audio->groupCount(), 3u);
    c->release();

    // A length from outside cannot make the pool build millions of groups.
    EXPECT_EQ(audio->acquire_buffer(size_t(1) << 31), nullptr);
    EXPECT_EQ(audio->acquire_buffer(MediaBufferPool::kMaxRequest + 1), nullptr);
    // The refused requests returned null before any group was added.
    EXPECT_EQ(audio->groupCount(), 3u);
    EXPECT_EQ(kMinBoundaryIndex, 3u);
    EXPECT_EQ(kMaxBoundaryIndex, 20u);
}

TEST_F(Pool, DryGroupGrowsOneTwoFour)
{
    android::sp<MediaBufferGroupT> group = new MediaBufferGroupT(64, 0, "test");
    EXPECT_EQ(group->bufferCount(), 0u);
    std::vector<MediaBufferWrapper *> held;
    // Expected totals after each acquire with nothing returned. The total doubles whenever the
    // group runs dry: the third acquire takes it from 2 to 4, the fifth from 4 to 8 and the ninth
    // from 8 to 16.
    const size_t counts[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (size_t expect : counts) {
        held.push_back(group->acquire_buffer());
        ASSERT_NE(held.back(), nullptr);
        EXPECT_EQ(group->bufferCount(), expect);
    }
    for (auto *b : held)
        b->release();
}

TEST_F(Pool, LastReturnedComesOutNextZeroedAndReset)
{
    android::sp<MediaBufferGroupT> group = new MediaBufferGroupT(64, 3, "test");
    MediaBufferWrapper *a = group->acquire_buffer();
    MediaBufferWrapper *b = group->acquire_buffer();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->refcount(), 1);
    // Changes contents, range, info and metadata, so that the checks after the next acquire can
    // tell what is reset and what is kept.
    std::memset(b->data(), 0xab, 64);
    b->set_range(10, 20);
    b->mInfo.timestamp = 123;
    b->mInfo.seq = 9;
    b->mInfo.flag = kMediaInfoMarker | kMediaInfoCvoValid;
    b->mInfo.videoOrientation = 90;
    b->mInfo.isVideoFlipped = true;
    b->meta_data()->setInt32(android::kKeyWidth, 5);
    // The order matters: b goes back last and so must come out first, with a after it.
    a->release();
    b->release();
    MediaBufferWrapper *again = group->acquire_buffer();
    ASSERT_EQ(again, b);
    EXPECT_EQ(again->range_offset(), 0u);
    EXPECT_EQ(again->range_length(), 64u);
    const MediaInfo zero = {};
    // Comparing the whole struct with a zeroed one also covers the info fields that were not set
    // above.
    EXPECT_EQ(std::memcmp(&again->mInfo, &zero, sizeof(zero)), 0);
    int32_t w;
    EXPECT_FALSE(again->meta_data()->findInt32(android::kKeyWidth, &w));
    EXPECT_EQ(static_cast<uint8_t *>(again->data())[0], 0xab);  // old bytes stay
    EXPECT_EQ(group->acquire_buffer(), a);
    again->release();
    a->release();
    EXPECT_EQ(group->bufferCount(), 3u);
}

TEST_F(Pool, ExtraReferencesKeepABufferOut)
{
    android::sp<MediaBufferGroupT> group = new MediaBufferGroupT(32, 1, "test");
    MediaBufferWrapper *a = group->acquire_buffer();
    // The count goes to 2 and the release brings it back to 1, so a does not return to the group
    // yet.
    a->add_ref();
    a->release();
    MediaBufferWrapper *b = group->acquire_buffer();  // a is still held: the group grows
    EXPECT_NE(b, a);
    a->release();
    b->release();
    EXPECT_EQ(group->acquire_buffer(), b);
    b->release();
}

TEST_F(Pool, WarmedUpAcquireReleaseAllocatesNothing)
{
    // A negative count means that allocations cannot be counted in this build.
    if (platform::allocation_count() < 0)
        GTEST_SKIP() << "operator new belongs to the sanitizer runtime";
    android::sp<MediaBufferPool> pool = new MediaBufferPool(7, 4);
    std::vector<MediaBufferWrapper *> held;
    // Reserved in advance so that the vector's own growth is not counted as an allocation of the
    // pool.
    held.reserve(64);
    auto cycle = [&] {
        for (size_t size : {20u, 160u, 320u, 500u, 20u, 40u, 60u})
            held.push_back(pool->acquire_buffer(size));
        for (auto *b : held)
            b->release();
        held.clear();
    };
    // The first round builds the groups. It holds seven buffers at once, four of them from the
    // smallest class (20, 20, 40 and 60 bytes), so later identical rounds need nothing new.
    cycle();
    const long before = platform::allocation_count();
    for (int i = 0; i < 100; i++)
        cycle();
    EXPECT_EQ(platform::allocation_count() - before, 0);
}

TEST(PoolDeathTest, GroupDestroyedWithAReferencedBuffer)
{
    // The statement runs in a child process, so the abort does not reach the other tests. Clearing
    // the only strong pointer destroys the group while one buffer still has a count of 1, which
    // gives "1 vs. 0" in the message.
    EXPECT_DEATH(
        {
            android::sp<MediaBufferGroupT> group = new MediaBufferGroupT(16, 2, "MediaBufferPool");
            group->acquire_buffer();
            group.clear();
        },
        "F/MediaBufferPool: common/MediaBufferGroupT:[0-9]+ CHECK_EQ\\( mBuffers\\[i\\]->refcount\\(\\),0\\) "
        "failed: 1 vs\\. 0");
}

// Overrides only these methods, so the calls in the next test that are not listed here run the
// defaults inherited from MediaSourceT.
struct Codec : public MediaSourceT {
    android::status_t start(android::MetaData *) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    android::sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(android::MediaBuffer **, const ReadOptions *) override
    {
        return android::ERROR_END_OF_STREAM;
    }
};

TEST(MediaSourceTDeathTest, BaseAdditionsEndTheProcess)
{
    android::sp<Codec> codec = new Codec;
    // These three defaults merely return an error code, unlike the ones below, which end the
    // process.
    EXPECT_EQ(codec->pause(), -1010);
    EXPECT_EQ(codec->resume(), -1010);
    EXPECT_EQ(codec->setBuffers({}), -1010);
    android::MediaBuffer *out = nullptr;
    MediaBufferVec vec;
    // The pattern accepts any text between the error line and the fatal line, since the two are
    // written separately.
    EXPECT_DEATH(codec->readBlock(&out, 0), "E/MediaSource: .*readBlock.*  can not be here(.|\n)*"
                                            "F/MediaSource: common/MediaSourceT:[0-9]+ CHECK\\(0\\) failed\\.");
    EXPECT_DEATH(codec->readVecBlock(vec, 0), "common/MediaSourceT:[0-9]+ CHECK\\(0\\) failed\\.");
    EXPECT_DEATH(codec->setConfig(nullptr), "common/MediaSourceT:[0-9]+ CHECK\\(0\\) failed\\.");
}

}  // namespace
