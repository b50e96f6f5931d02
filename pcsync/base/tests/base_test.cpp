#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_list.h>
#include <pcsync/kvx_log.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(KvxBuffer, GrowsByTheLargerOfNeedAndHalfAKilobyte)
{
    std::vector<uint8_t> bytes(600, 7);
    kvxBuffer *b = nullptr;
    ASSERT_EQ(kvxBufferCreate(&b, 512), 0u);
    ASSERT_EQ(kvxBufferAppend(b, bytes.data(), 600), 0u);
    EXPECT_EQ(b->nCapacity, 1112u);
    kvxBufferFree(b);

    ASSERT_EQ(kvxBufferCreate(&b, 1024), 0u);
    kvxBufferAppend(b, bytes.data(), 600);
    kvxBufferAppend(b, bytes.data(), 400);
    ASSERT_EQ(b->nCapacity, 1024u);
    kvxBufferAppend(b, bytes.data(), 100);
    EXPECT_EQ(b->nCapacity, 1536u);
    EXPECT_EQ(kvxBufferGetDataSize(b), 1100u);
    EXPECT_EQ(*kvxBufferGetDataAt(b, 1100), 0);   // data is followed by a zero
    EXPECT_EQ(kvxBufferGetDataAt(b, 1101), nullptr);

    b->bKeep = 1;
    EXPECT_EQ(kvxBufferAppend(b, bytes.data(), 600), 4112u);
    EXPECT_EQ(kvxBufferGetDataSize(b), 1100u);
    uint8_t *storage = b->pStorage;
    kvxBufferFree(b);
    kvxMemFree(storage);
    EXPECT_EQ(kvxBufferAppend(nullptr, bytes.data(), 1), 4113u);
    EXPECT_EQ(kvxBufferFree(nullptr), 4113u);
}

TEST(KvxBuffer, CutAndConsume)
{
    kvxBuffer *b = nullptr;
    kvxBufferCreate(&b, 64);
    kvxBufferAppendText(b, "0123456789abcde");
    ASSERT_EQ(kvxBufferCut(b, 0, 10), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(kvxBufferGetDataAt(b, 0))), "abcde");
    kvxBufferReset(b);
    kvxBufferAppendText(b, "0123456789abcde");
    ASSERT_EQ(kvxBufferCut(b, 10, 100), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(kvxBufferGetDataAt(b, 0))), "0123456789");
    EXPECT_EQ(kvxBufferCut(b, 10, 1), 4114u);
    char two[3] = {};
    ASSERT_EQ(kvxBufferGetData(b, two, 2), 0u);
    EXPECT_STREQ(two, "01");
    EXPECT_EQ(kvxBufferGetData(b, two, 9), 4114u);
    kvxBufferFree(b);
}

TEST(KvxBuffer, CutIndexAfterTheCalendarEnd)
{
    struct {
        const char *text;
        uint32_t index;
    } cases[] = {
        {"BEGIN:VCALENDAR\r\nend:vcalendar\r\nBEGIN:VCALENDAR", 30},
        {"no end here", 11},
        {"END:VCALENDAR", 13},
        {"", 0},
    };
    for (auto &c : cases) {
        kvxBuffer *b = nullptr;
        kvxBufferCreate(&b, 16);
        kvxBufferAppendText(b, c.text);
        uint32_t index = 99;
        EXPECT_EQ(kvxBufferGetCutIndex(b, &index), 0u);
        EXPECT_EQ(index, c.index) << c.text;
        kvxBufferFree(b);
    }
    EXPECT_EQ(kvxBufferGetCutIndex(nullptr, nullptr), 4113u);
    void *block = kvxMemAlloc(4);
    kvxMemCpy(block, "abc", 4);
    char *moved = static_cast<char *>(kvxMemMoveTo(block, 4));
    EXPECT_STREQ(moved, "abc");
    kvxMemFree(moved);
    EXPECT_EQ(kvxMemMoveTo(nullptr, 4), nullptr);
}

int g_deleted = 0;

TEST(KvxList, DeletersCursorAndCounts)
{
    kvxList *l = nullptr;
    ASSERT_EQ(kvxListCreate(&l, nullptr), 0u);
    EXPECT_EQ(kvxListCount(l), 0u);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(kvxListNext(l, &out), 0u);
    EXPECT_EQ(out, nullptr);
    int a = 1, b = 2, c = 3;
    kvxListAppend(l, &a);
    kvxListAppend(l, &b);
    kvxListAppend(l, &c);
    kvxListRewind(l);
    kvxListNext(l, &out);
    EXPECT_EQ(out, &a);
    // Removing the node under the cursor moves the cursor on.
    EXPECT_EQ(kvxListRemove(l, &b, KVX_LIST_KEEP), 0u);
    kvxListNext(l, &out);
    EXPECT_EQ(out, &c);
    int missing = 0;
    EXPECT_EQ(kvxListRemove(l, &missing, KVX_LIST_KEEP), 4110u);
    EXPECT_EQ(kvxListCount(l), 2u);
    kvxListTakeFirst(l, &out);
    EXPECT_EQ(out, &a);
    g_deleted = 0;
    kvxListDestroy(l, [](void *) { ++g_deleted; });
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(kvxListAppend(nullptr, &a), 4108u);
}

TEST(KvxLog, PrintResultByRange)
{
    platform::log_capture_begin();
    kvxPrintResult(0);
    kvxPrintResult(4108);
    kvxPrintResult(8193);
    kvxPrintResult(0x1007);
    auto lines = platform::log_capture_end();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "I/ZOLT_MOBEX: [Syncml] ERROR : Common = c");
    EXPECT_EQ(lines[1], "I/ZOLT_MOBEX: [Syncml] ERROR : DS = 1");
    EXPECT_EQ(lines[2], "I/ZOLT_MOBEX: [Syncml] ERROR : Common = 7");
}

}  // namespace
