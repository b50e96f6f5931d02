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

// The stream cut before every start code (psc: also before every H.263
// picture start code).
std::vector<std::pair<size_t, size_t>> units(const std::vector<uint8_t> &d, bool psc = false)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && (d[i + 2] == 1 || (psc && (d[i + 2] & 0xfc) == 0x80)))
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
        r.worst = fmin(r.worst, psnr(img, ref.data() + at, w, h));
    };
    const bool psc = name.rfind("svh", 0) == 0;
    if (whole) {
        size_t at = units(data, psc).empty() ? data.size() : units(data, psc)[0].first;
        while (at < data.size()) {
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(data.data() + at, data.size() - at, &img, &st);
            take(rc, img, st);
            at += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
    } else {
        for (const auto &u : units(data, psc)) {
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
                                           "dp", "dp_mv4", "dp_resync", "dp_b_resync", "rvlc",
                                           "xvid_ip", "xvid_b", "svh_sqcif", "svh_qcif_gob", "svh_cif"));

// Mean of each 8x8 luma block (the DC alone sets it).
std::vector<double> block_means(const uint8_t *y, int stride, int w, int h)
{
    std::vector<double> m;
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8) {
            int s = 0;
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++)
                    s += y[(ptrdiff_t)(by + r) * stride + bx + c];
            m.push_back(s / 64.0);
        }
    return m;
}

