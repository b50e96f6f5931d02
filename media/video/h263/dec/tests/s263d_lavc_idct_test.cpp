// Where the H.263 decoder and ffmpeg's part: this test links the decoder
// with its macroblock inverse transform wrapped (-Wl,--wrap=s263_idct_mb)
// so that blocks with AC coefficients go through libavcodec's simple IDCT
// in C instead of our Chen-Wang one (DC-only blocks keep our fill). With
// that one change every picture of ffmpeg's h263 and h263p streams
// (Annexes D, I, J, K, T, custom formats) equals ffmpeg's decode with
// -idct simple byte for byte: everything else (half-sample rounding and
// the rounding type, clipping, advanced intra, the loop filter, motion
// vectors) decodes as ffmpeg does. With our IDCT the pictures differ by
// one or two in about one sample in a hundred; both IDCTs meet the IEEE
// 1180 accuracy H.263 Annex A asks for (idct_ieee1180_test), which allows
// either answer.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/avdct.h>
#include <libavutil/cpu.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {
AVDCT *gLavc = nullptr;  // the IDCT in use while set
}

extern "C" void __real_s263_idct_mb(int16_t *coef, int intra, int cbp, const uint8_t *dc_only);
extern "C" void __wrap_s263_idct_mb(int16_t *coef, int intra, int cbp, const uint8_t *dc_only)
{
    if (gLavc == nullptr) {
        __real_s263_idct_mb(coef, intra, cbp, dc_only);
        return;
    }
    for (int b = 0; b < 6; b++) {
        if (!intra && !(cbp & (1 << (5 - b))))
            continue;
        int16_t *blk = coef + s263_tbl_blk_off_pel[b];
        if (dc_only && dc_only[b]) {
            s263_idct_mset_blk_in_mb(blk, (blk[0] * 8 + 32) >> 6);
            continue;
        }
        alignas(16) int16_t t[64];
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                t[gLavc->idct_permutation[r * 8 + c]] = blk[r * 16 + c];
        gLavc->idct(t);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                blk[r * 16 + c] = t[r * 8 + c];
    }
}

namespace {

std::vector<uint8_t> read_fixture(const std::string &name)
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

std::vector<std::string> decode(const std::vector<uint8_t> &d)
{
    s263_init();
    vcodec_cdsc c{};
    c.dec.conceal = 1;
    int err = 1;
    s263d_ctx *h = s263d_create(&c, &err);
    std::vector<std::string> pics;
    if (h == nullptr)
        return pics;
    size_t off = 0;
    while (off + 3 < d.size()) {
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(d.data() + off);
        bs.size = bs.bsize = int32_t(d.size() - off);
        simgp_img img;
        vcodec_stat st{};
        if (s263d_decode(h, &bs, &img, &st) >= 0 && st.pic_out) {
            std::string s;
            for (int p = 0; p < 3; p++)
                for (int r = 0; r < img.height[p]; r++)
                    s.append((const char *)img.plane[p] + (ptrdiff_t)r * img.stride[p], img.width[p]);
            pics.push_back(s);
        }
        off += st.consumed > 0 ? size_t(st.consumed) : 1;
    }
    s263d_delete(h);
    return pics;
}

struct Diff {
    size_t pictures = 0, samples = 0;
    int largest = 0;
};

Diff compare(const std::vector<std::string> &pics, const std::vector<uint8_t> &ref)
{
    Diff d;
    for (size_t i = 0; i < pics.size(); i++) {
        const size_t fs = pics[i].size();
        if (ref.size() < (i + 1) * fs) {
            d.pictures++;
            continue;
        }
        size_t n = 0;
        for (size_t k = 0; k < fs; k++) {
            const int e = abs(int(uint8_t(pics[i][k])) - int(ref[i * fs + k]));
            if (e) {
                n++;
                d.largest = e > d.largest ? e : d.largest;
            }
        }
        d.samples += n;
        d.pictures += n != 0;
    }
    return d;
}

const char *const kStreams[] = {"base_sqcif", "base_qcif",  "base_cif_gob", "plus_aic_loop",
                                "plus_umv_mv4", "plus_slices", "plus_custom", "plus_4cif"};

class LavcIdct : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        mDct = avcodec_dct_alloc();
        ASSERT_NE(nullptr, mDct);
        av_opt_set(mDct, "idct", "simple", 0);
        av_force_cpu_flags(0);
        const int rc = avcodec_dct_init(mDct);
        av_force_cpu_flags(-1);
        ASSERT_EQ(0, rc);
        ASSERT_NE(nullptr, mDct->idct);
    }
    void TearDown() override
    {
        gLavc = nullptr;
        av_free(mDct);
    }
    AVDCT *mDct = nullptr;
};

TEST_P(LavcIdct, OnlyTheIdctPartsUsFromFfmpeg)
{
    const std::string name = GetParam();
    const auto data = read_fixture(name + ".h263");
    const auto ref = read_fixture(name + ".simple.yuv");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(ref.empty());
    const auto ours = decode(data);
    gLavc = mDct;
    const auto theirs = decode(data);
    gLavc = nullptr;
    ASSERT_FALSE(ours.empty());
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ref.size(), theirs.size() * theirs[0].size());
    const Diff with = compare(theirs, ref), without = compare(ours, ref);
    EXPECT_EQ(0u, with.pictures) << with.samples << " samples differ";
    EXPECT_LE(without.largest, 8);
    printf("%s: %zu pictures; with libavcodec's simple IDCT all equal to ffmpeg's; with ours %zu differ in %zu "
           "of %zu samples, by at most %d\n",
           name.c_str(), ours.size(), without.pictures, without.samples, ours.size() * ours[0].size(),
           without.largest);
}

INSTANTIATE_TEST_SUITE_P(H263, LavcIdct, ::testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
