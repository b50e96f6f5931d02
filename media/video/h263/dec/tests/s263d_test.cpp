// The H.263 decoder against ffmpeg's decode of streams from ffmpeg's
// h263, h263p and flv encoders, and on Annex F streams against the
// encoder's own reconstruction; GOB-at-a-time feeding; result codes;
// damaged streams.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>

#include "containers.h"

namespace {

std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/h263dec_streams/" + name;
}

std::vector<uint8_t> read_all(const std::string &path)
{
    std::vector<uint8_t> d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

struct Decoder {
    s263d_ctx *h = nullptr;
    explicit Decoder(int conceal = 1)
    {
        s263_init();
        vcodec_cdsc c{};
        c.dec.conceal = conceal;
        int err = 1;
        h = s263d_create(&c, &err);
        EXPECT_EQ(0, err);
    }
    ~Decoder() { s263d_delete(h); }
    int decode(const uint8_t *p, size_t n, simgp_img *img, vcodec_stat *st)
    {
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(p);
        bs.size = bs.bsize = (int32_t)n;
        return s263d_decode(h, &bs, img, st);
    }
};

std::string picture_bytes(const simgp_img &img)
{
    std::string s;
    for (int p = 0; p < 3; p++)
        for (int r = 0; r < img.height[p]; r++)
            s.append((const char *)img.plane[p] + (ptrdiff_t)r * img.stride[p], img.width[p]);
    return s;
}

// Feeds each piece until it is used up; returns the pictures.
std::vector<std::string> decode_pieces(Decoder &d, const std::vector<std::pair<const uint8_t *, size_t>> &pieces,
                                       std::vector<int> *codes = nullptr)
{
    std::vector<std::string> pics;
    for (const auto &pc : pieces) {
        size_t off = 0;
        while (off + 3 < pc.second) {
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(pc.first + off, pc.second - off, &img, &st);
            if (codes)
                codes->push_back(rc);
            if (rc >= 0 && st.pic_out)
                pics.push_back(picture_bytes(img));
            off += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
    }
    return pics;
}

std::vector<std::pair<const uint8_t *, size_t>> units_of(const std::vector<uint8_t> &data, bool flv)
{
    std::vector<std::pair<const uint8_t *, size_t>> u;
    if (flv) {
        coded_stream s;
        std::string err;
        EXPECT_TRUE(flv_split_sorenson(data.data(), data.size(), &s, &err)) << err;
        for (const auto &c : s.units)
            u.push_back({c.data, c.size});
    } else {
        u.push_back({data.data(), data.size()});
    }
    return u;
}

// Pieces split before every byte-aligned start code (pictures, GOBs, slices).
std::vector<std::pair<const uint8_t *, size_t>> split_at_start_codes(const std::vector<uint8_t> &d)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 2 < d.size(); i++)
        if (!d[i] && !d[i + 1] && (d[i + 2] & 0x80))
            at.push_back(i);
    at.push_back(d.size());
    std::vector<std::pair<const uint8_t *, size_t>> p;
    for (size_t k = 0; k + 1 < at.size(); k++)
        p.push_back({d.data() + at[k], at[k + 1] - at[k]});
    return p;
}

double psnr(const std::string &a, const char *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; i++) {
        const double e = (double)(uint8_t)a[i] - (double)(uint8_t)b[i];
        se += e * e;
    }
    return se == 0 ? 99.0 : 10 * log10(255.0 * 255.0 * n / se);
}

struct Stream {
    const char *name;
    bool flv;
};

const Stream kStreams[] = {
    {"base_sqcif", false}, {"base_qcif", false},   {"base_cif_gob", false}, {"plus_aic_loop", false},
    {"plus_umv_mv4", false}, {"plus_slices", false}, {"plus_custom", false},  {"plus_4cif", false},
    {"flv_qcif", true},    {"flv_qvga", true},
};

class PeerStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(PeerStreams, MatchFfmpegDecode)
{
    const Stream s = GetParam();
    const auto data = read_all(fixture(std::string(s.name) + (s.flv ? ".flv" : ".h263")));
    const auto ref = read_all(fixture(std::string(s.name) + ".yuv"));
    int w = 0, h = 0;
    FILE *f = fopen(fixture(std::string(s.name) + ".size").c_str(), "r");
    ASSERT_TRUE(f);
    ASSERT_EQ(2, fscanf(f, "%d %d", &w, &h));
    fclose(f);
    ASSERT_FALSE(data.empty());
    const size_t fs = (size_t)w * h * 3 / 2;
    Decoder d;
    const auto pics = decode_pieces(d, units_of(data, s.flv));
    ASSERT_EQ(ref.size() / fs, pics.size());
    double worst = 99;
    for (size_t i = 0; i < pics.size(); i++) {
        ASSERT_EQ(fs, pics[i].size());
        const double p = psnr(pics[i], (const char *)ref.data() + i * fs, fs);
        EXPECT_GE(p, 45.0) << "picture " << i;
        worst = p < worst ? p : worst;
    }
    printf("%s: %zu pictures, lowest PSNR %.2f dB\n", s.name, pics.size(), worst);
}

