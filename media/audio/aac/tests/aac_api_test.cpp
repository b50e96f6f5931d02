// AAC decoder interface: family flag, handle checks, create words, error
// codes, bad input and the no-allocation rule of decode.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include <audcodec/saacd.h>

#include "adts_split.h"

// Counts heap allocations of the whole process while armed.
static std::atomic<int> g_allocs{0};
// Tests arm the counter just around the calls they measure, so that allocations made by the test
// framework elsewhere stay out of the count.
static std::atomic<bool> g_armed{false};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// AddressSanitizer brings its own malloc, so the replacement below is left out under it. The
// counter then stays at 0, which is why the check for a positive count sits under #ifdef
// COUNT_ALLOCS.
#define COUNT_ALLOCS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define COUNT_ALLOCS 1
#endif
#endif
#ifdef COUNT_ALLOCS
extern "C" void *__libc_malloc(size_t);
// Defining malloc in the test program replaces the C library's for the whole process, including
// calls from shared libraries that resolve the symbol dynamically.
extern "C" void *malloc(size_t n)
{
    if (g_armed.load(std::memory_order_relaxed))
        g_allocs++;
    // The request goes to glibc's own entry point; calling malloc here would recurse without end.
    return __libc_malloc(n);
}
#endif

namespace {

std::string fixture(const std::string &name)
{
    // Without FIXTURE_DIR the files are looked up under ./aacdec of the working directory.
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/aacdec/" + name;
}

acodec_cdsc words(int rate, int chcfg)
{
    // The empty braces zero all other words, so a test sets just the fields it is about.
    // Interleaved output is the default here, which lets dec::run get by with one buffer.
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = rate;
    c.aacd.chcfg = chcfg;
    return c;
}

struct stream {
    adts_stream s;
    // False covers an unreadable file, a failed split and a file with no units. Success promises
    // units[0] only; tests that index further rely on the length of their fixture.
    bool load(const char *name)
    {
        std::vector<uint8_t> f;
        return read_all(fixture(name), f) && adts_split(f, s) && !s.units.empty();
    }
};

// A dec owns its handle and deletes it in the destructor, so it must not be copied.
struct dec {
    saacd_ctx *h = nullptr;
    std::vector<int16_t> buf = std::vector<int16_t>(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    acodec_stat st{};
    acodec_pcm pcm{};
    explicit dec(const acodec_cdsc &c)
    {
        // Initialising here lets the tests that use dec run alone or in any order. err starts at 1
        // so that the check fails unless create really writes 0.
        saac_init();
        int err = 1;
        h = saacd_create(&c, &err);
        EXPECT_EQ(err, 0);
    }
    ~dec() { saacd_delete(h); }
    int run(const std::vector<uint8_t> &u)
    {
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        // pcm is cleared so that fields checked afterwards come from this call. st is left alone
        // on purpose: BadCallsAndModes fills it with a pattern and checks that a failed decode
        // keeps it.
        pcm = acodec_pcm{};
        pcm.buf[0] = buf.data();
        return saacd_decode(h, &bs, &pcm, &st);
    }
};

// First test of the file: no saac_init has run in this process yet.
TEST(AacApi, CreateBeforeInitThenAfterDeinit)
{
    const acodec_cdsc c = words(44100, 2);
    // This holds only while no earlier test has called saac_init, directly or through dec, so the
    // test must stay first.
    EXPECT_EQ(saac_inited, 0);
    int err = 0;
    g_allocs = 0;
    g_armed = true;
    EXPECT_EQ(saacd_create(&c, &err), nullptr);
    g_armed = false;
    EXPECT_EQ(err, ACODEC_ERR_NOT_INITED);
    EXPECT_EQ(g_allocs.load(), 0);
    // Init may be repeated, and one deinit after two inits must leave the flag at 1 and creation
    // working.
    EXPECT_EQ(saac_init(), 0);
    EXPECT_EQ(saac_init(), 0);
    saac_deinit();
    EXPECT_EQ(saac_inited, 1);
    err = 1;
    // The counter was last seen at 0 and is not reset, so a positive value below comes from this
    // create.
    g_armed = true;
    saacd_ctx *h = saacd_create(&c, &err);
    g_armed = false;
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
#ifdef COUNT_ALLOCS
    EXPECT_GT(g_allocs.load(), 0);  // the counter sees the library's allocations
#endif
    saacd_delete(h);
    // The error pointer is optional: create must also work when it is null.
    h = saacd_create(&c, nullptr);
    EXPECT_NE(h, nullptr);
    saacd_delete(h);
}

TEST(AacApi, PlatformWordRefused)
{
    saac_init();
    acodec_cdsc c = words(44100, 2);
    c.aacd.platform = 1;
    int err = 0;
    EXPECT_EQ(saacd_create(&c, &err), nullptr);
    EXPECT_EQ(err, ACODEC_ERR_UNSUPPORTED);
}

TEST(AacApi, ForeignAndNullHandlesTouchNothing)
{
    saac_init();
    // The block stands in for another codec's handle: a foreign tag in the first word and a known
    // pattern behind it. The copy shows whether any of its 256 bytes was written.
    uint32_t foreign[64];
    memset(foreign, 0x5a, sizeof foreign);
    foreign[0] = ACODEC_TAG_FLCD;
    uint32_t copy[64];
    memcpy(copy, foreign, sizeof copy);
    const uint8_t data[8] = {0};
    acodec_bs bs{data, 8, 8};
    acodec_pcm pcm;
    // Each output struct is filled with its own byte pattern, so a write by a refused call shows
    // up in the memcmp checks below.
    memset(&pcm, 0x77, sizeof pcm);
    acodec_stat st;
    memset(&st, 0x66, sizeof st);
    acodec_info info;
    memset(&info, 0x55, sizeof info);
    const acodec_pcm pcm0 = pcm;
    const acodec_stat st0 = st;
    const acodec_info info0 = info;
    auto *fh = reinterpret_cast<saacd_ctx *>(foreign);
    for (saacd_ctx *h : {static_cast<saacd_ctx *>(nullptr), fh}) {
        EXPECT_EQ(saacd_decode(h, &bs, &pcm, &st), ACODEC_ERR_HANDLE);
        EXPECT_EQ(saacd_info(h, &bs, &info), ACODEC_ERR_HANDLE);
        saacd_reset(h);
        saacd_delete(h);
        // For the same bad handles this call reports an input error, not a handle error. It runs
        // after saacd_delete, which must have left the foreign block alone.
        EXPECT_EQ(saacd_decode_asi(h, data, 2), ACODEC_ERR_INPUT);
    }
    EXPECT_EQ(memcmp(foreign, copy, sizeof copy), 0);
    EXPECT_EQ(memcmp(&pcm, &pcm0, sizeof pcm), 0);
    EXPECT_EQ(memcmp(&st, &st0, sizeof st), 0);
    EXPECT_EQ(memcmp(&info, &info0, sizeof info), 0);
}

TEST(AacApi, BadCallsAndModes)
{
    stream s;
    ASSERT_TRUE(s.load("stereo44.aac"));
    const auto &u = s.s.units[1];
    struct Case {
        const char *what;
        int format, sbr_mode, bsac, rate;
        int want;
    } cases[] = {
        {"format 4", 4, 0, 0, 44100, ACODEC_ERR_UNSUPPORTED},
        {"sbr mode 2", 0, 2, 0, 44100, ACODEC_ERR_NOT_INITED},
        {"an AAC unit to a BSAC decoder", 0, 0, 1, 44100, ACODEC_ERR_INPUT},
        {"rate 0", 0, 0, 0, 0, ACODEC_ERR_UNSUPPORTED},
        {"24-bit", 3, 0, 0, 44100, 0},
        {"8-bit", 1, 0, 0, 44100, 0},
        {"core only", 0, 3, 0, 44100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        acodec_cdsc w = words(c.rate, 2);
        w.aacd.format = c.format;
        w.aacd.sbr_mode = c.sbr_mode;
        w.aacd.bsac = c.bsac;
        dec d(w);
        // Creation succeeds even for the words that are refused; their error comes from the decode
        // call.
        ASSERT_NE(d.h, nullptr);
        // A failing decode must leave the status byte for byte as it was, so it is filled with a
        // pattern first.
        acodec_stat before;
        memset(&before, 0x3c, sizeof before);
        d.st = before;
        const int r = d.run(u);
        EXPECT_EQ(r, c.want);
        if (r != 0) {
            EXPECT_EQ(memcmp(&d.st, &before, sizeof before), 0);
        } else {
            EXPECT_EQ(d.pcm.bits, c.format == 3 ? 24 : c.format == 1 ? 8 : 16);
        }
    }
    // Both a null pointer with size 0 and a valid pointer with size 0 count as bad input.
    dec d(words(44100, 2));
    acodec_bs none{nullptr, 0, 0};
    EXPECT_EQ(saacd_decode(d.h, &none, &d.pcm, &d.st), ACODEC_ERR_INPUT);
    acodec_bs empty{u.data(), 0, 0};
    EXPECT_EQ(saacd_decode(d.h, &empty, &d.pcm, &d.st), ACODEC_ERR_INPUT);
    // No decode has succeeded on this handle yet, so info has to get its answer from the unit and
    // the create words.
    acodec_info info{};
    acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
    EXPECT_EQ(saacd_info(d.h, &bs, &info), 0);
    EXPECT_EQ(info.aac.channels, 2);
    EXPECT_EQ(info.aac.rate, 44100);
    dec z(words(0, 2));
    EXPECT_EQ(saacd_info(z.h, &bs, &info), ACODEC_ERR_UNSUPPORTED);
}

TEST(AacApi, AudioSpecificConfig)
{
    struct Case {
        std::vector<uint8_t> asc;
        int tools;
        const char *file;  // a stream of the configured rate, or NULL
        int rate;          // 0: decode refused with -3
    } cases[] = {
        {{0x12, 0x10}, 0x8, "stereo44.aac", 44100},                // LC 44.1 kHz stereo
        {{0x2b, 0x92, 0x08}, 0x8, "stereo22.aac", 22050},          // SBR over LC: the core
        {{0x17, 0x80, 0x56, 0x22, 0x10}, 0x8, "stereo44.aac", 44100},  // escaped rate
        {{0x12, 0x14}, 0x100008, "stereo44.aac", 0},               // 960-sample frames
        {{0x0a, 0x10}, 0x0, "stereo44.aac", 0},                    // Main: not decoded
        {{0x16, 0x08}, 0x8, "mono7350.aac", 7350},                 // index 12: 7350 Hz
        {{0x16, 0x90}, 0x8, "stereo44.aac", 0},                    // index 13: reserved
    };
    for (const auto &c : cases) {
        stream s;
        ASSERT_TRUE(s.load(c.file));
        // The decoder is created for 8000 Hz mono on purpose. A decode at c.rate then shows that
        // the configuration replaced the create words.
        dec d(words(8000, 1));
        // The tools word is returned even for configurations that can't be decoded. The refusal
        // comes only with the next decode, as in the row for 960-sample frames.
        EXPECT_EQ(saacd_decode_asi(d.h, c.asc.data(), int(c.asc.size())), c.tools);
        const int r = d.run(s.s.units[2]);
        if (c.rate) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(d.pcm.rate, c.rate);
        } else {
            EXPECT_EQ(r, ACODEC_ERR_UNSUPPORTED);
        }
    }
}

TEST(AacApi, LatchedChannelsAndNoAllocation)
{
    stream st, mono;
    ASSERT_TRUE(st.load("stereo44.aac"));
    ASSERT_TRUE(mono.load("mono44.aac"));
    dec d(words(44100, 2));
    // The first unit is decoded before the counter is armed, so the rule checked here covers the
    // units after it.
    ASSERT_EQ(d.run(st.s.units[0]), 0);
    EXPECT_EQ(d.st.frame_no, 1);
    EXPECT_EQ(d.st.consumed, int(st.s.units[0].size()));
    g_allocs = 0;
    g_armed = true;
    // The armed span includes the EXPECT_EQ, so a failing check would add allocations for its own
    // message to the count.
    for (size_t i = 1; i < st.s.units.size(); i++)
        EXPECT_EQ(d.run(st.s.units[i]), 0);
    g_armed = false;
    EXPECT_EQ(g_allocs.load(), 0);
    // a mono unit on a stereo stream is refused; stereo goes on after it
    EXPECT_EQ(d.run(mono.s.units[3]), ACODEC_ERR_INPUT);
    EXPECT_EQ(d.run(st.s.units[3]), 0);
    // Reset must leave the handle ready to decode without another create.
    saacd_reset(d.h);
    EXPECT_EQ(d.run(st.s.units[4]), 0);
}

TEST(AacApi, OutputModes)
{
    stream s6, s1;
    ASSERT_TRUE(s6.load("surround48.aac"));
    ASSERT_TRUE(s1.load("mono44.aac"));
    struct Case {
        const char *file;
        int interleave, chmode, want_ch;
    } cases[] = {
        {"surround48.aac", 1, 0, 6}, {"surround48.aac", 1, 2, 2}, {"surround48.aac", 0, 1, 1},
        {"mono44.aac", 1, 2, 2},     {"mono44.aac", 0, 0, 1},     {"surround48.aac", 0, 0, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " il " + std::to_string(c.interleave) + " mode " +
                     std::to_string(c.chmode));
        // The first letter of the file name picks the loaded stream, so a new fixture in the table
        // needs this line extended.
        stream &s = c.file[0] == 's' ? s6 : s1;
        acodec_cdsc w = words(adts_rate(s.s.sf_index), s.s.chcfg);
        w.aacd.interleave = c.interleave;
        w.aacd.chmode = c.chmode;
        dec d(w);
        std::vector<std::vector<int16_t>> planes(8, std::vector<int16_t>(2048));
        for (size_t i = 0; i < 5; i++) {
            const auto &u = s.s.units[i];
            acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
            d.pcm = acodec_pcm{};
            // Interleaved output gets one buffer in slot 0 and null in the others; planar output
            // gets a separate buffer in each of the eight slots.
            for (int k = 0; k < 8; k++)
                d.pcm.buf[k] = c.interleave ? (k ? nullptr : d.buf.data()) : planes[k].data();
            ASSERT_EQ(saacd_decode(d.h, &bs, &d.pcm, &d.st), 0);
        }
        EXPECT_EQ(d.pcm.channels, c.want_ch);
        EXPECT_EQ(d.pcm.interleaved, c.interleave);
        if (c.interleave) {
            // In interleaved mode samples[0] counts the samples of all channels together: 6144 for
            // six channels.
            EXPECT_EQ(d.pcm.samples[0], 1024 * c.want_ch);
        } else {
            // Planar channels may sit in any slots, so filled slots are counted rather than
            // assumed to be the first ones. Slot 3 must stay empty even with six channels, so some
            // of them lie beyond it.
            int slots = 0;
            for (int k = 0; k < 8; k++)
                slots += d.pcm.samples[k] == 1024;
            EXPECT_EQ(slots, c.want_ch);
            EXPECT_EQ(d.pcm.samples[3], 0);
        }
        // Mono spread to two channels must give equal left and right samples.
        if (c.chmode == 2 && s.s.chcfg == 1) {
            for (int i = 0; i < 1024; i++)
                ASSERT_EQ(d.buf[2 * i], d.buf[2 * i + 1]) << i;
        }
    }
}

// A three-channel stream (C, L, R) in interleaved mode 0 gives six-sample
// frames L, R, C, 0, 0, 0.
TEST(AacApi, ThreeChannelsAsSixChannelFrames)
{
    stream s;
    ASSERT_TRUE(s.load("three48.aac"));
    EXPECT_EQ(s.s.chcfg, 3);
    dec d(words(48000, 3));
    double e[6] = {};
    for (size_t i = 0; i < 10; i++) {
        ASSERT_EQ(d.run(s.s.units[i]), 0);
        ASSERT_EQ(d.pcm.channels, 6);
        ASSERT_EQ(d.pcm.samples[0], 6 * 1024);
        // The squares are summed as doubles, because a single one can reach 2^30 and a 32-bit sum
        // would soon overflow.
        for (int k = 0; k < 6 * 1024; k++)
            e[k % 6] += double(d.buf[size_t(k)]) * d.buf[size_t(k)];
    }
    for (int c = 0; c < 3; c++)
        EXPECT_GT(e[c], 1e6) << c;
    // Squares can't cancel, so a sum of exactly 0 means that every padding sample was 0.
    for (int c = 3; c < 6; c++)
        EXPECT_EQ(e[c], 0) << c;
    // The status gives the six output channels, not the three of the stream.
    EXPECT_EQ(d.st.u.a.channels, 6);
}

// 8- and 24-bit output are the 16-bit output at another width, rounded.
TEST(AacApi, SampleWidthsAgree)
{
    stream s;
    ASSERT_TRUE(s.load("stereo44.aac"));
    // The vector is indexed by the format word, so entry 2 stays empty.
    std::vector<std::vector<int32_t>> out(4);
    for (int format : {0, 1, 3}) {
        acodec_cdsc w = words(44100, 2);
        w.aacd.format = format;
        // Each format starts a new decoder on the same 12 units, so the outputs can be compared
        // sample by sample.
        dec d(w);
        for (size_t i = 0; i < 12; i++) {
            ASSERT_EQ(d.run(s.s.units[i]), 0);
            const int n = d.pcm.samples[0];
            const auto *b = reinterpret_cast<const uint8_t *>(d.buf.data());
            for (int k = 0; k < n; k++) {
                int32_t v;
                // The 24-bit branch puts three little-endian bytes at the top of a word and shifts
                // down by 8 to extend the sign: FF FF FF becomes -1.
                if (format == 0)
                    v = reinterpret_cast<const int16_t *>(b)[k];
                else if (format == 1)
                    v = int8_t(b[k]);
                else
                    v = int32_t(uint32_t(b[3 * k]) << 8 | uint32_t(b[3 * k + 1]) << 16 | uint32_t(b[3 * k + 2]) << 24) >> 8;
                out[size_t(format)].push_back(v);
            }
        }
    }
    ASSERT_EQ(out[0].size(), out[3].size());
    ASSERT_EQ(out[0].size(), out[1].size());
    int big = 0;
    for (size_t i = 0; i < out[0].size(); i++) {
        // The wider sample is rounded to the narrower width and may differ by one step. A 24-bit
        // value of 74624 gives 292, so 291 to 293 pass.
        ASSERT_LE(abs(((out[3][i] + 128) >> 8) - out[0][i]), 1) << i;
        ASSERT_LE(abs(((out[0][i] + 128) >> 8) - out[1][i]), 1) << i;
        // This counts samples above an eighth of 24-bit full scale, so that near silence can't
        // pass the comparison unnoticed.
        big += abs(out[3][i]) > (1 << 20);
    }
    EXPECT_GT(big, 100);
}

// Truncated and corrupted units: every one returns a code or decodes, none
// crashes, and the stream decodes on afterwards.
TEST(AacApi, DamagedUnits)
{
    stream s;
    ASSERT_TRUE(s.load("tns44.aac"));
    dec d(words(44100, 2));
    ASSERT_EQ(d.run(s.s.units[0]), 0);
    // A fixed seed makes the damage the same on every run, so a failure can be repeated.
    uint32_t seed = 1;
    int failures = 0;
    for (size_t i = 1; i + 1 < s.s.units.size(); i++) {
        std::vector<uint8_t> u = s.s.units[i];
        // The unit number picks the damage: cut to a third, up to four flipped bits, or cut to a
        // single byte.
        switch (i % 3) {
        case 0: u.resize(u.size() / 3); break;
        case 1:
            for (int k = 0; k < 4; k++) {
                // The unsigned product wraps modulo 2^32. Bits 8 and up choose the byte and bits 4
                // to 6 the bit within it.
                seed = seed * 1103515245u + 12345u;
                u[(seed >> 8) % u.size()] ^= uint8_t(1u << ((seed >> 4) & 7));
            }
            break;
        default: u.resize(1); break;
        }
        const int r = d.run(u);
        if (r != 0) {
            failures++;
            EXPECT_TRUE(r == ACODEC_ERR_INPUT || r == ACODEC_ERR_OVERRUN || r == ACODEC_ERR_UNSUPPORTED ||
                        r == ACODEC_ERR_RESERVED_BOOK)
                << r;
        }
        // The next intact unit must decode whatever the damaged one returned. It is damaged in
        // turn on the next pass, and reading it is why the loop stops one unit early.
        EXPECT_EQ(d.run(s.s.units[i + 1]), 0);
    }
    // Some damaged units may still decode, so a minimum of failures shows that the error paths
    // were really taken.
    EXPECT_GT(failures, 10);
    // a unit of only FIL and END elements decodes no channel
    const std::vector<uint8_t> fil = {0xC1, 0xC0};  // FIL count 0, END
    EXPECT_EQ(d.run(fil), ACODEC_ERR_INPUT);
}

}  // namespace
