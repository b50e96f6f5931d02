// Hand-built raw data blocks: the syntax checks on lengths, counts and
// indices, and the stereo and noise tools on known side information.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include <audcodec/saacd.h>

namespace {

struct bitw {
    std::vector<uint8_t> b;
    int n = 0;
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--, n++) {
            if (!(n & 7))
                b.push_back(0);
            if ((v >> i) & 1)
                b.back() |= uint8_t(0x80 >> (n & 7));
        }
    }
};

// ics_info of a long window: reserved, ONLY_LONG, sine, max_sfb, no predictor
void ics_info_long(bitw &w, int max_sfb)
{
    w.put(0, 1);
    w.put(0, 2);
    w.put(0, 1);
    w.put(uint32_t(max_sfb), 6);
    w.put(0, 1);
}

// The tail of a channel stream after the side data: no pulse, TNS or gain control.
void no_tools(bitw &w)
{
    w.put(0, 1);
    w.put(0, 1);
    w.put(0, 1);
}

// SCE, max_sfb 1, band 0 of book 1 holding one zero quadruple.
void sce_book1(bitw &w, const std::function<void(bitw &)> &tools = no_tools)
{
    w.put(0, 3);  // SCE
    w.put(0, 4);
    w.put(100, 8);
    ics_info_long(w, 1);
    w.put(1, 4);  // section: book 1, one band
    w.put(1, 5);
    w.put(0, 1);  // scalefactor difference 0
    tools(w);
    w.put(0, 1);  // quadruple (0, 0, 0, 0)
}

struct run_result {
    int code;
    std::vector<int16_t> pcm;
    int channels;
};

run_result run(const bitw &w, int chcfg, int frames = 1)
{
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = 44100;
    c.aacd.chcfg = chcfg;
    int err;
    saacd_ctx *h = saacd_create(&c, &err);
    run_result r{};
    std::vector<int16_t> buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    acodec_stat st{};
    for (int i = 0; i < frames; i++) {
        acodec_bs bs{w.b.data(), int32_t(w.b.size()), int32_t(w.b.size())};
        acodec_pcm pcm{};
        pcm.buf[0] = buf.data();
        r.code = saacd_decode(h, &bs, &pcm, &st);
        if (r.code == 0) {
            r.pcm.assign(buf.begin(), buf.begin() + pcm.samples[0]);
            r.channels = pcm.channels;
        }
    }
    saacd_delete(h);
    return r;
}

TEST(AacSyntax, TableOfUnits)
{
    struct Case {
        const char *what;
        std::function<void(bitw &)> build;
        int chcfg, want;
    } cases[] = {
        {"max_sfb 0 decodes silence",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 0);
             no_tools(w);
             w.put(7, 3);
         },
         1, 0},
        {"book 1 band decodes", [](bitw &w) { sce_book1(w); w.put(7, 3); }, 1, 0},
        {"max_sfb above the rate's 49 bands",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 50);
         },
         1, ACODEC_ERR_INPUT},
        {"section past max_sfb",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 2);
             w.put(1, 4);
             w.put(3, 5);
         },
         1, ACODEC_ERR_INPUT},
        {"reserved book 12",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 1);
             w.put(12, 4);
             w.put(1, 5);
             no_tools(w);
             w.put(7, 3);
         },
         1, ACODEC_ERR_RESERVED_BOOK},
        {"ms_mask_present 3",
         [](bitw &w) {
             w.put(1, 3);  // CPE
             w.put(0, 4);
             w.put(1, 1);  // common window
             ics_info_long(w, 0);
             w.put(3, 2);
         },
         2, ACODEC_ERR_UNSUPPORTED},
        {"pulses past the spectrum",
         [](bitw &w) {
             sce_book1(w, [](bitw &x) {
                 x.put(1, 1);   // pulse data
                 x.put(3, 2);   // four pulses
                 x.put(48, 6);  // from offset 928
                 for (int i = 0; i < 4; i++) {
                     x.put(31, 5);
                     x.put(1, 4);
                 }
                 x.put(0, 1);
                 x.put(0, 1);
             });
             w.put(7, 3);
         },
         1, ACODEC_ERR_INPUT},
        {"TNS order 31 is applied with 12 coefficients",
         [](bitw &w) {
             sce_book1(w, [](bitw &x) {
                 x.put(0, 1);
                 x.put(1, 1);   // TNS
                 x.put(1, 2);   // one filter
                 x.put(1, 1);   // 4-bit coefficients
                 x.put(20, 6);  // length
                 x.put(31, 5);  // order
                 x.put(0, 1);
                 x.put(0, 1);
                 for (int i = 0; i < 31; i++)
                     x.put(uint32_t(i & 15), 4);
                 x.put(0, 1);
             });
             w.put(7, 3);
         },
         1, 0},
        {"escape prefix of nine ones",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 1);
             w.put(11, 4);
             w.put(1, 5);
             w.put(0, 1);
             no_tools(w);
             w.put(0x1c2, 9);  // (16, 0)
             w.put(0, 1);      // sign
             w.put(0x1ff, 9);  // nine ones
             w.put(0, 1);
             w.put(0, 13);
             w.put(0, 4);  // second pair (0, 0)
             w.put(7, 3);
         },
         1, ACODEC_ERR_INPUT},
        {"escape prefix of eight ones is the largest value",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 1);
             w.put(11, 4);
             w.put(1, 5);
             w.put(0, 1);
             no_tools(w);
             w.put(0x1c2, 9);
             w.put(0, 1);
             w.put(0xff, 8);
             w.put(0, 1);
             w.put(0xfff, 12);  // 4096 + 4095 = 8191
             w.put(0, 4);
             w.put(7, 3);
         },
         1, 0},
        {"SBR fill element after an LFE",
         [](bitw &w) {
             w.put(3, 3);  // LFE
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 0);
             no_tools(w);
             w.put(6, 3);  // FIL, one byte: SBR type
             w.put(1, 4);
             w.put(13, 4);
             w.put(0, 4);
             w.put(7, 3);
         },
         0, ACODEC_ERR_INPUT},
        {"plain fill element after an LFE",
         [](bitw &w) {
             w.put(3, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 0);
             no_tools(w);
             w.put(6, 3);
             w.put(1, 4);
             w.put(1, 4);  // EXT_FILL_DATA
             w.put(0, 4);
             w.put(7, 3);
         },
         0, 0},
        {"unit ends inside the element list",
         [](bitw &w) {
             w.put(0, 3);
             w.put(0, 4);
             w.put(100, 8);
             ics_info_long(w, 0);
             no_tools(w);
         },
         1, ACODEC_ERR_OVERRUN},
        {"program config element of seven channels",
         [](bitw &w) {
             w.put(5, 3);  // PCE
             w.put(0, 4);
             w.put(1, 2);   // LC
             w.put(4, 4);   // 44.1 kHz
             w.put(3, 4);   // three front elements
             w.put(0, 4);
             w.put(0, 4);
             w.put(1, 2);   // one LFE
             w.put(0, 3);
             w.put(0, 4);
             w.put(0, 3);   // no mixdowns
             for (int i = 0; i < 3; i++) {
                 w.put(1, 1);
                 w.put(uint32_t(i), 4);
             }
             w.put(0, 4);
             w.put(0, 8);
             w.put(7, 3);
         },
         0, ACODEC_ERR_INPUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bitw w;
        c.build(w);
        const run_result r = run(w, c.chcfg);
        EXPECT_EQ(r.code, c.want);
        if (r.code == 0 && !strncmp(c.what, "max_sfb 0", 9)) {
            for (int16_t v : r.pcm)
                ASSERT_EQ(v, 0);
        }
    }
}