// A data-partitioned I-VOP whose texture partition is damaged right after
// the DC marker still gives its picture, with every block's DC; the
// next packet is found at its resync marker.
TEST(Mpeg4Dec, DamagedTexturePartitionKeepsDcs)
{
    auto data = read_all(fixture("rvlc.m4v"));
    const auto ref = read_all(fixture("rvlc.yuv"));
    ASSERT_FALSE(data.empty());
    ASSERT_GE(ref.size(), 64u * 48);
    const auto u = units(data);
    ASSERT_GE(u.size(), 2u);
    const size_t vop = u[1].first;
    size_t marker = 0;
    for (size_t bit = 32; bit + 19 < u[1].second * 8 && !marker; bit++) {
        uint32_t v = 0;
        for (int k = 0; k < 19; k++)
            v = v << 1 | ((data[vop + (bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
        if (v == 0x6B001)
            marker = bit + 19;
    }
    ASSERT_NE(0u, marker);
    for (size_t k = 7; k < 10; k++)  // past the second partition
        data[vop + marker / 8 + k] = 0xff;
    Decoder d;
    simgp_img img;
    vcodec_stat st{};
    ASSERT_EQ(VCODEC_NEW_SIZE, d.decode(data.data() + u[0].first, u[0].second, &img, &st));
    ASSERT_EQ(0, d.decode(data.data() + vop, u[1].second, &img, &st));
    ASSERT_EQ(0, d.flush(&img, &st));
    ASSERT_EQ(1, st.pic_out);
    const auto got = block_means(img.plane[0], img.stride[0], 64, 48);
    const auto want = block_means(ref.data(), 64, 64, 48);
    int close = 0;
    for (size_t i = 0; i < got.size(); i++)
        close += fabs(got[i] - want[i]) <= 2.0;
    EXPECT_GE(close, (int)got.size() * 9 / 10);
    EXPECT_LT(psnr(img, ref.data(), 64, 48), 45.0);  // the texture is gone
}

int get_bit(const std::vector<uint8_t> &d, size_t bit) { return (d[bit / 8] >> (7 - bit % 8)) & 1; }

uint32_t get_bits(const std::vector<uint8_t> &d, size_t bit, int n)
{
    uint32_t v = 0;
    for (int k = 0; k < n; k++)
        v = v << 1 | (uint32_t)get_bit(d, bit + k);
    return v;
}

// d with the n low bits of v inserted at bit position at (n a multiple
// of 8 keeps every later byte boundary).
std::vector<uint8_t> insert_bits(const std::vector<uint8_t> &d, size_t at, uint32_t v, int n)
{
    std::vector<int> bits;
    for (size_t i = 0; i < d.size() * 8; i++) {
        if (i == at)
            for (int k = n - 1; k >= 0; k--)
                bits.push_back((v >> k) & 1);
        bits.push_back(get_bit(d, i));
    }
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
        out[i / 8] |= (uint8_t)(bits[i] << (7 - i % 8));
    return out;
}

// A VOP of ffmpeg's mpeg4 encoder (5-bit time increments): its type and
// the byte offsets of its resync markers.
struct VopInfo {
    int type = -1, fcode = 1;
    std::vector<size_t> packets;
};

VopInfo vop_info(const std::vector<uint8_t> &v)
{
    VopInfo r;
    size_t bit = 32;
    r.type = (int)get_bits(v, bit, 2);
    bit += 2;
    while (get_bit(v, bit))
        bit++;
    bit += 1 + 1 + 5 + 1 + 1;  // 0, marker, increment, marker, vop_coded
    if (r.type == 1)
        bit++;  // rounding
    bit += 3 + 5;
    if (r.type == 1)
        r.fcode = (int)get_bits(v, bit, 3);
    const int len = r.type == 0 ? 17 : 16 + r.fcode;
    for (size_t at = 4; at + 4 < v.size(); at++)
        if (get_bits(v, at * 8, len) == 1)
            r.packets.push_back(at);
    return r;
}

// Header extensions in every video packet of the P-VOPs: the same type
// decodes the same pictures; a B type inside a P-VOP and an f_code of 0
// fail the VOP.
TEST(Mpeg4Dec, HeaderExtensionInVideoPackets)
{
    const auto data = read_all(fixture("ip_resync.m4v"));
    const auto ref = read_all(fixture("ip_resync.yuv"));
    ASSERT_FALSE(data.empty());
    const int w = 352, h = 288;
    const size_t fsize = (size_t)w * h * 3 / 2;
    for (int variant = 0; variant < 3; variant++) {
        Decoder d;
        int pics = 0, extended = 0, failed = 0;
        double worst = 99;
        for (const auto &u : units(data)) {
            std::vector<uint8_t> unit(data.begin() + u.first, data.begin() + u.first + u.second);
            if (unit[3] == 0xB6) {
                const VopInfo vi = vop_info(unit);
                if (vi.type == 1) {
                    // From the last packet back, so earlier offsets stay.
                    for (size_t k = vi.packets.size(); k-- > 0;) {
                        const size_t hec = vi.packets[k] * 8 + 16 + vi.fcode + 9 + 5;
                        unit[hec / 8] |= (uint8_t)(0x80 >> (hec % 8));
                        // 0 (seconds), marker, increment 0, marker, type, intra_dc_vlc_thr, f_code
                        const uint32_t type = variant == 1 ? 2 : 1, fc = variant == 2 ? 0 : vi.fcode;
                        unit = insert_bits(unit, hec + 1, 0x4000 | 1 << 8 | type << 6 | fc, 16);
                        extended++;
                    }
                }
            }
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(unit.data(), unit.size(), &img, &st);
            failed += rc < 0;
            if (rc >= 0 && st.pic_out) {
                if ((size_t)(pics + 1) * fsize <= ref.size())
                    worst = fmin(worst, psnr(img, ref.data() + (size_t)pics * fsize, w, h));
                pics++;
            }
        }
        ASSERT_GT(extended, 4);
        if (variant == 0) {
            EXPECT_EQ(0, failed);
            EXPECT_EQ(6, pics);  // low_delay 1: each VOP in its own call
            EXPECT_GE(worst, 45.0);
        } else {
            EXPECT_EQ(5, failed) << variant;  // every P-VOP
        }
    }
}

// A copy of the picture's planes (the decoder's frames move on).
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> y, cb, cr;
    explicit Picture(const simgp_img &img) : w(img.width[0]), h(img.height[0])
    {
        auto rows = [](std::vector<uint8_t> &v, const uint8_t *p, int stride, int width, int height) {
            for (int r = 0; r < height; r++)
                v.insert(v.end(), p + (ptrdiff_t)r * stride, p + (ptrdiff_t)r * stride + width);
        };
        rows(y, img.plane[0], img.stride[0], w, h);
        rows(cb, img.plane[1], img.stride[1], w / 2, h / 2);
        rows(cr, img.plane[2], img.stride[2], w / 2, h / 2);
    }
    bool same_mb(const Picture &o, int mb) const
    {
        const int cols = w / 16, col = mb % cols, row = mb / cols;
        auto same = [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width, int size, int c,
                       int r) {
            for (int k = 0; k < size; k++) {
                const size_t at = (size_t)(size * r + k) * width + size * c;
                if (memcmp(&a[at], &b[at], size))
                    return false;
            }
            return true;
        };
        return same(y, o.y, w, 16, col, row) && same(cb, o.cb, w / 2, 8, col, row) &&
               same(cr, o.cr, w / 2, 8, col, row);
    }
};

// The macroblock number in the packet header at byte offset at.
int packet_mb(const std::vector<uint8_t> &v, size_t at, int marker_len)
{
    return (int)get_bits(v, at * 8 + marker_len, 9);  // CIF: 396 macroblocks
}

// A VOP fed packet by packet with one packet left out: with concealment
// the lost macroblocks and the 99 before them come from the previous
// picture; the first VOP, without a reference, repeats the row above.
TEST(Mpeg4Dec, ConcealmentOfALostPacket)
{
    const auto data = read_all(fixture("ip_resync.m4v"));
    ASSERT_FALSE(data.empty());
    for (int lost_vop : {0, 1}) {
        Decoder d;
        std::vector<Picture> out;
        int vop = -1, first_lost = -1, end_lost = -1;
        for (const auto &u : units(data)) {
            const std::vector<uint8_t> unit(data.begin() + u.first, data.begin() + u.first + u.second);
            std::vector<std::pair<size_t, size_t>> pieces{{0, unit.size()}};
            if (unit[3] == 0xB6 && ++vop == lost_vop) {
                const VopInfo vi = vop_info(unit);
                ASSERT_GE(vi.packets.size(), 3u);
                const int len = vi.type == 0 ? 17 : 16 + vi.fcode;
                pieces.clear();
                size_t at = 0;
                for (size_t k = 0; k < vi.packets.size(); k++) {
                    if (k != 1)
                        pieces.push_back({at, vi.packets[k] - at});
                    at = vi.packets[k];
                }
                pieces.push_back({at, unit.size() - at});
                first_lost = packet_mb(unit, vi.packets[0], len);
                end_lost = packet_mb(unit, vi.packets[1], len);
            }
            for (const auto &p : pieces) {
                simgp_img img;
                vcodec_stat st{};
                if (d.decode(unit.data() + p.first, p.second, &img, &st) >= 0 && st.pic_out)
                    out.emplace_back(img);
            }
        }
        simgp_img img;
        vcodec_stat st{};
        ASSERT_EQ(0, d.flush(&img, &st));
        if (st.pic_out)
            out.emplace_back(img);
        ASSERT_EQ(6u, out.size());
        ASSERT_GT(end_lost, first_lost);
        const Picture &pic = out[lost_vop];
        const int cols = 22;
        const int from = first_lost > 99 ? first_lost - 99 : 0;
        if (lost_vop) {
            for (int mb = from; mb < end_lost; mb++)
                EXPECT_TRUE(pic.same_mb(out[lost_vop - 1], mb)) << mb;
            int changed = 0;
            for (int mb = end_lost; mb < 396; mb++)
                changed += !pic.same_mb(out[lost_vop - 1], mb);
            EXPECT_GT(changed, 0);
        } else {
            for (int mb = from; mb < end_lost; mb++) {
                const int col = mb % cols, row = mb / cols;
                for (int r = 0; r < 16; r++)
                    for (int c = 0; c < 16; c++) {
                        const uint8_t want = row ? pic.y[(size_t)(16 * row - 1) * 352 + 16 * col + c] : 128;
                        ASSERT_EQ(want, pic.y[(size_t)(16 * row + r) * 352 + 16 * col + c]) << mb;
                    }
            }
        }
    }
}

// MSB-first bit writer for hand-made headers.
struct BitWriter {
    std::vector<uint8_t> out;
    int bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0)
                out.push_back(0);
            out.back() |= (uint8_t)(((v >> i) & 1) << (7 - bits % 8));
            bits++;
        }
    }
    void stuff()
    {
        put(0, 1);
        while (bits % 8)
            put(1, 1);
    }
};

