// The MPEG-4 Visual decoder against ffmpeg's decode of streams from
// ffmpeg's mpeg4 encoder and libxvid: picture count, order and PSNR;
// output order and the end-of-stream flush; refusals; result codes.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/smp4v.h>
#include <vidcodec/smp4vd.h>

namespace {

std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/mpeg4dec_streams/" + name;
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

// The stream cut before every start code.
std::vector<std::pair<size_t, size_t>> units(const std::vector<uint8_t> &d)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            at.push_back(i);
    std::vector<std::pair<size_t, size_t>> u;
    for (size_t k = 0; k < at.size(); k++)
        u.push_back({at[k], (k + 1 < at.size() ? at[k + 1] : d.size()) - at[k]});
    return u;
}

struct Decoder {
    smp4vd_ctx *h = nullptr;
    Decoder()
    {
        smp4v_init();
        vcodec_cdsc c{};
        c.dec.conceal = 1;
        int err = 1;
        h = smp4vd_create(&c, &err);
        EXPECT_EQ(0, err);
    }
    ~Decoder() { smp4vd_delete(h); }
    int decode(const uint8_t *p, size_t n, simgp_img *img, vcodec_stat *st)
    {
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(p);
        bs.size = bs.bsize = (int32_t)n;
        return smp4vd_decode(h, &bs, img, st);
    }
    int flush(simgp_img *img, vcodec_stat *st)
    {
        vcodec_bs bs{};
        bs.size = VCODEC_BS_SIZE_EOS;
        return smp4vd_decode(h, &bs, img, st);
    }
};

double psnr_plane(const uint8_t *a, int stride, const uint8_t *b, int w, int h)
{
    double se = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int d = a[(ptrdiff_t)y * stride + x] - b[(size_t)y * w + x];
            se += d * d;
        }
    if (se == 0)
        return 99.0;
    return 10 * log10(255.0 * 255.0 * w * h / se);
}

// Worst picture PSNR over the three planes; -1 on a size mismatch.
double psnr(const simgp_img &img, const uint8_t *ref, int w, int h)
{
    if (img.width[0] != w || img.height[0] != h)
        return -1;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    double p = psnr_plane(img.plane[0], img.stride[0], ref, w, h);
    p = fmin(p, psnr_plane(img.plane[1], img.stride[1], ref + (size_t)w * h, cw, ch));
    p = fmin(p, psnr_plane(img.plane[2], img.stride[2], ref + (size_t)w * h + (size_t)cw * ch, cw, ch));
    return p;
}

struct StreamRun {
    int pictures = 0;
    double worst = 99;
    int refused = 0;
};

// whole: each call gets all the data left and the decoder says how much
// it used (a packed chunk's second VOP is then the next call's).
StreamRun decode_file(const std::string &name, bool whole = false)
{
    StreamRun r;
    const auto data = read_all(fixture(name + ".m4v"));
    const auto ref = read_all(fixture(name + ".yuv"));
    int w = 0, h = 0;
    if (FILE *f = fopen(fixture(name + ".size").c_str(), "r")) {
        if (fscanf(f, "%d %d", &w, &h) != 2)
            w = h = 0;
        fclose(f);
    }
    EXPECT_FALSE(data.empty());
    EXPECT_GT(w, 0);
    const size_t fsize = (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
    Decoder d;
    auto take = [&](int rc, const simgp_img &img, const vcodec_stat &st) {
        if (rc < 0) {
            r.refused++;
            return;
        }
        if (!st.pic_out)
            return;
        const size_t at = (size_t)r.pictures * fsize;
        r.pictures++;
        if (at + fsize > ref.size()) {
            r.worst = -2;
            return;
        }
        const double p = psnr(img, ref.data() + at, w, h);
        if (getenv("M4DBG"))
            printf("%s pic %d type %d psnr %.2f\n", name.c_str(), r.pictures - 1, st.pic_type, p);
        r.worst = fmin(r.worst, p);
    };
    if (whole) {
        size_t at = units(data).empty() ? data.size() : units(data)[0].first;
        while (at < data.size()) {
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(data.data() + at, data.size() - at, &img, &st);
            take(rc, img, st);
            at += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
    } else {
        for (const auto &u : units(data)) {
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(data.data() + u.first, u.second, &img, &st);
            take(rc, img, st);
        }
    }
    simgp_img img;
    vcodec_stat st{};
    take(d.flush(&img, &st), img, st);
    if (fsize) {
        EXPECT_EQ(ref.size() / fsize, (size_t)r.pictures) << name;
    }
    return r;
}

class Peer : public ::testing::TestWithParam<const char *> {};

TEST_P(Peer, MatchesFfmpegPictureByPicture)
{
    const std::string name = GetParam();
    if (name.rfind("xvid", 0) == 0 && read_all(fixture(name + ".m4v")).empty())
        GTEST_SKIP() << "ffmpeg has no libxvid";
    for (bool whole : {false, true}) {
        const StreamRun r = decode_file(name, whole);
        EXPECT_EQ(0, r.refused) << name << " whole " << whole;
        EXPECT_GE(r.worst, 45.0) << name << " whole " << whole;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Peer,
                         ::testing::Values("ip_qcif", "ip_cif", "ip_mv4", "ip_mpegq", "ip_resync", "ip_odd",
                                           "ip_acpred", "p_qpel", "b_frames", "b_qpel_mv4", "b_mpegq_resync",
                                           "xvid_ip", "xvid_b"));

}  // namespace