// A coupling channel with unity gain onto an empty SCE gives what the SCE
// itself gives when it carries the coupling channel's spectrum: spectral
// coupling (before TNS) and independently switched coupling (after the
// filterbank) alike.
TEST(AacSyntax, CouplingChannelAddsItsSignal)
{
    auto band = [](bitw &w) {  // max_sfb 1, book 1, quadruple (1, 0, 0, 0)
        w.put(180, 8);
        ics_info_long(w, 1);
        w.put(1, 4);
        w.put(1, 5);
        w.put(0, 1);
        no_tools(w);
        w.put(0x10, 5);
    };
    bitw ref;
    ref.put(0, 3);
    ref.put(0, 4);
    band(ref);
    ref.put(7, 3);
    const run_result want = run(ref, 1, 3);
    ASSERT_EQ(want.code, 0);
    int nonzero = 0;
    for (int16_t v : want.pcm)
        nonzero += v != 0;
    ASSERT_GT(nonzero, 100);
    for (int ind_sw : {0, 1}) {
        SCOPED_TRACE(ind_sw);
        bitw w;
        w.put(0, 3);  // empty SCE, tag 0
        w.put(0, 4);
        w.put(100, 8);
        ics_info_long(w, 0);
        no_tools(w);
        w.put(2, 3);  // CCE, tag 0
        w.put(0, 4);
        w.put(uint32_t(ind_sw), 1);
        w.put(0, 3);  // one target: the SCE of tag 0
        w.put(0, 1);
        w.put(0, 4);
        w.put(0, 1);  // domain: before TNS
        w.put(0, 1);
        w.put(0, 2);
        band(w);
        w.put(7, 3);
        const run_result got = run(w, 1, 3);
        ASSERT_EQ(got.code, 0);
        EXPECT_EQ(got.pcm, want.pcm);
    }
}

// A CPE whose band 0 is noise in both channels: with the M/S flag both
// carry the same noise, without it independent noise.
TEST(AacSyntax, CorrelatedNoiseOfAPair)
{
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        bitw w;
        w.put(1, 3);
        w.put(0, 4);
        w.put(1, 1);
        w.put(0, 1);
        w.put(0, 2);
        w.put(0, 1);
        w.put(20, 6);  // max_sfb 20
        w.put(0, 1);
        w.put(1, 2);   // ms_mask_present 1
        for (int b = 0; b < 20; b++)
            w.put(uint32_t(flag), 1);
        for (int ch = 0; ch < 2; ch++) {
            w.put(100, 8);
            w.put(13, 4);  // noise over all 20 bands
            w.put(20, 5);
            w.put(256 + 60, 9);  // first noise energy
            for (int b = 1; b < 20; b++)
                w.put(0, 1);
            no_tools(w);
        }
        w.put(7, 3);
        const run_result r = run(w, 2, 2);
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.channels, 2);
        int same = 0, nonzero = 0;
        for (size_t i = 0; i + 1 < r.pcm.size(); i += 2) {
            same += r.pcm[i] == r.pcm[i + 1];
            nonzero += r.pcm[i] != 0;
        }
        EXPECT_GT(nonzero, 500);
        if (flag)
            EXPECT_EQ(same, int(r.pcm.size() / 2));
        else
            EXPECT_LT(same, int(r.pcm.size() / 4));
    }
}

}  // namespace