struct VolCase {
    int width, height, verid, interlaced, sprite, shape;
    int want;
    bool cplx = false;  // complexity estimation (estimates of Cplx* below)
};

std::vector<uint8_t> make_vol(const VolCase &c)
{
    BitWriter w;
    w.put(0x120, 32);
    w.put(0, 1);   // random_accessible_vol
    w.put(1, 8);   // simple object type
    if (c.verid != 1) {
        w.put(1, 1);
        w.put((uint32_t)c.verid, 4);
        w.put(1, 3);
    } else {
        w.put(0, 1);
    }
    w.put(1, 4);   // square pixels
    w.put(0, 1);   // no vol_control_parameters
    w.put((uint32_t)c.shape, 2);
    w.put(1, 1);
    w.put(25, 16);  // time increment resolution
    w.put(1, 1);
    w.put(0, 1);    // fixed_vop_rate
    w.put(1, 1);
    w.put((uint32_t)c.width, 13);
    w.put(1, 1);
    w.put((uint32_t)c.height, 13);
    w.put(1, 1);
    w.put((uint32_t)c.interlaced, 1);
    w.put(1, 1);  // obmc_disable
    w.put((uint32_t)c.sprite, c.verid == 1 ? 1 : 2);
    w.put(0, 1);  // not_8_bit
    w.put(0, 1);  // quant_type
    if (c.verid != 1)
        w.put(0, 1);  // quarter_sample
    if (c.cplx) {
        w.put(0, 1);  // complexity_estimation_disable
        w.put(0, 2);  // estimation_method
        w.put(1, 1);  // no shape group
        w.put(0, 1);  // texture set 1: intra, inter, inter4v, not coded blocks
        w.put(0xd, 4);
        w.put(1, 1);
        w.put(0, 1);  // texture set 2: dct_coefs, dct_lines, vlc_symbols, vlc_bits
        w.put(0x8, 4);
        w.put(0, 1);  // motion: apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4
        w.put(0x28, 6);
        w.put(1, 1);
    } else {
        w.put(1, 1);  // complexity_estimation_disable
    }
    w.put(0, 1);  // resync_marker_disable (ffmpeg's slices are video packets)
    w.put(0, 1);  // data_partitioned
    if (c.verid != 1) {
        w.put(0, 1);  // newpred
        w.put(0, 1);  // reduced resolution
    }
    w.put(0, 1);  // scalability
    w.stuff();
    return w.out;
}