TEST_P(PeerStreams, GobAtATimeEqualsWholePictures)
{
    const Stream s = GetParam();
    if (s.flv)
        GTEST_SKIP() << "Sorenson pictures carry no GOB headers";
    const auto data = read_all(fixture(std::string(s.name) + ".h263"));
    Decoder whole, pieces;
    const auto a = decode_pieces(whole, units_of(data, false));
    std::vector<int> codes;
    const auto parts = split_at_start_codes(data);
    const auto b = decode_pieces(pieces, parts, &codes);
    EXPECT_EQ(a, b);
    for (int rc : codes)
        EXPECT_GE(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(H263, PeerStreams, ::testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(S263d, ResultCodes)
{
    const auto data = read_all(fixture("base_qcif.h263"));
    ASSERT_GT(data.size(), 100u);
    Decoder d;
    simgp_img img;
    vcodec_stat st{};
    EXPECT_EQ(VCODEC_ERR_ARG, d.decode(nullptr, 10, &img, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, d.decode(data.data(), 0, &img, &st));
    vcodec_bs bs{};
    bs.addr = const_cast<uint8_t *>(data.data());
    bs.size = (int32_t)data.size();
    EXPECT_EQ(VCODEC_ERR_ARG, s263d_decode(d.h, &bs, nullptr, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, s263d_decode(nullptr, &bs, &img, &st));
    EXPECT_EQ(VCODEC_ERR_DATA, d.decode(data.data(), 3, &img, &st));
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VCODEC_ERR_DATA, d.decode(junk, sizeof junk, &img, &st));
    const uint8_t eos[] = {0, 0, 0xfc, 0};
    EXPECT_EQ(0, d.decode(eos, sizeof eos, &img, &st));
    EXPECT_EQ(31, st.start_code);
    EXPECT_EQ(0, st.pic_out);
    // First picture: new size; the next: 0, with the counter before it.
    EXPECT_EQ(VCODEC_NEW_SIZE, d.decode(data.data(), data.size(), &img, &st));
    EXPECT_EQ(1, st.pic_out);
    EXPECT_EQ(176, st.width);
    EXPECT_EQ(0, st.pic_count);
    EXPECT_EQ(0, st.pic_type);
    const size_t used = (size_t)st.consumed;
    ASSERT_GT(used, 0u);
    ASSERT_LT(used, data.size());
    EXPECT_TRUE(!data[used] && !data[used + 1] && (data[used + 2] & 0x80)) << "next picture left for the next call";
    EXPECT_EQ(0, d.decode(data.data() + used, data.size() - used, &img, &st));
    EXPECT_EQ(1, st.pic_count);
    EXPECT_EQ(1, st.pic_type);
    // Another size in an H.263 stream, and 4CIF in a PTYPE header: refused
    // as unsupported, naming why.
    EXPECT_EQ(nullptr, s263d_refused_feature(d.h));
    const auto sq = read_all(fixture("base_sqcif.h263"));
    EXPECT_EQ(VCODEC_ERR_UNSUPPORTED, d.decode(sq.data(), sq.size(), &img, &st));
    ASSERT_NE(nullptr, s263d_refused_feature(d.h));
    EXPECT_STREQ("a change of picture size", s263d_refused_feature(d.h));
    const auto big = read_all(fixture("refused_4cif.h263"));
    Decoder fresh;
    EXPECT_EQ(VCODEC_ERR_UNSUPPORTED, fresh.decode(big.data(), big.size(), &img, &st));
    ASSERT_NE(nullptr, s263d_refused_feature(fresh.h));
    EXPECT_NE(nullptr, strstr(s263d_refused_feature(fresh.h), "plain PTYPE"));
    EXPECT_EQ(nullptr, s263d_refused_feature(nullptr));
}

TEST(S263d, CreateRefusals)
{
    s263_init();
    vcodec_cdsc c{};
    c.dec.platform = 1;
    int err = 0;
    EXPECT_EQ(nullptr, s263d_create(&c, &err));
    EXPECT_EQ(VCODEC_ERR_UNSUPPORTED, err);
    s263d_delete(nullptr);
}

// Sorenson headers: size code 1 with 0 x 0, and one above the frame limit.
TEST(S263d, SorensonSizeRefusals)
{
    auto header = [](int w, int hgt) {
        std::vector<uint8_t> v(16, 0);
        int n = 0;
        auto put = [&](uint32_t x, int len) {
            for (int i = len - 1; i >= 0; i--, n++)
                if ((x >> i) & 1)
                    v[n >> 3] |= (uint8_t)(0x80 >> (n & 7));
        };
        put(1, 17); put(1, 5); put(0, 8); put(1, 3); put(w, 16); put(hgt, 16); put(0, 2); put(0, 1); put(5, 5); put(0, 1);
        return v;
    };
    {
        // The same header with a size that fits is taken (the status
        // reports it); only its missing macroblocks fail the call.
        Decoder d;
        simgp_img img;
        vcodec_stat st{};
        const auto v = header(96, 64);
        EXPECT_EQ(VCODEC_ERR_DATA, d.decode(v.data(), v.size(), &img, &st));
        EXPECT_EQ(96, st.width);
        EXPECT_EQ(64, st.height);
    }
    for (auto wh : {std::pair<int, int>{0, 0}, {5000, 64}, {64, 4096}}) {
        Decoder d;
        simgp_img img;
        vcodec_stat st{};
        const auto v = header(wh.first, wh.second);
        EXPECT_EQ(VCODEC_ERR_DATA, d.decode(v.data(), v.size(), &img, &st)) << wh.first << "x" << wh.second;
        EXPECT_EQ(0, st.width);
    }
}

// A P picture whose third GOB is lost: the picture still comes out, the
// lost macroblocks and the 99 before them copied from the previous one.
TEST(S263d, LostGobConcealedFromReference)
{
    const auto data = read_all(fixture("base_cif_gob.h263"));
    const auto parts = split_at_start_codes(data);
    // Pieces of the second picture: its picture start code and its GOBs.
    size_t second = 0, seen = 0;
    for (size_t k = 0; k < parts.size(); k++)
        if ((parts[k].first[2] & 0xfc) == 0x80 && seen++ == 1)
            second = k;
    ASSERT_GT(second, 0u);
    ASSERT_GT(parts.size(), second + 4);
    ASSERT_NE(0x80, parts[second + 3].first[2] & 0xfc);
    auto damaged = parts;
    damaged.erase(damaged.begin() + (ptrdiff_t)second + 3);
    Decoder good, bad;
    const auto a = decode_pieces(good, parts);
    const auto b = decode_pieces(bad, damaged);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 2u);
    const int w = 352, cols = 22;
    const std::string &prev = b[0], &pic = b[1];
    int lost_gn = -1;
    {
        const uint8_t *g = parts[second + 3].first;
        lost_gn = ((g[2] & 0x7f) >> 2);  // byte-aligned GOB: GN in the bits after the prefix
    }
    ASSERT_GE(lost_gn, 1);
    const int u = lost_gn * cols;  // first lost macroblock
    for (int mb = u > 99 ? u - 99 : 0; mb < u + cols; mb++) {
        const int x = (mb % cols) * 16, y = (mb / cols) * 16;
        for (int r = 0; r < 16; r++)
            ASSERT_EQ(0, memcmp(pic.data() + (y + r) * w + x, prev.data() + (y + r) * w + x, 16)) << "mb " << mb;
    }
    // From the next GOB header on the picture decodes as in the undamaged
    // stream (GOBs without a header predict across their upper edge).
    const uint8_t *next = parts[second + 4].first;
    ASSERT_NE(0x80, next[2] & 0xfc);
    const int y0 = ((next[2] & 0x7f) >> 2) * 16;
    ASSERT_GT(y0, lost_gn * 16);
    EXPECT_EQ(0, memcmp(pic.data() + y0 * w, a[1].data() + y0 * w, (size_t)(288 - y0) * w));
}

// Overlapped motion compensation (Annex F). ffmpeg's decoder drifts from
// its own encoder on these streams, so ours is held to the source: never
// farther from it than ffmpeg's decode, and close to ffmpeg's decode on
// the intra picture and the first inter pictures.
TEST(S263d, ObmcAtLeastAsCloseToTheSourceAsFfmpeg)
{
    const auto data = read_all(fixture("plus_obmc.h263"));
    const auto ref = read_all(fixture("plus_obmc.yuv"));
    const auto src = read_all(fixture("plus_obmc.src"));
    const size_t fs = 352 * 288 * 3 / 2;
    Decoder d;
    const auto pics = decode_pieces(d, units_of(data, false));
    ASSERT_EQ(ref.size() / fs, pics.size());
    ASSERT_EQ(src.size() / fs, pics.size());
    for (size_t i = 0; i < pics.size(); i++) {
        const double ours = psnr(pics[i], (const char *)src.data() + i * fs, fs);
        const std::string theirs(ref.begin() + (ptrdiff_t)(i * fs), ref.begin() + (ptrdiff_t)((i + 1) * fs));
        const double peer = psnr(theirs, (const char *)src.data() + i * fs, fs);
        EXPECT_GE(ours, peer - 0.05) << "picture " << i;
        if (i < 2) {
            EXPECT_GE(psnr(pics[i], (const char *)ref.data() + i * fs, fs), 45.0) << "picture " << i;
        }
        printf("picture %zu: ours %.2f dB, ffmpeg %.2f dB from the source\n", i, ours, peer);
    }
}

// Luma PSNR of picture a against the source picture b (w x h).
double psnr_y(const char *a, const char *b, int w, int h)
{
    return psnr(std::string(a, (size_t)w * h), b, (size_t)w * h);
}

// Per-picture "PSNR=" values of an ffmpeg -vstats_file.
std::vector<double> vstats_psnr(const std::string &path)
{
    std::vector<double> v;
    const auto text = read_all(path);
    const std::string t(text.begin(), text.end());
    for (size_t at = t.find("PSNR="); at != std::string::npos; at = t.find("PSNR=", at + 5))
        v.push_back(atof(t.c_str() + at + 5));
    return v;
}

struct ObmcStream {
    const char *name;
    double tol;  // dB from the encoder's reconstruction
};

// With structured slices and a payload size (-ps) ffmpeg's h263p encoder
// ends slices inside rows, and there its reconstruction departs from ours
// by up to 0.8 dB; elsewhere, GOB headers included, ours equals it within
// 0.07 dB.
const ObmcStream kObmcStreams[] = {
    {"obmc_h263_qcif", 0.1}, {"obmc_h263_cif_gob", 0.1},  {"obmc_sqcif", 0.1},         {"obmc_qcif_mv4_umv", 0.1},
    {"obmc_cif", 0.1},       {"obmc_cif_ps500", 0.1},     {"obmc_cif_aic_ps500", 0.9}, {"obmc_4cif", 0.1},
};

class ObmcStreams : public ::testing::TestWithParam<ObmcStream> {};

// Annex F. ffmpeg's decoder departs from H.263 and from its own encoder on
// these streams: after a not-coded macroblock it takes the vectors of the
// macroblock to the right from the picture decoded two pictures earlier, and
// it predicts the right macroblock's vectors from the current one's before
// storing them. The encoder reports the PSNR of its own reconstruction
// (-vstats); ours must reproduce it per picture, never be farther from the
// source than ffmpeg's decode, and give as many pictures.
TEST_P(ObmcStreams, MatchTheEncodersReconstruction)
{
    const ObmcStream s = GetParam();
    const std::string n = s.name;
    const auto data = read_all(fixture(n + ".h263"));
    const auto ref = read_all(fixture(n + ".yuv"));
    const auto src = read_all(fixture(n + ".src"));
    const auto enc = vstats_psnr(fixture(n + ".vst"));
    int w = 0, h = 0;
    FILE *f = fopen(fixture(n + ".size").c_str(), "r");
    ASSERT_TRUE(f);
    ASSERT_EQ(2, fscanf(f, "%d %d", &w, &h));
    fclose(f);
    const size_t fs = (size_t)w * h * 3 / 2;
    Decoder d;
    const auto pics = decode_pieces(d, units_of(data, false));
    ASSERT_GT(pics.size(), 2u);
    ASSERT_EQ(ref.size() / fs, pics.size());
    ASSERT_EQ(src.size() / fs, pics.size());
    ASSERT_EQ(enc.size(), pics.size());
    double worst_enc = 0, low_ff = 99;
    for (size_t i = 0; i < pics.size(); i++) {
        const char *sp = (const char *)src.data() + i * fs, *fp = (const char *)ref.data() + i * fs;
        const double ours = psnr_y(pics[i].data(), sp, w, h);
        const double peer = psnr_y(fp, sp, w, h);
        EXPECT_NEAR(enc[i], ours, s.tol) << "picture " << i;
        EXPECT_GE(ours, peer - 0.05) << "picture " << i;
        worst_enc = fmax(worst_enc, fabs(enc[i] - ours));
        low_ff = fmin(low_ff, psnr(pics[i], fp, fs));
    }
    printf("%s: %zu pictures, largest gap to the encoder %.3f dB, lowest PSNR against ffmpeg's decode %.2f dB\n",
           s.name, pics.size(), worst_enc, low_ff);
}

// The overlap reads the macroblock to the right ahead; a GOB at a time it
// stops at the end of the call's data exactly as at a start code.
TEST_P(ObmcStreams, GobAtATimeEqualsWholePictures)
{
    const auto data = read_all(fixture(std::string(GetParam().name) + ".h263"));
    Decoder whole, pieces;
    const auto a = decode_pieces(whole, units_of(data, false));
    const auto b = decode_pieces(pieces, split_at_start_codes(data));
    EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(H263, ObmcStreams, ::testing::ValuesIn(kObmcStreams),
                         [](const auto &info) { return std::string(info.param.name); });

// Truncated pictures never crash and are closed by the next picture.
TEST(S263d, TruncatedPicturesDecodeOn)
{
    for (const char *name : {"base_qcif.h263", "plus_slices.h263", "plus_aic_loop.h263"}) {
        const auto data = read_all(fixture(name));
        auto parts = split_at_start_codes(data);
        std::vector<std::vector<uint8_t>> keep;
        std::vector<std::pair<const uint8_t *, size_t>> cut;
        for (size_t k = 0; k < parts.size(); k++) {
            keep.emplace_back(parts[k].first, parts[k].first + (k % 3 == 1 ? parts[k].second / 2 : parts[k].second));
        }
        for (const auto &v : keep)
            cut.push_back({v.data(), v.size()});
        Decoder d;
        const auto pics = decode_pieces(d, cut);
        EXPECT_GT(pics.size(), 0u) << name;
        if (!strcmp(name, "base_qcif.h263")) {
            // One piece per picture: pictures 1, 4, 7 and 10 lose their second
            // half, are closed by the next picture start code and not output.
            EXPECT_EQ(12u, parts.size());
            EXPECT_EQ(8u, pics.size());
        }
    }
}

// Annex I inverse quantisation of a whole macroblock: 2 QP |L| with the
// sign of L, DC included, clamped; chroma QP from Table T.1 under
// modified quantisation; DC-only blocks read only their DC.
TEST(S263d, AdvancedIntraDequantisation)
{
    srand(3);
    for (int round = 0; round < 300; round++) {
        const int qp = 1 + rand() % 31, mq = round % 2;
        int16_t coef[384];
        for (auto &c : coef)
            c = (int16_t)(rand() % 4 ? 0 : rand() % 401 - 200);
        const bool flags = round % 5 != 0;  // else null: every block whole
        uint8_t dc_only[6];
        for (auto &d : dc_only)
            d = (uint8_t)(flags && rand() % 3 == 0);
        int16_t want[384];
        memcpy(want, coef, sizeof coef);
        for (int b = 0; b < 6; b++) {
            const int q = b >= 4 && mq ? s263_tbl_mq_qp_chroma[qp] : qp;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) {
                    int16_t &w = want[s263_tbl_blk_off_pel[b] + 16 * y + x];
                    if (dc_only[b] && (x || y))
                        continue;
                    const long v = 2L * q * w;
                    w = (int16_t)(v < -2048 ? -2048 : v > 2047 ? 2047 : v);
                }
        }
        s263_dq_mb_aic(coef, qp, flags ? dc_only : nullptr, mq);
        ASSERT_EQ(0, memcmp(want, coef, sizeof coef)) << "qp " << qp << " mq " << mq;
    }
    // Hand cases: level -3 at QP 7 gives -42; 200 at 31 clamps to 2047;
    // an even product stays even (no rounding to odd here).
    int16_t c[384] = {};
    c[0] = -3;
    c[8] = 200;
    c[17] = 1;
    s263_dq_mb_aic(c, 7, nullptr, 0);
    EXPECT_EQ(-42, c[0]);
    EXPECT_EQ(2047, c[8]);
    EXPECT_EQ(14, c[17]);
    // Chroma under modified quantisation at QP 31 uses the table's QP.
    int16_t d[384] = {};
    d[256] = 1;
    s263_dq_mb_aic(d, 31, nullptr, 1);
    EXPECT_EQ(2 * s263_tbl_mq_qp_chroma[31], d[256]);
    EXPECT_LT(s263_tbl_mq_qp_chroma[31], 31);
}

}  // namespace
