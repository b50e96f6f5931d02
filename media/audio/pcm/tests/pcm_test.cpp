// PCM family: bit-exact against ffmpeg's decode of ffmpeg-encoded WAV files,
// the output mappings, the block edges and the create checks.
#include <gtest/gtest.h>

#include <audcodec/pcmdec.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pcm/pcm_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// First test of the file: it needs the family flag still clear.
TEST(PcmFrame, CreateChecks)
{
    acodec_cdsc c{};
    c.pcmd.type = SXPCM_TYPE_G711_ALAW;
    int err = 0;
    EXPECT_EQ(sxpcmd_create(&c, &err), nullptr);
    EXPECT_EQ(err, ACODEC_ERR_NOT_INITED);
    sxpcm_init();
    sxpcm_deinit();

    struct Case {
        acodec_cdsc_pcmd w;
        int err;
    } cases[] = {
        {{1, 1, 0, 0, 0, 0, 0}, 0},
        {{9, 1, 0, 0, 0, 0, 0}, ACODEC_ERR_UNSUPPORTED},
        {{0, 1, 0, 0, 0, 0, 0}, ACODEC_ERR_UNSUPPORTED},
        {{1, 1, 0, 2, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{1, 1, 0, 0, 3, 0, 0}, ACODEC_ERR_HANDLE},
        {{1, 1, 0, -1, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{1, 1, 0, 0, 0, 1, 0}, ACODEC_ERR_UNSUPPORTED},
        {{2, 1, 0, 0, 0, 0, 7}, ACODEC_ERR_UNSUPPORTED},
        {{5, 2, 0, 0, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{6, 1, 0, 1, 2, 0, 0}, 0},
        {{7, 3, 256, 0, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{7, 1, 0, 0, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{8, 2, -4, 0, 0, 0, 0}, ACODEC_ERR_HANDLE},
        {{8, 2, 512, 0, 2, 0, 0}, 0},
    };
    for (const Case &k : cases) {
        c.pcmd = k.w;
        err = 99;
        sxpcmd_ctx *h = sxpcmd_create(&c, &err);
        EXPECT_EQ(err, k.err) << k.w.type << " " << k.w.channels;
        EXPECT_EQ(h != nullptr, k.err == 0);
        sxpcmd_delete(h);
    }

    c.pcmd = {3, 1, 0, 0, 0, 0, 0};
    sxpcmd_ctx *h = sxpcmd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    uint8_t b = 0;
    acodec_bs in{&b, 1, 1}, none{nullptr, 0, 0};
    acodec_pcm pcm{};
    int used = -7;
    uint32_t foreign[32] = {0x41414344};
    EXPECT_EQ(sxpcmd_decode(nullptr, &in, &pcm, &used), ACODEC_ERR_HANDLE);
    EXPECT_EQ(sxpcmd_decode(reinterpret_cast<sxpcmd_ctx *>(foreign), &in, &pcm, &used),
              ACODEC_ERR_HANDLE);
    EXPECT_EQ(sxpcmd_decode(h, &none, &pcm, &used), ACODEC_ERR_INPUT);
    EXPECT_EQ(used, -7);
    EXPECT_EQ(sxpcmd_reset(nullptr), ACODEC_ERR_HANDLE);
    EXPECT_EQ(sxpcmd_reset(h), 0);
    sxpcmd_delete(reinterpret_cast<sxpcmd_ctx *>(foreign));
    EXPECT_EQ(foreign[0], 0x41414344u);
    sxpcmd_delete(h);
    EXPECT_EQ(sxpcmd_search_decoders(8), &sxpcm_adpcm_ms_decoder);
    EXPECT_EQ(sxpcmd_search_decoders(0), nullptr);
}

std::string fixture(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/pcmdec/" + name;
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

struct Wav {
    int tag = 0, channels = 0, block = 0;
    Bytes data;
};

uint32_t le32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

Wav parse_wav(const Bytes &f)
{
    Wav w;
    size_t p = 12;
    while (p + 8 <= f.size()) {
        uint32_t len = le32(&f[p + 4]);
        if (!std::memcmp(&f[p], "fmt ", 4)) {
            w.tag = f[p + 8] | (f[p + 9] << 8);
            w.channels = f[p + 10] | (f[p + 11] << 8);
            w.block = f[p + 20] | (f[p + 21] << 8);
        } else if (!std::memcmp(&f[p], "data", 4)) {
            size_t n = std::min<size_t>(len, f.size() - p - 8);
            w.data.assign(f.begin() + static_cast<long>(p + 8),
                          f.begin() + static_cast<long>(p + 8 + n));
        }
        p += 8 + len + (len & 1);
    }
    return w;
}

struct Pcm {
    sxpcmd_ctx *h = nullptr;
    std::vector<std::vector<int16_t>> bufs;
    acodec_pcm pcm{};
    Pcm(acodec_cdsc_pcmd w)
    {
        sxpcm_init();
        acodec_cdsc c{};
        c.pcmd = w;
        int err = 1;
        h = sxpcmd_create(&c, &err);
        EXPECT_EQ(err, 0);
        bufs.assign(3, std::vector<int16_t>(70000, 0x5A5A));
        for (int k = 0; k < 3; k++)
            pcm.buf[k] = bufs[static_cast<size_t>(k)].data();
    }
    ~Pcm() { sxpcmd_delete(h); }
    int run(const uint8_t *p, int n, int *used)
    {
        acodec_bs in{p, n, n};
        return sxpcmd_decode(h, &in, &pcm, used);
    }
};

// Decodes the whole data chunk, unit by unit, with the given output words.
std::vector<int16_t> decode_wav(const Wav &w, int type, int interleave, int outch, int unit)
{
    Pcm d({type, w.channels, w.block, interleave, outch, 0, 0});
    std::vector<int16_t> all;
    size_t pos = 0;
    while (pos < w.data.size()) {
        int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(unit), w.data.size() - pos));
        int used = 0;
        int r = d.run(w.data.data() + pos, n, &used);
        EXPECT_EQ(r, 0) << "at " << pos;
        if (r != 0 || used <= 0)
            break;
        pos += static_cast<size_t>(used);
        if (d.pcm.interleaved || outch < 2) {
            const int16_t *s = d.bufs[0].data();
            all.insert(all.end(), s, s + d.pcm.samples[0]);
            EXPECT_EQ(d.pcm.bytes[0], 2 * d.pcm.samples[0]);
        } else {
            EXPECT_EQ(d.pcm.samples[1], d.pcm.samples[2]);
            for (int i = 0; i < d.pcm.samples[1]; i++) {
                all.push_back(d.bufs[1][static_cast<size_t>(i)]);
                all.push_back(d.bufs[2][static_cast<size_t>(i)]);
            }
        }
        EXPECT_EQ(d.pcm.bits, 16);
        EXPECT_EQ(d.pcm.channels, outch == 2 ? 2 : 1);
    }
    return all;
}

std::vector<int16_t> as16(const Bytes &b)
{
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

struct PeerCase {
    const char *name;
    int type;
    const char *ref;  // peer decode: ".raw" ffmpeg, ".sox.raw", ".spandsp.raw"
};

// libspandsp writes (int16_t)(4 x sr) and so wraps where four times the
// reconstructed signal leaves 16 bits; we saturate there.
bool same_or_saturated(int16_t ours, int16_t peer)
{
    if (ours == peer)
        return true;
    return (ours == 32767 || ours == -32768) && peer % 4 == 0;
}

class PcmPeer : public ::testing::TestWithParam<PeerCase> {};

// Files encoded by ffmpeg. G.711 and MS ADPCM are compared with ffmpeg's
// decode, IMA ADPCM with sox's and G.726 with libspandsp's (both peers'
// departures from ffmpeg are pinned down in the tests below).
TEST_P(PcmPeer, MatchesPeerDecode)
{
    const PeerCase &c = GetParam();
    Wav w = parse_wav(read_file(fixture(std::string(c.name) + ".wav")));
    std::vector<int16_t> ref = as16(read_file(fixture(std::string(c.name) + c.ref)));
    ASSERT_FALSE(w.data.empty()) << c.name;
    ASSERT_FALSE(ref.empty()) << c.name;
    const bool adpcm = c.type >= SXPCM_TYPE_ADPCM_IMA;
    // G.711 and G.726 in 120-byte pieces (whole codewords at every rate).
    const int unit = adpcm ? w.block : 120;
    const int outch = w.channels == 2 ? 2 : 0;
    std::vector<int16_t> got = decode_wav(w, c.type, 1, outch, unit);
    ASSERT_EQ(got.size(), ref.size()) << c.name;
    size_t first_bad = got.size();
    const bool g726 = c.type >= SXPCM_TYPE_G726_16K && c.type <= SXPCM_TYPE_G726_40K;
    for (size_t i = 0; i < got.size() && first_bad == got.size(); i++)
        if (g726 ? !same_or_saturated(got[i], ref[i]) : got[i] != ref[i])
            first_bad = i;
    EXPECT_EQ(first_bad, got.size()) << c.name << " got " << got[first_bad % got.size()]
                                     << " want " << ref[first_bad % got.size()];
    if (w.channels == 2) {
        // Planar output carries the same samples.
        EXPECT_EQ(decode_wav(w, c.type, 0, 2, unit), ref) << c.name;
        // Mono output of a stereo stream: G.711 has no mix (it is per byte),
        // the ADPCM types average each pair.
        if (adpcm) {
            std::vector<int16_t> mono = decode_wav(w, c.type, 1, 1, unit);
            ASSERT_EQ(mono.size() * 2, ref.size());
            for (size_t i = 0; i < mono.size(); i++)
                ASSERT_EQ(mono[i], (ref[2 * i] + ref[2 * i + 1]) >> 1) << i;
        }
    } else {
        // Mono repeated into two channels.
        std::vector<int16_t> two = decode_wav(w, c.type, 1, 2, unit);
        ASSERT_EQ(two.size(), 2 * ref.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_TRUE(two[2 * i] == got[i] && two[2 * i + 1] == got[i]) << i;
        EXPECT_EQ(decode_wav(w, c.type, 0, 2, unit), two) << c.name;
    }
}

const PeerCase kPeer[] = {
    {"alaw_m", SXPCM_TYPE_G711_ALAW, ".raw"},
    {"mulaw_m", SXPCM_TYPE_G711_MLAW, ".raw"},
    {"g726_2", SXPCM_TYPE_G726_16K, ".spandsp.raw"},
    {"g726_3", SXPCM_TYPE_G726_24K, ".spandsp.raw"},
    {"g726_4", SXPCM_TYPE_G726_32K, ".spandsp.raw"},
    {"g726_5", SXPCM_TYPE_G726_40K, ".spandsp.raw"},
    {"ima_m256", SXPCM_TYPE_ADPCM_IMA, ".sox.raw"},
    {"ima_m1024", SXPCM_TYPE_ADPCM_IMA, ".sox.raw"},
    {"ima_s512", SXPCM_TYPE_ADPCM_IMA, ".sox.raw"},
    {"ima_s2048", SXPCM_TYPE_ADPCM_IMA, ".sox.raw"},
    {"ms_m256", SXPCM_TYPE_ADPCM_MS, ".raw"},
    {"ms_m1024", SXPCM_TYPE_ADPCM_MS, ".raw"},
    {"ms_s512", SXPCM_TYPE_ADPCM_MS, ".raw"},
    {"ms_s2048", SXPCM_TYPE_ADPCM_MS, ".raw"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, PcmPeer, ::testing::ValuesIn(kPeer),
                         [](const auto &i) { return std::string(i.param.name); });

// ffmpeg's adpcm_ima_wav expands a nibble n as ((2 |n| + 1) x step) >> 3,
// the IMA rule (ours, sox's) as step >> 3 plus step, step >> 1, step >> 2 per
// magnitude bit; the two differ by a few LSB. Decoding the same blocks with
// ffmpeg's expansion, using our block layout, gives ffmpeg's output exactly:
// the difference is that rule alone.
TEST(PcmIma, FfmpegDiffersOnlyInTheNibbleExpansion)
{
    for (const char *name : {"ima_m256", "ima_s2048"}) {
        Wav w = parse_wav(read_file(fixture(std::string(name) + ".wav")));
        std::vector<int16_t> ref = as16(read_file(fixture(std::string(name) + ".raw")));
        std::vector<int16_t> got;
        for (size_t o = 0; o + static_cast<size_t>(w.block) <= w.data.size();
             o += static_cast<size_t>(w.block)) {
            const uint8_t *b = w.data.data() + o;
            int pred[2], idx[2];
            for (int c = 0; c < w.channels; c++) {
                pred[c] = static_cast<int16_t>(b[4 * c] | (b[4 * c + 1] << 8));
                idx[c] = b[4 * c + 2];
            }
            std::vector<std::vector<int16_t>> ch(static_cast<size_t>(w.channels));
            for (int c = 0; c < w.channels; c++)
                ch[static_cast<size_t>(c)].push_back(static_cast<int16_t>(pred[c]));
            auto expand = [&](int c, int nib) {
                int st = xpcm::kImaStep[idx[c]];
                int diff = ((2 * (nib & 7) + 1) * st) >> 3;
                pred[c] = xpcm::clamp(nib & 8 ? pred[c] - diff : pred[c] + diff, -32768, 32767);
                idx[c] = xpcm::clamp(idx[c] + xpcm::kImaIndex[nib], 0, 88);
                ch[static_cast<size_t>(c)].push_back(static_cast<int16_t>(pred[c]));
            };
            const int hdr = 4 * w.channels;
            for (int i = hdr; i < w.block; i += 4 * w.channels)
                for (int c = 0; c < w.channels; c++)
                    for (int k = 0; k < 4; k++) {
                        expand(c, b[i + 4 * c + k] & 15);
                        expand(c, b[i + 4 * c + k] >> 4);
                    }
            for (size_t i = 0; i < ch[0].size(); i++)
                for (int c = 0; c < w.channels; c++)
                    got.push_back(ch[static_cast<size_t>(c)][i]);
        }
        EXPECT_EQ(got, ref) << name;
        // And ours stays close to ffmpeg's: same layout, same adaptation.
        std::vector<int16_t> ours = decode_wav(w, SXPCM_TYPE_ADPCM_IMA, 1, w.channels, w.block);
        ASSERT_EQ(ours.size(), ref.size());
        double err = 0, sig = 0;
        for (size_t i = 0; i < ref.size(); i++) {
            err += (ours[i] - ref[i]) * double(ours[i] - ref[i]);
            sig += ref[i] * double(ref[i]);
        }
        EXPECT_GT(10 * std::log10(sig / (err + 1)), 30.0) << name;
    }
}

// ffmpeg's g726 decoder reads the same MSB-first codewords but does not
// follow the G.726 integer arithmetic exactly: it drifts from libspandsp
// (whose decoder passes the ITU-T test sequences, and which we match)
// within a few samples, and at 40 kbit/s it leaks the zero-predictor
// coefficients by 2^-8 where G.726 uses 2^-9. Against ffmpeg the decode
// must stay close (a packing error would not); at 40 kbit/s only once our
// decoder is given ffmpeg's leak.
TEST(PcmG726, CloseToFfmpeg)
{
    const double min_snr[] = {20, 22, 25, 32};
    for (int k = 0; k < 4; k++) {
        const int bits = k + 2;
        std::string name = "g726_" + std::to_string(bits);
        Wav w = parse_wav(read_file(fixture(name + ".wav")));
        std::vector<int16_t> ref = as16(read_file(fixture(name + ".raw")));
        xpcm::G726State st;
        xpcm::g726_init(&st, bits);
        if (bits == 5)
            st.leak = 8;
        std::vector<int16_t> ours(w.data.size() * 8 / static_cast<size_t>(bits));
        ours.resize(static_cast<size_t>(xpcm::g726_decode_buf(
            &st, w.data.data(), static_cast<int>(w.data.size()), ours.data())));
        ASSERT_EQ(ours.size(), ref.size()) << name;
        double err = 0, sig = 0;
        for (size_t i = 0; i < ref.size(); i++) {
            err += (ours[i] - ref[i]) * double(ours[i] - ref[i]);
            sig += ref[i] * double(ref[i]);
        }
        const double snr = 10 * std::log10(sig / (err + 1));
        std::printf("%s: SNR against ffmpeg %.1f dB\n", name.c_str(), snr);
        EXPECT_GT(snr, min_snr[k]) << name;
    }
}

TEST(PcmG711, StereoFilesDecodeByteForByte)
{
    // G.711 has no channel structure: a stereo file is decoded as one run of
    // samples and keeps its interleaving.
    for (auto [name, type] : {std::pair{"alaw_s", 1}, std::pair{"mulaw_s", 2}}) {
        Wav w = parse_wav(read_file(fixture(std::string(name) + ".wav")));
        std::vector<int16_t> ref = as16(read_file(fixture(std::string(name) + ".raw")));
        Wav mono = w;
        mono.channels = 1;
        EXPECT_EQ(decode_wav(mono, type, 1, 0, 100), ref) << name;
    }
}

TEST(PcmG711, KnownValues)
{
    EXPECT_EQ(xpcm::alaw_sample(0xD5), 8);
    EXPECT_EQ(xpcm::alaw_sample(0x55), -8);
    EXPECT_EQ(xpcm::mulaw_sample(0xFF), 0);
    EXPECT_EQ(xpcm::mulaw_sample(0x7F), 0);
    EXPECT_EQ(xpcm::alaw_sample(0xAA), 32256);
    EXPECT_EQ(xpcm::mulaw_sample(0x80), 32124);
    EXPECT_EQ(xpcm::mulaw_sample(0x00), -32124);
}

TEST(PcmG726, SampleCountsAndStateAcrossCalls)
{
    std::vector<uint8_t> in(160);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<uint8_t>(i * 37 + 11);
    {
        Pcm d({SXPCM_TYPE_G726_32K, 1, 0, 0, 0, 0, 0});
        int used = 0;
        ASSERT_EQ(d.run(in.data(), 160, &used), 0);
        EXPECT_EQ(used, 160);
        EXPECT_EQ(d.pcm.samples[0], 320);
        EXPECT_EQ(d.pcm.bytes[0], 640);
        // State carries over: the second call continues the stream; reset
        // restarts it.
        std::vector<int16_t> first(d.bufs[0].begin(), d.bufs[0].begin() + 320);
        ASSERT_EQ(d.run(in.data(), 160, &used), 0);
        std::vector<int16_t> second(d.bufs[0].begin(), d.bufs[0].begin() + 320);
        EXPECT_NE(first, second);
        EXPECT_EQ(sxpcmd_reset(d.h), 0);
        ASSERT_EQ(d.run(in.data(), 160, &used), 0);
        EXPECT_EQ(std::vector<int16_t>(d.bufs[0].begin(), d.bufs[0].begin() + 320), first);
    }
    {
        Pcm d({SXPCM_TYPE_G726_40K, 1, 0, 0, 0, 0, 0});
        int used = 0;
        ASSERT_EQ(d.run(in.data(), 3, &used), 0);
        EXPECT_EQ(used, 3);
        EXPECT_EQ(d.pcm.samples[0], 4);
        ASSERT_EQ(d.run(in.data(), 1, &used), 0);
        EXPECT_EQ(d.pcm.samples[0], 1);
    }
}

TEST(PcmAdpcm, BlockEdges)
{
    std::vector<uint8_t> blk(2048);
    for (size_t i = 0; i < blk.size(); i++)
        blk[i] = static_cast<uint8_t>(i * 73 + 5);
    blk[2] = 10;  // IMA step indexes in range
    blk[6] = 20;
    blk[0] = 3;   // MS predictor indexes
    blk[1] = 5;
    struct Case {
        int type, ch, block, len, want;  // want: samples per channel, or -5
    } cases[] = {
        {7, 1, 256, 256, 505},  {7, 2, 512, 512, 505}, {7, 2, 510, 510, -5},
        {7, 2, 512, 300, -5},   {7, 1, 256, 100, 193}, {7, 1, 256, 3, -5},
        {7, 2, 256, 7, -5},     {7, 2, 256, 8, 1},     {7, 1, 256, 4, 1},
        {8, 1, 256, 256, 500},  {8, 2, 512, 512, 500}, {8, 1, 256, 6, -5},
        {8, 2, 256, 13, -5},    {8, 2, 256, 14, 2},    {8, 1, 256, 7, 2},
        {8, 1, 256, 1000, 500},
    };
    for (const Case &c : cases) {
        Pcm d({c.type, c.ch, c.block, 0, 2, 0, 0});
        int used = -1;
        int r = d.run(blk.data(), c.len, &used);
        if (c.want < 0) {
            EXPECT_EQ(r, ACODEC_ERR_INPUT) << c.type << "/" << c.ch << "/" << c.len;
            EXPECT_EQ(used, -1);
            continue;
        }
        ASSERT_EQ(r, 0) << c.type << "/" << c.ch << "/" << c.len;
        EXPECT_EQ(used, std::min(c.len, c.block));
        EXPECT_EQ(d.pcm.samples[1], c.want);
        EXPECT_EQ(d.pcm.samples[2], c.want);
        EXPECT_EQ(d.bufs[1][static_cast<size_t>(c.want)], 0x5A5A) << "wrote past the count";
    }
    // MS mono: the first two samples are the header's sample 2 and sample 1.
    Pcm d({8, 1, 256, 1, 0, 0, 0});
    int used = 0;
    ASSERT_EQ(d.run(blk.data(), 256, &used), 0);
    EXPECT_EQ(d.bufs[0][0], static_cast<int16_t>(blk[5] | (blk[6] << 8)));
    EXPECT_EQ(d.bufs[0][1], static_cast<int16_t>(blk[3] | (blk[4] << 8)));
}

TEST(PcmAdpcm, HostileHeadersStayBounded)
{
    // Largest deltas and indexes: saturated output, no overflow.
    std::vector<uint8_t> blk(1024, 0x77);
    blk[0] = 0xFF;
    blk[1] = 0xFF;
    blk[2] = 0xFF;
    blk[3] = 0x7F;
    for (int type : {7, 8})
        for (int ch : {1, 2}) {
            Pcm d({type, ch, 1024, 1, 2, 0, 0});
            int used = 0;
            EXPECT_EQ(d.run(blk.data(), 1024, &used), 0);
        }
}

}  // namespace