// Refused VOLs allocate nothing: a VOP after them has no frame memory.
TEST(Mpeg4Dec, VolSizesAndRefusedTools)
{
    const VolCase cases[] = {
        {176, 144, 1, 0, 0, 0, VCODEC_NEW_SIZE},
        {1920, 1088, 1, 0, 0, 0, VCODEC_NEW_SIZE},
        {1920, 1090, 1, 0, 0, 0, VCODEC_ERR_DATA},
        {4096, 510, 1, 0, 0, 0, VCODEC_ERR_UNSUPPORTED},  // within the pixel limit, beyond 255 macroblocks
        {8000, 8000, 1, 0, 0, 0, VCODEC_ERR_DATA},
        {176, 144, 1, 1, 0, 0, VCODEC_ERR_UNSUPPORTED},   // interlaced
        {176, 144, 1, 0, 1, 0, VCODEC_ERR_UNSUPPORTED},   // static sprite
        {176, 144, 2, 0, 2, 0, VCODEC_ERR_UNSUPPORTED},   // GMC
        {176, 144, 1, 0, 0, 2, VCODEC_ERR_UNSUPPORTED},   // binary shape
    };
    const uint8_t vop[] = {0, 0, 1, 0xB6, 0x10, 0x00, 0x00, 0x00};
    for (const auto &c : cases) {
        Decoder d;
        const auto vol = make_vol(c);
        simgp_img img;
        vcodec_stat st{};
        EXPECT_EQ(c.want, d.decode(vol.data(), vol.size(), &img, &st)) << c.width << "x" << c.height;
        EXPECT_EQ(0, st.pic_out);
        if (c.want < 0) {
            EXPECT_EQ(VCODEC_ERR_DATA, d.decode(vop, sizeof vop, &img, &st));
        }
    }
}

