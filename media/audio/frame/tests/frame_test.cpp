#include <gtest/gtest.h>

#include <string.h>

#include "frame/acodec_frame.h"

namespace {

int g_pinit_calls;
int g_pdeinit_calls;
int pinit_ok(int *err) { *err = 0; ++g_pinit_calls; return 0; }
int pinit_fail(int *err) { *err = 0; return -3; }
void pdeinit() { ++g_pdeinit_calls; }

TEST(AcodecFrame, FamilyFlagSetOnceAndStaysAfterDeinit)
{
    int32_t flag = 0;
    g_pinit_calls = g_pdeinit_calls = 0;
    EXPECT_EQ(acodec_family_init(&flag, pinit_ok), 0);
    EXPECT_EQ(acodec_family_init(&flag, pinit_ok), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(g_pinit_calls, 1);
    acodec_family_deinit(&flag, pdeinit);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(g_pdeinit_calls, 1);

    int32_t f2 = 0;
    EXPECT_EQ(acodec_family_init(&f2, pinit_fail), -3);
    EXPECT_EQ(f2, 0);
    acodec_family_deinit(&f2, pdeinit);
    EXPECT_EQ(g_pdeinit_calls, 1);
}

TEST(AcodecFrame, TagConstantsAreTheFourCharacters)
{
    EXPECT_EQ(ACODEC_TAG('A', 'A', 'C', 'D'), ACODEC_TAG_AACD);
    EXPECT_EQ(ACODEC_TAG('F', 'L', 'C', 'D'), ACODEC_TAG_FLCD);
    EXPECT_EQ(ACODEC_TAG('M', 'P', '3', 'D'), ACODEC_TAG_MP3D);
    EXPECT_EQ(ACODEC_TAG('P', 'C', 'M', 'D'), ACODEC_TAG_PCMD);
}

struct fake_handle {
    uint32_t tag;
    int32_t payload;
    void *self;
};

TEST(AcodecFrame, SealCheckUnseal)
{
    auto *h = static_cast<fake_handle *>(acodec_zalloc(sizeof(fake_handle)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 32, 0u);
    EXPECT_EQ(h->payload, 0);
    EXPECT_FALSE(acodec_tag_is(h, ACODEC_TAG_FLCD));
    acodec_seal(h, ACODEC_TAG_FLCD, &h->self);
    EXPECT_EQ(h->self, h);
    EXPECT_TRUE(acodec_tag_is(h, ACODEC_TAG_FLCD));
    EXPECT_FALSE(acodec_tag_is(h, ACODEC_TAG_MP3D));
    EXPECT_FALSE(acodec_tag_is(nullptr, ACODEC_TAG_FLCD));
    acodec_unseal(h, &h->self);
    EXPECT_EQ(h->tag, 0u);
    EXPECT_EQ(h->self, nullptr);
    acodec_free(h);
    acodec_free(nullptr);
    EXPECT_EQ(acodec_zalloc(0), nullptr);
    EXPECT_EQ(acodec_zalloc(-1), nullptr);
}

TEST(AcodecFrame, CheckCallCodes)
{
    fake_handle h{};
    acodec_seal(&h, ACODEC_TAG_PCMD, &h.self);
    const uint8_t byte = 0;
    struct Case {
        const void *h;
        const uint8_t *data;
        int len;
        bool null_in;
        int want;
    } cases[] = {
        {nullptr, &byte, 1, false, ACODEC_ERR_HANDLE},
        {&h, &byte, 1, false, 0},
        {&h, nullptr, 1, false, ACODEC_ERR_INPUT},
        {&h, &byte, 0, false, ACODEC_ERR_INPUT},
        {&h, &byte, -7, false, ACODEC_ERR_INPUT},
        {&h, &byte, 1, true, ACODEC_ERR_INPUT},
    };
    for (const auto &c : cases) {
        acodec_bs bs{c.data, 1, c.len};
        EXPECT_EQ(acodec_check_call(c.h, ACODEC_TAG_PCMD, c.null_in ? nullptr : &bs), c.want);
    }
    EXPECT_EQ(acodec_check_call(&h, ACODEC_TAG_MP3D, nullptr), ACODEC_ERR_HANDLE);
}

TEST(AcodecFrame, RecordViewsSitOnTheirWords)
{
    acodec_cdsc c;
    memset(&c, 0, sizeof c);
    c.aacd.platform = 5;
    EXPECT_EQ(c.word[3], 5);
    c.pcmd.zero6 = 9;
    EXPECT_EQ(c.word[6], 9);
    acodec_stat s{};
    s.u.f.rate = 7;
    EXPECT_EQ(s.u.a.unused, 7);
    EXPECT_EQ(offsetof(acodec_pcm, channels), offsetof(acodec_pcm, buf) + 16 * sizeof(int32_t) -
              8 * sizeof(int32_t) + 8 * sizeof(void *));
}

}  // namespace
