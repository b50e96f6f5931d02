#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MetaData.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace android;

TEST(MetaData, TypedValuesAndReplacement)
{
    sp<MetaData> m = new MetaData;
    EXPECT_FALSE(m->setInt32(kKeyWidth, 640));
    EXPECT_TRUE(m->setInt32(kKeyWidth, 320));
    m->setInt64(kKeyDuration, 1234567890123LL);
    m->setCString(kKeyMIMEType, "video/avc");
    const uint8_t cfg[3] = {1, 2, 3};
    m->setData(FOURCC('c', 'c', 'f', 'g'), FOURCC('c', 'c', 'f', 'g'), cfg, 3);
    int32_t w;
    int64_t d;
    const char *mime;
    ASSERT_TRUE(m->findInt32(kKeyWidth, &w));
    EXPECT_EQ(w, 320);
    ASSERT_TRUE(m->findInt64(kKeyDuration, &d));
    EXPECT_EQ(d, 1234567890123LL);
    EXPECT_FALSE(m->findInt32(kKeyDuration, &w)); // wrong type
    ASSERT_TRUE(m->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, "video/avc");
    uint32_t type;
    const void *data;
    size_t size;
    ASSERT_TRUE(m->findData(FOURCC('c', 'c', 'f', 'g'), &type, &data, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, FOURCC('c', 'c', 'f', 'g'));
    EXPECT_EQ(kKeyMIMEType, 0x6D696D65u);
    m->clear();
    EXPECT_FALSE(m->hasData(kKeyWidth));
}

TEST(MediaBufferGroup, AcquireWaitsForRelease)
{
    MediaBufferGroup group;
    group.add_buffer(new MediaBuffer(16));
    MediaBuffer *a = nullptr;
    ASSERT_EQ(group.acquire_buffer(&a), OK);
    a->set_range(2, 5);
    a->meta_data()->setInt64(kKeyTime, 7);
    std::atomic<bool> got{false};
    std::thread t([&] {
        MediaBuffer *b = nullptr;
        group.acquire_buffer(&b);
        got = true;
        EXPECT_EQ(b, a);
        EXPECT_EQ(b->range_length(), 16u); // reset for the next user
        EXPECT_FALSE(b->meta_data()->hasData(kKeyTime));
        b->release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    a->release();
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(DataSource, FileAndMemorySourcesReadAtAnyOffset)
{
    char path[] = "/tmp/dsXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "0123456789";
    ASSERT_EQ(write(fd, text, 10), 10);
    close(fd);
    sp<DataSource> sources[] = {new FileSource(path), new MemorySource(text, 10)};
    for (auto &s : sources) {
        ASSERT_EQ(s->initCheck(), OK);
        off64_t size;
        ASSERT_EQ(s->getSize(&size), OK);
        EXPECT_EQ(size, 10);
        char buf[8] = {};
        EXPECT_EQ(s->readAt(7, buf, 8), 3);
        EXPECT_EQ(std::memcmp(buf, "789", 3), 0);
        EXPECT_EQ(s->readAt(10, buf, 8), 0);
        EXPECT_EQ(s->readAt(0, buf, 0), 0);
        EXPECT_LT(s->readAt(-1, buf, 1), 0);
    }
    unlink(path);
    sp<DataSource> missing = new FileSource("/nonexistent/file");
    EXPECT_NE(missing->initCheck(), OK);
}