// Complexity estimates (intra and not-coded blocks, dct_coefs; P-VOPs
// also inter blocks and apm; interpolate_mc_q is for B-VOPs only) in the
// VOL and in every VOP header of ffmpeg's stream: the same pictures.
TEST(Mpeg4Dec, ComplexityEstimationHeaders)
{
    const auto data = read_all(fixture("ip_qcif.m4v"));
    const auto ref = read_all(fixture("ip_qcif.yuv"));
    ASSERT_FALSE(data.empty());
    VolCase vc{176, 144, 1, 0, 0, 0, VCODEC_NEW_SIZE};
    vc.cplx = true;
    const auto vol = make_vol(vc);
    Decoder d;
    simgp_img img;
    vcodec_stat st{};
    ASSERT_EQ(VCODEC_NEW_SIZE, d.decode(vol.data(), vol.size(), &img, &st));
    const size_t fsize = 176 * 144 * 3 / 2;
    int pics = 0, vops = 0;
    double worst = 99;
    auto take = [&](int rc) {
        EXPECT_GE(rc, 0);
        if (rc >= 0 && st.pic_out && (size_t)(pics + 1) * fsize <= ref.size())
            worst = fmin(worst, psnr(img, ref.data() + fsize * pics++, 176, 144));
    };
    for (const auto &u : units(data)) {
        std::vector<uint8_t> unit(data.begin() + u.first, data.begin() + u.first + u.second);
        if (unit[3] != 0xB6)
            continue;
        const int type = (int)get_bits(unit, 32, 2);
        ASSERT_LT(type, 2);
        size_t bit = 34;
        while (get_bit(unit, bit))
            bit++;
        bit += 1 + 1 + 5 + 1 + 1 + (type == 1);  // up to vop_coded and rounding
        unit = type == 0 ? insert_bits(unit, bit, 0x123456, 24) : insert_bits(unit, bit, 0x12345678u, 32);
        if (type == 1)
            unit = insert_bits(unit, bit, 0x9a, 8);
        take(d.decode(unit.data(), unit.size(), &img, &st));
        vops++;
    }
    take(d.flush(&img, &st));
    EXPECT_EQ(10, vops);
    EXPECT_EQ(10, pics);
    EXPECT_GE(worst, 45.0);
}

