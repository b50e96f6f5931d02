// FLAC decoder: byte-exact against `flac -d` over the fixture matrix, the
// output formats, the stream driver's kinds and the error paths.
#include <gtest/gtest.h>

#include <audcodec/flacdec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "flac/flac_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fixture(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/flacdec/" + name;
}

Bytes read_file(const std::string &path)
{
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

struct Decoder {
    sflacd_ctx *h = nullptr;
    explicit Decoder(acodec_cdsc_flcd w)
    {
        sflac_init();
        acodec_cdsc c{};
        c.flcd = w;
        int err = 1;
        h = sflacd_create(&c, &err);
        EXPECT_EQ(err, 0);
    }
    ~Decoder() { sflacd_delete(h); }
};

// Output buffers big enough for any frame, with a guard tail.
struct Out {
    std::vector<std::vector<uint8_t>> bufs;
    acodec_pcm pcm{};
    Out()
    {
        bufs.assign(ACODEC_PCM_BUFS, std::vector<uint8_t>(65536 * 8 * 4 + 64, 0xA5));
        for (int k = 0; k < ACODEC_PCM_BUFS; k++)
            pcm.buf[k] = bufs[static_cast<size_t>(k)].data();
    }
};

// Feeds the rest of the file on every call, as a caller without a parser
// would; collects buffer k's bytes of each delivered frame into planes[k].
struct Result {
    int err = 0;
    int frames = 0;
    std::vector<Bytes> planes = std::vector<Bytes>(ACODEC_PCM_BUFS);
    int channels = 0, bits = 0, rate = 0;
};

Result decode_all(const Bytes &file, acodec_cdsc_flcd w)
{
    Result res;
    Decoder dec(w);
    Out out;
    size_t pos = 0;
    while (pos < file.size()) {
        acodec_bs in{file.data() + pos, static_cast<int32_t>(file.size() - pos),
                     static_cast<int32_t>(file.size() - pos)};
        acodec_stat st{};
        int r = sflacd_decode(dec.h, &in, &out.pcm, &st);
        if (r != 0) {
            res.err = r;
            break;
        }
        if (st.consumed <= 0) {
            res.err = 1;
            break;
        }
        pos += static_cast<size_t>(st.consumed);
        if (st.u.f.kind == SFLACD_KIND_FRAME || st.u.f.kind == SFLACD_KIND_META_FRAME) {
            EXPECT_EQ(st.frame_out, 1);
            res.frames++;
            int nb = out.pcm.interleaved ? 1 : out.pcm.channels;
            for (int k = 0; k < nb; k++) {
                auto *p = static_cast<uint8_t *>(out.pcm.buf[k]);
                res.planes[static_cast<size_t>(k)].insert(res.planes[static_cast<size_t>(k)].end(),
                                                          p, p + out.pcm.bytes[k]);
            }
            res.channels = st.u.f.channels;
            res.bits = st.u.f.bits;
            res.rate = st.u.f.rate;
        }
    }
    return res;
}

// First test of the file: it needs the family flag still clear.
TEST(FlacFrame, HandleAndInputChecks)
{
    acodec_cdsc c{};
    int err = 0;
    EXPECT_EQ(sflacd_create(&c, &err), nullptr);  // before init
    EXPECT_EQ(err, ACODEC_ERR_NOT_INITED);
    sflac_init();
    sflac_deinit();
    c.flcd.platform = 1;
    EXPECT_EQ(sflacd_create(&c, &err), nullptr);
    EXPECT_EQ(err, ACODEC_ERR_UNSUPPORTED);
    c.flcd.platform = 0;
    sflacd_ctx *h = sflacd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    uint8_t byte = 0;
    acodec_bs in{&byte, 1, 1};
    acodec_bs empty{&byte, 1, 0};
    acodec_stat st{};
    st.consumed = 77;
    uint32_t foreign[64] = {0x12345678};
    EXPECT_EQ(sflacd_decode(nullptr, &in, nullptr, &st), ACODEC_ERR_HANDLE);
    EXPECT_EQ(sflacd_decode(reinterpret_cast<sflacd_ctx *>(foreign), &in, nullptr, &st),
              ACODEC_ERR_HANDLE);
    EXPECT_EQ(st.consumed, 77);
    EXPECT_EQ(sflacd_decode(h, &empty, nullptr, &st), ACODEC_ERR_INPUT);
    sflacd_delete(nullptr);
    sflacd_delete(reinterpret_cast<sflacd_ctx *>(foreign));
    EXPECT_EQ(foreign[0], 0x12345678u);
    sflacd_delete(h);
}

const char *const kMatrix[] = {
    "m8_l0_b192",     "m8_l5_b4096",     "s8_l8_b1152",    "m16_l0_b576",   "m16_l8_b4608",
    "s16_l0_b1152",   "s16_l3_b2304",    "s16_l5_b4096",   "s16_l8_b4096",  "s16_l8_b1000",
    "s16_l6_b16384",  "s16_l8_b65535",   "m24_l5_b4096",   "s24_l0_b1152",  "s24_l8_b4608",
    "c6_16_l5_b4096", "c6_24_l8_b1152",  "c6_8_l3_b576",   "s16_indep",     "s16_left_side",
    "s16_right_side", "s16_mid_side",    "s24_indep",      "s24_left_side", "s24_right_side",
    "s24_mid_side",   "s16_lpc32",       "s16_variable",
};

class FlacMatrix : public ::testing::TestWithParam<const char *> {};

TEST_P(FlacMatrix, InterleavedNativeMatchesFlacTool)
{
    const std::string name = GetParam();
    Bytes file = read_file(fixture(name + ".flac"));
    Bytes ref = read_file(fixture(name + ".raw"));
    ASSERT_FALSE(file.empty()) << name;
    ASSERT_FALSE(ref.empty()) << name;
    Result r = decode_all(file, {1, 0, 0, 0});
    ASSERT_EQ(r.err, 0) << name;
    ASSERT_EQ(r.planes[0].size(), ref.size()) << name;
    EXPECT_TRUE(r.planes[0] == ref) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlacMatrix, ::testing::ValuesIn(kMatrix));

// Reference samples of a fixture as int32, interleaved.
std::vector<int32_t> ref_samples(const std::string &name, int bps)
{
    Bytes raw = read_file(fixture(name + ".raw"));
    std::vector<int32_t> s;
    int w = (bps + 7) / 8;
    for (size_t i = 0; i + static_cast<size_t>(w) <= raw.size(); i += static_cast<size_t>(w)) {
        uint32_t v = 0;
        for (int b = 0; b < w; b++)
            v |= static_cast<uint32_t>(raw[i + static_cast<size_t>(b)]) << (8 * b);
        s.push_back(static_cast<int32_t>(v << (32 - 8 * w)) >> (32 - 8 * w));
    }
    return s;
}

std::vector<int16_t> as16(const Bytes &b)
{
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

int16_t sat16(int64_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

TEST(FlacOutput, SixteenBitFormsOfEveryDepth)
{
    struct Case {
        const char *name;
        int bps, ch;
    } cases[] = {{"m8_l5_b4096", 8, 1}, {"s16_l5_b4096", 16, 2}, {"s24_l8_b4608", 24, 2},
                 {"c6_24_l8_b1152", 24, 6}, {"c6_16_l5_b4096", 16, 6},
                 {"s32_l5_b4096", 32, 2}, {"s32_side_l5_b4096", 32, 2}};
    for (const Case &c : cases) {
        std::vector<int32_t> ref = ref_samples(c.name, c.bps);
        Result r = decode_all(read_file(fixture(std::string(c.name) + ".flac")), {1, 0, 2, 0});
        ASSERT_EQ(r.err, 0) << c.name;
        EXPECT_EQ(r.bits, 16);
        EXPECT_EQ(r.channels, c.ch);
        std::vector<int16_t> got = as16(r.planes[0]);
        ASSERT_EQ(got.size(), ref.size()) << c.name;
        size_t bad = 0;
        for (size_t i = 0; i < ref.size(); i++) {
            int32_t want = c.bps > 16 ? ref[i] >> (c.bps - 16) : ref[i] * (1 << (16 - c.bps));
            bad += got[i] != static_cast<int16_t>(want);
        }
        EXPECT_EQ(bad, 0u) << c.name;
    }
}

TEST(FlacOutput, MonoRepeatedIntoTwoChannels)
{
    for (int bytes : {0, 2}) {
        std::vector<int32_t> ref = ref_samples("m16_l0_b576", 16);
        Result r = decode_all(read_file(fixture("m16_l0_b576.flac")), {1, 2, bytes, 0});
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.channels, 2);
        std::vector<int16_t> got = as16(r.planes[0]);
        ASSERT_EQ(got.size(), 2 * ref.size());
        for (size_t i = 0; i < ref.size(); i++) {
            ASSERT_EQ(got[2 * i], ref[i]) << i;
            ASSERT_EQ(got[2 * i + 1], ref[i]) << i;
        }
    }
}

TEST(FlacOutput, PlanarBuffersHoldOneChannelEach)
{
    struct Case {
        const char *name;
        int bps, ch, w1, w2;
    } cases[] = {{"s24_l0_b1152", 24, 2, 0, 0}, {"m8_l0_b192", 8, 1, 1, 0},
                 {"c6_16_l5_b4096", 16, 6, 0, 0}, {"c6_24_l8_b1152", 24, 6, 0, 2},
                 {"c6_16_l5_b4096", 16, 6, 2, 0}};
    for (const Case &c : cases) {
        std::vector<int32_t> ref = ref_samples(c.name, c.bps);
        Result r = decode_all(read_file(fixture(std::string(c.name) + ".flac")),
                              {0, c.w1, c.w2, 0});
        ASSERT_EQ(r.err, 0) << c.name;
        // Six planar buffers for two requested channels are reported as six.
        EXPECT_EQ(r.channels, c.ch) << c.name;
        int ow = c.w2 ? 2 : (c.bps + 7) / 8;
        for (int k = 0; k < c.ch; k++) {
            const Bytes &p = r.planes[static_cast<size_t>(k)];
            ASSERT_EQ(p.size(), ref.size() / static_cast<size_t>(c.ch) * static_cast<size_t>(ow))
                << c.name << " ch " << k;
            size_t bad = 0;
            for (size_t i = 0; i < ref.size() / static_cast<size_t>(c.ch); i++) {
                int32_t want = ref[i * static_cast<size_t>(c.ch) + static_cast<size_t>(k)];
                if (c.w2)
                    want = c.bps > 16 ? want >> (c.bps - 16) : want * (1 << (16 - c.bps));
                int32_t v = 0;
                for (int b = 0; b < ow; b++)
                    v |= p[i * static_cast<size_t>(ow) + static_cast<size_t>(b)] << (8 * b);
                const int sh = 32 - 8 * ow;
                v = static_cast<int32_t>(static_cast<uint32_t>(v) << sh) >> sh;
                bad += v != want;
            }
            EXPECT_EQ(bad, 0u) << c.name << " ch " << k;
        }
    }
}

TEST(FlacOutput, SixToTwoDownmix)
{
    for (auto [name, bps] : {std::pair{"c6_16_l5_b4096", 16}, std::pair{"c6_24_l8_b1152", 24}}) {
        std::vector<int32_t> ref = ref_samples(name, bps);
        Result r = decode_all(read_file(fixture(std::string(name) + ".flac")), {1, 2, 2, 0});
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.channels, 2);
        std::vector<int16_t> got = as16(r.planes[0]);
        size_t frames = ref.size() / 6;
        ASSERT_EQ(got.size(), 2 * frames);
        for (size_t i = 0; i < frames; i++) {
            const int32_t *s = &ref[6 * i];
            int64_t l = (0x5A990000LL * s[0] + 0x40200000LL * (s[2] + s[4])) >> 31;
            int64_t rr = (0x5A990000LL * s[1] + 0x40200000LL * (s[2] + s[5])) >> 31;
            ASSERT_EQ(got[2 * i], sat16(l >> (bps - 16))) << i;
            ASSERT_EQ(got[2 * i + 1], sat16(rr >> (bps - 16))) << i;
        }
    }
}

TEST(FlacOutput, CombinationWithoutVariantIsRefused)
{
    // 32-bit samples have no native-width form.
    EXPECT_EQ(decode_all(read_file(fixture("s32_l5_b4096.flac")), {1, 0, 0, 0}).err,
              ACODEC_ERR_UNSUPPORTED);
    // Six channels to two at native width, and stereo to mono, have no
    // variant: the call fails instead of reporting an unwritten frame.
    Bytes six = read_file(fixture("c6_16_l5_b4096.flac"));
    Bytes two = read_file(fixture("s16_l5_b4096.flac"));
    EXPECT_EQ(decode_all(six, {1, 2, 0, 0}).err, ACODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(decode_all(two, {1, 1, 0, 0}).err, ACODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(decode_all(two, {0, 0, 2, 0}).err, ACODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(decode_all(two, {1, 5, 0, 0}).err, ACODEC_ERR_UNSUPPORTED);
}

TEST(FlacOutput, MuxTableMatchesTheFormats)
{
    EXPECT_EQ(sflacd_tbl_fn_mux_pck[0], &sflacd_mux_1ch_to_pck);
    EXPECT_EQ(sflacd_tbl_fn_mux_pck[2 + 3 * 2 + 9 * 5], &sflacd_mux_6ch_to_pck2ch16b);
    EXPECT_EQ(sflacd_tbl_fn_mux_pck[0 + 3 * 2 + 9 * 0], &sflacd_mux_1ch_to_pck_2ch);
    EXPECT_EQ(sflacd_tbl_fn_mux_unpck[2 + 9 * 5], &sflacd_mux_nch_to_unpck16b);
    EXPECT_EQ(sflacd_tbl_fn_mux_unpck[2 + 9 * 1], nullptr);
    // A mono 12-bit sample shifted left by 4 and written twice.
    int32_t mono[3] = {-2048, 2047, 5};
    int32_t *ch[1] = {mono};
    int16_t o[6] = {};
    void *bufs[8] = {o};
    ASSERT_EQ(sflacd_mux_1ch_pck_2ch16b(ch, 3, 1, 12, bufs), 0);
    const int16_t want[6] = {-32768, -32768, 32752, 32752, 80, 80};
    EXPECT_EQ(std::memcmp(o, want, sizeof want), 0);
}

// ---- stream driver ----

struct Split {
    Bytes meta;  // "fLaC" and all metadata blocks
    std::vector<Bytes> frames;
};

Split split(const Bytes &f)
{
    Split s;
    size_t p = 4;
    for (;;) {
        bool last = f[p] & 0x80;
        size_t len = (f[p + 1] << 16) | (f[p + 2] << 8) | f[p + 3];
        p += 4 + len;
        if (last)
            break;
    }
    s.meta.assign(f.begin(), f.begin() + static_cast<long>(p));
    Decoder dec({1, 0, 0, 0});
    Out out;
    acodec_bs in{s.meta.data(), static_cast<int32_t>(s.meta.size()),
                 static_cast<int32_t>(s.meta.size())};
    acodec_stat st{};
    EXPECT_EQ(sflacd_decode(dec.h, &in, nullptr, &st), 0);
    while (p < f.size()) {
        acodec_bs fr{f.data() + p, static_cast<int32_t>(f.size() - p),
                     static_cast<int32_t>(f.size() - p)};
        if (sflacd_decode(dec.h, &fr, &out.pcm, &st) != 0 || st.consumed <= 0)
            break;
        s.frames.emplace_back(f.begin() + static_cast<long>(p),
                              f.begin() + static_cast<long>(p) + st.consumed);
        p += static_cast<size_t>(st.consumed);
    }
    return s;
}

TEST(FlacStream, KindsAndConsumedBytes)
{
    Bytes file = read_file(fixture("s16_l5_b4096.flac"));
    Split s = split(file);
    ASSERT_GE(s.frames.size(), 3u);
    Decoder dec({1, 0, 0, 0});
    Out out;
    acodec_stat st{};

    // Metadata only.
    acodec_bs m{s.meta.data(), 0, static_cast<int32_t>(s.meta.size())};
    EXPECT_EQ(sflacd_decode(dec.h, &m, &out.pcm, &st), 0);
    EXPECT_EQ(st.u.f.kind, SFLACD_KIND_META);
    EXPECT_EQ(st.frame_out, 0);
    EXPECT_EQ(st.consumed, static_cast<int>(s.meta.size()));

    // Metadata and the first frame in one buffer: kind 2, the frame is
    // delivered and counted.
    Bytes mf = s.meta;
    mf.insert(mf.end(), s.frames[0].begin(), s.frames[0].end());
    mf.insert(mf.end(), s.frames[1].begin(), s.frames[1].end());
    acodec_bs b{mf.data(), 0, static_cast<int32_t>(mf.size())};
    EXPECT_EQ(sflacd_decode(dec.h, &b, &out.pcm, &st), 0);
    EXPECT_EQ(st.u.f.kind, SFLACD_KIND_META_FRAME);
    EXPECT_EQ(st.frame_out, 1);
    EXPECT_EQ(st.consumed, static_cast<int>(s.meta.size() + s.frames[0].size()));
    EXPECT_EQ(st.u.f.channels, 2);
    EXPECT_EQ(st.u.f.bits, 16);
    EXPECT_EQ(st.u.f.rate, 44100);
    EXPECT_EQ(out.pcm.samples[0], 2 * 4096);
    EXPECT_EQ(out.pcm.bytes[0], 4 * 4096);

    // Frame two after junk: sync search skips it; frame number reported.
    Bytes jf(37, 0x11);
    jf.insert(jf.end(), s.frames[2].begin(), s.frames[2].end());
    acodec_bs j{jf.data(), 0, static_cast<int32_t>(jf.size())};
    EXPECT_EQ(sflacd_decode(dec.h, &j, &out.pcm, &st), 0);
    EXPECT_EQ(st.u.f.kind, SFLACD_KIND_FRAME);
    EXPECT_EQ(st.consumed, static_cast<int>(jf.size()));
    EXPECT_EQ(st.frame_no, 2);

    // No sync at all: nothing decoded, everything consumed.
    Bytes none(500, 0x42);
    acodec_bs n{none.data(), 0, static_cast<int32_t>(none.size())};
    EXPECT_EQ(sflacd_decode(dec.h, &n, &out.pcm, &st), 0);
    EXPECT_EQ(st.u.f.kind, SFLACD_KIND_NONE);
    EXPECT_EQ(st.frame_out, 0);
    EXPECT_EQ(st.consumed, 500);

    acodec_info info{};
    EXPECT_EQ(sflacd_info(nullptr, &m, &info), 0);
    EXPECT_EQ(info.flac.kind, 1);
    EXPECT_EQ(info.flac.channels, 2);
    EXPECT_EQ(info.flac.bits, 16);
    EXPECT_EQ(info.flac.rate, 44100);
    acodec_bs f0{s.frames[0].data(), 0, static_cast<int32_t>(s.frames[0].size())};
    EXPECT_EQ(sflacd_info(nullptr, &f0, &info), 0);
    EXPECT_EQ(info.flac.kind, 0);
    EXPECT_EQ(info.flac.rate, 44100);
    EXPECT_EQ(sflacd_info(nullptr, &n, &info), SFLACD_ERR_NOSYNC);
    EXPECT_EQ(info.flac.kind, 10);
}

// Recomputes the header CRC-8 (header of hlen bytes) and the frame CRC-16.
void fix_crcs(Bytes &fr, int hlen)
{
    fr[static_cast<size_t>(hlen - 1)] = flacdec::crc8(fr.data(), hlen - 1);
    uint16_t c = flacdec::crc16(fr.data(), static_cast<int>(fr.size()) - 2);
    fr[fr.size() - 2] = static_cast<uint8_t>(c >> 8);
    fr[fr.size() - 1] = static_cast<uint8_t>(c);
}

int header_len(const Bytes &fr)
{
    flacdec::StreamInfo si{};
    si.have = 1;
    si.rate = 44100;
    si.bps = 16;
    si.channels = 2;
    flacdec::FrameHeader fh{};
    int hl = 0;
    EXPECT_EQ(flacdec::parse_frame_header(fr.data(), static_cast<int>(fr.size()), &si, &fh, &hl),
              0);
    return hl;
}

int decode_one(const Split &s, const Bytes &frame)
{
    Decoder dec({1, 0, 0, 0});
    Out out;
    acodec_stat st{};
    acodec_bs m{s.meta.data(), 0, static_cast<int32_t>(s.meta.size())};
    EXPECT_EQ(sflacd_decode(dec.h, &m, nullptr, &st), 0);
    acodec_bs f{frame.data(), 0, static_cast<int32_t>(frame.size())};
    st.consumed = 12345;
    int r = sflacd_decode(dec.h, &f, &out.pcm, &st);
    if (r != 0) {
        EXPECT_EQ(st.consumed, 0);
        EXPECT_EQ(st.u.f.kind, SFLACD_KIND_NONE);
        EXPECT_EQ(out.bufs[0][0], 0xA5) << "no PCM on failure";
    }
    return r;
}

TEST(FlacErrors, DamagedFramesEndInTheirCode)
{
    Bytes file = read_file(fixture("s16_l5_b4096.flac"));
    Split s = split(file);
    ASSERT_GE(s.frames.size(), 2u);
    const Bytes &good = s.frames[1];
    const int hl = header_len(good);
    ASSERT_EQ(decode_one(s, good), 0);

    {  // one flipped header bit: CRC-8
        Bytes f = good;
        f[static_cast<size_t>(hl - 2)] ^= 0x01;
        EXPECT_EQ(decode_one(s, f), SFLACD_ERR_CRC);
    }
    {  // one flipped residual bit: CRC-16
        Bytes f = good;
        f[f.size() / 2] ^= 0x10;
        EXPECT_EQ(decode_one(s, f), SFLACD_ERR_CRC);
    }
    {  // truncated residual
        for (size_t keep : {static_cast<size_t>(hl) + 3, good.size() / 3, good.size() - 3}) {
            Bytes f(good.begin(), good.begin() + static_cast<long>(keep));
            EXPECT_EQ(decode_one(s, f), SFLACD_ERR_SHORT) << keep;
        }
    }
    {  // subframe padding bit
        Bytes f = good;
        f[static_cast<size_t>(hl)] |= 0x80;
        fix_crcs(f, hl);
        EXPECT_EQ(decode_one(s, f), ACODEC_ERR_INPUT);
    }
    {  // reserved subframe types (2..7, 13..31) and fixed order above 4
        for (int type : {2, 7, 13, 16, 31}) {
            Bytes f = good;
            f[static_cast<size_t>(hl)] = static_cast<uint8_t>((f[static_cast<size_t>(hl)] & 0x81) | (type << 1));
            fix_crcs(f, hl);
            EXPECT_EQ(decode_one(s, f), ACODEC_ERR_INPUT) << type;
        }
    }
    {  // variable-block-size bit in a fixed-size stream
        Bytes f = good;
        f[1] |= 1;
        fix_crcs(f, hl);
        EXPECT_EQ(decode_one(s, f), ACODEC_ERR_INPUT);
    }
    {  // bad coded number: continuation byte as lead
        Bytes f = good;
        f[4] = 0x80;
        EXPECT_EQ(decode_one(s, f), ACODEC_ERR_INPUT);
    }
    {  // block size above STREAMINFO's maximum (code 15: 32768)
        Bytes f = good;
        f[2] = static_cast<uint8_t>((f[2] & 0x0F) | 0xF0);
        fix_crcs(f, hl);
        EXPECT_EQ(decode_one(s, f), ACODEC_ERR_INPUT);
    }
}

TEST(FlacErrors, MetadataEdges)
{
    Bytes file = read_file(fixture("s16_l5_b4096.flac"));
    Split s = split(file);
    Decoder dec({1, 0, 0, 0});
    acodec_stat st{};
    Out out;
    auto run = [&](const Bytes &b) {
        acodec_bs in{b.data(), 0, static_cast<int32_t>(b.size())};
        return sflacd_decode(dec.h, &in, &out.pcm, &st);
    };
    Bytes m(s.meta.begin(), s.meta.begin() + 42);
    m[4] = 0x80;
    EXPECT_EQ(run(m), 0);
    {
        Bytes b = m;  // sample rate 0
        b[18] = b[19] = 0;
        b[20] &= 0x0F;
        EXPECT_EQ(run(b), ACODEC_ERR_INPUT);
    }
    {
        Bytes b = m;  // a second block claiming more than the buffer holds
        b[4] = 0x00;
        b.insert(b.end(), {0x04, 0x00, 0x10, 0x00, 1, 2, 3});
        EXPECT_EQ(run(b), SFLACD_ERR_SHORT);
    }
    {
        Bytes b = m;  // block type 127
        b[4] = 0x00;
        b.insert(b.end(), {0xFF, 0x00, 0x00, 0x00});
        EXPECT_EQ(run(b), ACODEC_ERR_INPUT);
    }
    EXPECT_EQ(sflacd_reset(dec.h), 0);
}

// ---- kernels ----

TEST(FlacKernels, LpcFormsAgreeWithTheReference)
{
    std::mt19937 rng(5);
    for (int iter = 0; iter < 400; iter++) {
        int order = 1 + static_cast<int>(rng() % 32);
        int n = order + static_cast<int>(rng() % 300);
        int prec = 1 + static_cast<int>(rng() % 15);
        int shift = static_cast<int>(rng() % 16);
        int bps = 4 + static_cast<int>(rng() % 21);
        std::vector<int32_t> coef(static_cast<size_t>(order));
        for (auto &v : coef)
            v = static_cast<int32_t>(rng() % (1u << prec)) - (1 << (prec - 1));
        std::vector<int32_t> x(static_cast<size_t>(n) + 4);
        for (auto &v : x)
            v = static_cast<int32_t>(rng() % (1u << bps)) - (1 << (bps - 1));
        // Residuals small so that the signal stays inside its width.
        for (int i = order; i < n; i++)
            x[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % 64) - 32;
        std::vector<int32_t> a = x, b = x, c = x;
        flacdec::restore_lpc_ref(a.data(), n, coef.data(), order, shift);
        flacdec::restore_lpc(b.data(), n, coef.data(), order, shift, false);
        ASSERT_EQ(a, b) << order;
        bool narrow_ok = true;
        for (int i = 0; i < n; i++)
            narrow_ok &= a[static_cast<size_t>(i)] >= -(1 << (bps - 1)) &&
                         a[static_cast<size_t>(i)] < (1 << (bps - 1));
        int lg = 0;
        while ((1 << lg) < order)
            lg++;
        if (narrow_ok && bps + prec + lg <= 32) {
            flacdec::restore_lpc(c.data(), n, coef.data(), order, shift, true);
            ASSERT_EQ(a, c) << order;
        }
    }
}

}  // namespace

#ifdef AUDCODEC_DEC_TOOL
// audcodec-dec end to end: FLAC through the FLAC parser, WAV through the PCM
// family; the WAV data it writes equals the peers' decodes.
Bytes wav_data(const std::string &path)
{
    Bytes f = read_file(path);
    size_t p = 12;
    while (p + 8 <= f.size()) {
        size_t len = f[p + 4] | (f[p + 5] << 8) | (f[p + 6] << 16) | (size_t(f[p + 7]) << 24);
        if (!std::memcmp(&f[p], "data", 4))
            return Bytes(f.begin() + static_cast<long>(p + 8),
                         f.begin() + static_cast<long>(std::min(f.size(), p + 8 + len)));
        p += 8 + len + (len & 1);
    }
    return {};
}

TEST(AudcodecDecTool, MatchesThePeers)
{
    const char *d = std::getenv("FIXTURE_DIR");
    const std::string fx = d ? d : ".";
    struct Case {
        const char *in, *ref, *bits;
        bool u8;
    } cases[] = {
        {"flacdec/s16_l5_b4096.flac", "flacdec/s16_l5_b4096.raw", "24", false},
        {"flacdec/m24_l5_b4096.flac", "flacdec/m24_l5_b4096.raw", "24", false},
        {"flacdec/c6_16_l5_b4096.flac", "flacdec/c6_16_l5_b4096.raw", "16", false},
        {"flacdec/s8_l8_b1152.flac", "flacdec/s8_l8_b1152.raw", "24", true},
        {"pcmdec/alaw_s.wav", "pcmdec/alaw_s.raw", "16", false},
        {"pcmdec/g726_3.wav", "pcmdec/g726_3.spandsp.raw", "16", false},
        {"pcmdec/ima_s512.wav", "pcmdec/ima_s512.sox.raw", "16", false},
        {"pcmdec/ms_m1024.wav", "pcmdec/ms_m1024.raw", "16", false},
    };
    for (const Case &c : cases) {
        const std::string out = fx + "/flacdec/tool_out.wav";
        const std::string cmd = std::string(AUDCODEC_DEC_TOOL) + " --bits " + c.bits + " " + fx +
                                "/" + c.in + " " + out + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        Bytes got = wav_data(out);
        Bytes ref = read_file(fx + "/" + c.ref);
        if (c.u8)
            for (auto &b : got)
                b ^= 0x80;
        EXPECT_TRUE(!ref.empty() && got == ref) << c.in;
    }
}
#endif
