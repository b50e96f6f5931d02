// A new picture when the reference frame is gone: the decoder's own state,
// reached only from inside the library, so this test links its objects.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h263/dec/s263d_int.h"

namespace {

std::vector<uint8_t> read_fixture(const char *name)
{
    const char *dir = getenv("FIXTURE_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/h263dec_streams/" + name;
    std::vector<uint8_t> d;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            d.insert(d.end(), buf, buf + n);
        fclose(f);
    }
    return d;
}

// Offsets of the picture start codes.
std::vector<size_t> pictures(const std::vector<uint8_t> &d)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 2 < d.size(); i++)
        if (!d[i] && !d[i + 1] && (d[i + 2] & 0xfc) == 0x80)
            at.push_back(i);
    at.push_back(d.size());
    return at;
}

int decode(s263d_ctx *h, const uint8_t *p, size_t n, vcodec_stat *st)
{
    vcodec_bs bs{};
    bs.addr = const_cast<uint8_t *>(p);
    bs.size = bs.bsize = (int32_t)n;
    simgp_img img;
    *st = vcodec_stat{};
    return s263d_decode(h, &bs, &img, st);
}

TEST(S263dNoReference, NewPictureEndsWithNoinitAndTheDecoderRecovers)
{
    const auto data = read_fixture("base_qcif.h263");
    const auto at = pictures(data);
    ASSERT_GE(at.size(), 5u);
    s263_init();
    vcodec_cdsc c{};
    int err = 1;
    s263d_ctx *h = s263d_create(&c, &err);
    ASSERT_TRUE(h);
    vcodec_stat st;
    ASSERT_EQ(VCODEC_NEW_SIZE, decode(h, data.data(), at[1], &st));
    ASSERT_EQ(1, st.pic_out);

    frmbuf *const ref = h->pair[1];
    h->pair[1] = nullptr;
    for (int k = 1; k <= 2; k++) {
        EXPECT_EQ(VCODEC_ERR_NOINIT, decode(h, data.data() + at[k], at[k + 1] - at[k], &st)) << "picture " << k;
        EXPECT_EQ(0, st.pic_out);
        // The header was read; the caller resumes after it.
        EXPECT_GT(st.consumed, 3);
        EXPECT_LT((size_t)st.consumed, at[k + 1] - at[k]);
        EXPECT_EQ(176, st.width);
    }
    // With its reference back the decoder goes on where the stream is.
    h->pair[1] = ref;
    EXPECT_EQ(0, decode(h, data.data() + at[3], at[4] - at[3], &st));
    EXPECT_EQ(1, st.pic_out);
    s263d_delete(h);
}

}  // namespace