// DivX-style packed B-frames (packed.chunks, see mpeg4dec_pack.py), one
// container chunk at a time: a chunk with a P- and a B-VOP reports only
// the P-VOP's bytes and its rest is fed again; the place-holding
// not-coded VOPs give no picture. Pictures as ffmpeg's decode of the
// packed AVI.
TEST(Mpeg4Dec, PackedBFramesFromFfmpeg)
{
    const auto file = read_all(fixture("packed.chunks"));
    const auto ref = read_all(fixture("packed.yuv"));
    ASSERT_FALSE(file.empty());
    const size_t fsize = 176 * 144 * 3 / 2;
    Decoder d;
    int pics = 0, split = 0;
    double worst = 99;
    std::vector<int> types;
    auto take = [&](int rc, const simgp_img &img, const vcodec_stat &st) {
        EXPECT_GE(rc, 0);
        if (rc < 0 || !st.pic_out)
            return;
        types.push_back(st.pic_type);
        if ((size_t)(pics + 1) * fsize <= ref.size())
            worst = fmin(worst, psnr(img, ref.data() + fsize * pics, 176, 144));
        pics++;
    };
    for (size_t at = 0; at + 4 <= file.size();) {
        const size_t n = (size_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        ASSERT_LE(at + 4 + n, file.size());
        const uint8_t *c = file.data() + at + 4;
        for (size_t used = 0; used < n;) {
            simgp_img img;
            vcodec_stat st{};
            const int rc = d.decode(c + used, n - used, &img, &st);
            take(rc, img, st);
            ASSERT_GT(st.consumed, 0);
            if (used == 0 && (size_t)st.consumed < n && c[3] == 0xB6)
                split++;
            used += (size_t)st.consumed;
        }
        at += 4 + n;
    }
    simgp_img img;
    vcodec_stat st{};
    take(d.flush(&img, &st), img, st);
    EXPECT_EQ(ref.size() / fsize, (size_t)pics);
    EXPECT_EQ(12, pics);
    EXPECT_GE(split, 4);
    EXPECT_GE(worst, 45.0);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(0, types[0]);
    EXPECT_EQ(2, types[1]);
}

// With low_delay 0 each reference comes out one VOP late, B-VOPs at once;
// the end-of-stream call hands out the last P-VOP, and again when repeated.
TEST(Mpeg4Dec, OutputOrderAndFlush)
{
    const auto data = read_all(fixture("b_frames.m4v"));
    ASSERT_FALSE(data.empty());
    Decoder d;
    std::vector<int> types;
    int vops = 0;
    for (const auto &u : units(data)) {
        simgp_img img;
        vcodec_stat st{};
        ASSERT_GE(d.decode(data.data() + u.first, u.second, &img, &st), 0);
        EXPECT_EQ((int32_t)u.second, st.consumed);
        if (data[u.first + 3] == 0xB6) {
            vops++;
            EXPECT_EQ(0, st.low_delay);
            EXPECT_EQ(vops > 1, st.pic_out == 1);
        }
        if (st.pic_out)
            types.push_back(st.pic_type);
    }
    simgp_img a, b;
    vcodec_stat sa{}, sb{};
    ASSERT_EQ(0, d.flush(&a, &sa));
    ASSERT_EQ(0, d.flush(&b, &sb));
    EXPECT_EQ(1, sa.pic_out);
    EXPECT_EQ(1, sa.pic_type);
    EXPECT_EQ(0, sa.consumed);
    EXPECT_EQ(a.plane[0], b.plane[0]);
    types.push_back(sa.pic_type);
    // Display order of I P B B P ... with two B-VOPs between references.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(0, types[0]);
    EXPECT_EQ(2, types[1]);
    EXPECT_EQ(2, types[2]);
    EXPECT_EQ(1, types[3]);
}

TEST(Mpeg4Dec, ResultCodes)
{
    Decoder d;
    simgp_img img;
    vcodec_stat st{};
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VCODEC_ERR_DATA, d.decode(junk, sizeof junk, &img, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, d.decode(junk, 0, &img, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, d.decode(junk, sizeof junk, nullptr, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, smp4vd_decode(nullptr, nullptr, &img, &st));
    // A VOP before any VOL.
    const uint8_t vop[] = {0, 0, 1, 0xB6, 0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(VCODEC_ERR_DATA, d.decode(vop, sizeof vop, &img, &st));
    // Flush with nothing decoded: no picture.
    EXPECT_EQ(0, d.flush(&img, &st));
    EXPECT_EQ(0, st.pic_out);
    int v = 1, size = 4;
    EXPECT_EQ(0, smp4vd_config(d.h, VCODEC_CFG_SET_SHORT_HEADER, &v, &size));
    v = 0;
    EXPECT_EQ(0, smp4vd_config(d.h, VCODEC_CFG_GET_SHORT_HEADER, &v, &size));
    EXPECT_EQ(1, v);
    v = 2;
    EXPECT_EQ(VCODEC_ERR_ARG, smp4vd_config(d.h, VCODEC_CFG_SET_SHORT_HEADER, &v, &size));
    EXPECT_EQ(VCODEC_ERR_HEADER, smp4vd_config(d.h, 7, &v, &size));
    // Interlaced streams from ffmpeg are refused at their VOL.
    const auto il = read_all(fixture("refused_interlaced.m4v"));
    int unsupported = 0;
    Decoder e;
    for (const auto &u : units(il))
        unsupported += e.decode(il.data() + u.first, u.second, &img, &st) == VCODEC_ERR_UNSUPPORTED;
    EXPECT_EQ(1, unsupported);
}

// Short video headers are taken while no start code was seen, or when
// the short-header flag is set.
TEST(Mpeg4Dec, ShortHeaderAfterStartCode)
{
    const auto data = read_all(fixture("svh_sqcif.m4v"));
    const auto u = units(data, true);
    ASSERT_FALSE(u.empty());
    const uint8_t vos[] = {0, 0, 1, 0xB0, 1};
    for (int flag : {0, 1}) {
        Decoder d;
        simgp_img img;
        vcodec_stat st{};
        int size = 4;
        ASSERT_EQ(0, smp4vd_config(d.h, VCODEC_CFG_SET_SHORT_HEADER, &flag, &size));
        ASSERT_EQ(0, d.decode(vos, sizeof vos, &img, &st));
        const int rc = d.decode(data.data() + u[0].first, u[0].second, &img, &st);
        if (flag) {
            EXPECT_EQ(VCODEC_NEW_SIZE, rc);
            EXPECT_EQ(1, st.pic_out);
            EXPECT_EQ(128, st.start_code);
        } else {
            EXPECT_EQ(VCODEC_ERR_DATA, rc);
        }
    }
}

// The output helpers as the decode call uses them: a frame described from
// a returned picture comes back as the same picture; the status without a
// frame carries the picture size only after a VOL header.
TEST(Mpeg4Dec, OutputHelpers)
{
    const auto data = read_all(fixture("b_frames.m4v"));
    ASSERT_FALSE(data.empty());
    Decoder d;
    int pictures = 0, vols = 0;
    for (const auto &u : units(data)) {
        simgp_img img;
        vcodec_stat st{};
        ASSERT_GE(d.decode(data.data() + u.first, u.second, &img, &st), 0);
        const int code = data[u.first + 3];
        vcodec_stat none;
        memset(&none, 0x55, sizeof none);
        smp4vd_make_stat(d.h, nullptr, &none);
        EXPECT_EQ(0, none.pic_out);
        EXPECT_EQ(0, none.pic_count);
        EXPECT_EQ(10, none.pic_type);
        EXPECT_EQ(code, none.start_code);
        EXPECT_EQ(st.low_delay, none.low_delay);
        if (code >= 0x20 && code <= 0x2F) {
            vols++;
            EXPECT_EQ(st.width, none.width);
            EXPECT_EQ(st.height, none.height);
            EXPECT_GT(none.width, 0);
        } else {
            EXPECT_EQ(0, none.width);
            EXPECT_EQ(0, none.height);
        }
        if (!st.pic_out)
            continue;
        pictures++;
        frmbuf f{};
        f.y = img.plane[0];
        f.cb = img.plane[1];
        f.cr = img.plane[2];
        f.stride_y = img.stride[0];
        f.stride_c = img.stride[1];
        f.height = img.buf_height[0] - 2 * VCODEC_BORDER_Y;
        f.height_c = img.buf_height[1] - 2 * VCODEC_BORDER_C;
        f.width = (img.width[0] + 15) & ~15;
        f.width_c = f.width / 2;
        simgp_img again;
        memset(&again, 0x55, sizeof again);
        smp4vd_frm_to_img(d.h, &f, &again);
        EXPECT_EQ(0, memcmp(&img, &again, sizeof img));
        vcodec_stat with;
        memset(&with, 0x55, sizeof with);
        smp4vd_make_stat(d.h, &f, &with);
        EXPECT_EQ(1, with.pic_out);
        EXPECT_EQ(st.width, with.width);
        EXPECT_EQ(st.height, with.height);
        ASSERT_EQ(0xB6, code);
        EXPECT_EQ(data[u.first + 4] >> 6, with.pic_type);  // this VOP's vop_coding_type
        if (with.pic_type == 2) {
            EXPECT_EQ(2, st.pic_type);  // a B-VOP is shown at once
        }
        EXPECT_EQ(st.pic_count + 1, with.pic_count);  // counted once the call ended
    }
    EXPECT_GT(pictures, 3);
    EXPECT_EQ(1, vols);
    // A null or foreign handle leaves the records alone.
    vcodec_stat st;
    memset(&st, 0x55, sizeof st);
    smp4vd_make_stat(nullptr, nullptr, &st);
    uint8_t foreign[4096] = {};
    smp4vd_make_stat((smp4vd_ctx *)foreign, nullptr, &st);
    EXPECT_EQ(0x55555555, st.pic_out);
    simgp_img img;
    memset(&img, 0x55, sizeof img);
    smp4vd_frm_to_img(nullptr, nullptr, &img);
    EXPECT_EQ(0x55, ((uint8_t *)&img)[0]);
}

}  // namespace
