// File-level rules of the AVI parser on small files built in memory.
// GCC 12 sees a false overflow in vector inserts of small literals.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mediathumb/savid.h>
#include <mfal/mfal_testing.h>

#include "savid_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void fourcc(Bytes &b, const char *s) { b.insert(b.end(), s, s + 4); }

Bytes chunk(const char *id, const Bytes &payload)
{
    Bytes b;
    fourcc(b, id);
    put32(b, uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1) b.push_back(0);
    return b;
}

Bytes list(const char *type, const std::vector<Bytes> &children)
{
    Bytes body;
    fourcc(body, type);
    for (auto &c : children) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    fourcc(b, "LIST");
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes riff(const std::vector<Bytes> &children)
{
    Bytes body;
    fourcc(body, "AVI ");
    for (auto &c : children) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    fourcc(b, "RIFF");
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes avih(uint32_t usec, uint32_t frames, uint32_t streams)
{
    Bytes b;
    uint32_t w[14] = {usec, 0, 0, 0x10, frames, 0, streams, 0, 96, 64, 0, 0, 0, 0};
    for (uint32_t v : w) put32(b, v);
    return chunk("avih", b);
}

Bytes strh(const char *type, const char *handler, uint32_t scale, uint32_t rate, uint32_t length)
{
    Bytes b;
    fourcc(b, type);
    fourcc(b, handler);
    uint32_t w[10] = {0, 0, 0, scale, rate, 0, length, 4096, 0, 0};
    for (uint32_t v : w) put32(b, v);
    for (int i = 0; i < 4; i++) put16(b, 0);
    return chunk("strh", b);
}

Bytes bih(const char *compression)
{
    Bytes b;
    put32(b, 40);
    put32(b, 96);
    put32(b, 64);
    put16(b, 1);
    put16(b, 24);
    fourcc(b, compression);
    for (int i = 0; i < 5; i++) put32(b, 0);
    return chunk("strf", b);
}

Bytes wfx()
{
    Bytes b;
    put16(b, 1);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 16000);
    put16(b, 2);
    put16(b, 16);
    return chunk("strf", b);
}

Bytes video_strl(const char *fcc = "FMP4", uint32_t length = 25, std::vector<Bytes> extra = {})
{
    std::vector<Bytes> c = {strh("vids", fcc, 1, 25, length), bih(fcc)};
    c.insert(c.end(), extra.begin(), extra.end());
    return list("strl", c);
}

Bytes audio_strl(uint32_t length = 8000)
{
    Bytes s = strh("auds", "\0\0\0\0", 2, 16000, length);
    return list("strl", {s, wfx()});
}

Bytes movi() { return list("movi", {chunk("00dc", Bytes(16, 1))}); }

struct Opened {
    mfal::MemFile mem;
    savid_info info{};
    savid *h = nullptr;
    int32_t err = 0;
    Opened(const Bytes &b, int32_t mode = SAVID_MODE_FULL) : mem(b)
    {
        int32_t m = mode;
        h = savid_create(mem.table(), &m, &info, &err);
    }
    ~Opened() { savid_delete(h); }
};

std::string text(const scmn_text_slot &s)
{
    return s.text.data ? std::string(reinterpret_cast<char *>(s.text.data), size_t(s.text.length)) : "";
}

// Main header against streams: the header wins when it lies within twice
// the streams' duration.
TEST(AviFileRules, Duration)
{
    struct {
        uint32_t header_frames, stream_len;
        int64_t want;
    } cases[] = {
        {2500, 480000, 1000000000}, // 100 s against 60 s: 100 s
        {5000, 480000, 600000000},  // 200 s against 60 s: 60 s
    };
    for (auto &c : cases) {
        Opened o(riff({list("hdrl", {avih(40000, c.header_frames, 1), audio_strl(c.stream_len)}), movi()}));
        ASSERT_NE(o.h, nullptr) << o.err;
        EXPECT_EQ(o.info.duration, c.want) << c.header_frames;
    }
    // no stream with a rate
    Opened o(riff({list("hdrl", {avih(0, 0, 1), list("strl", {strh("vids", "FMP4", 0, 0, 25), bih("FMP4")})}),
                   movi()}));
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.info.duration, 0);
}

TEST(AviFileRules, Tags)
{
    auto info = list("INFO", {chunk("ISBJ", Bytes{'S', 'u', 'b'}), chunk("INAM", Bytes{'N', 'a', 'm', 'e'}),
                              chunk("IART", Bytes{'A', 'r', 't'}), chunk("IART", Bytes{'X'}),
                              chunk("ICRD", Bytes{'2', '0', '2', '4'})});
    Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl()}), info, movi()}));
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.tags, nullptr);
    EXPECT_EQ(text(o.info.tags->title), "Sub");
    EXPECT_EQ(text(o.info.tags->artist), "Art");
    EXPECT_EQ(text(o.info.tags->date), "2024");
    EXPECT_EQ(text(o.info.tags->genre), "");
}

// The 17th video stream goes with the rest of its strl; later streams take
// their position among the kept ones.
TEST(AviFileRules, SeventeenthVideoDropped)
{
    std::vector<Bytes> hdrl = {avih(40000, 25, 18)};
    for (int i = 0; i < 17; i++) hdrl.push_back(video_strl());
    hdrl.push_back(audio_strl());
    Opened o(riff({list("hdrl", hdrl), movi()}));
    ASSERT_NE(o.h, nullptr) << o.err;
    EXPECT_EQ(o.info.stream_count, 17);
    EXPECT_EQ(o.info.video_count, 16);
    EXPECT_EQ(o.info.audio_count, 1);
    savid_info_aud a;
    ASSERT_EQ(savid_get_info_aud(o.h, 16, &a), 0);
    EXPECT_EQ(a.stream, 16);
    EXPECT_EQ(a.sample_rate, 8000);
}

// The video byte rate estimated from the movi size less the audio bytes:
// an audio header claiming more bytes than int64 holds gives no estimate
// (found by fuzzing), a plausible one gives (movi - audio) per second.
TEST(AviFileRules, VideoRateEstimate)
{
    auto audio = [](uint32_t scale, uint32_t rate, uint32_t length, uint32_t bytes_per_sec) {
        Bytes f;
        put16(f, 1);
        put16(f, 1);
        put32(f, 8000);
        put32(f, bytes_per_sec);
        put16(f, 2);
        put16(f, 16);
        return list("strl", {strh("auds", "\0\0\0\0", scale, rate, length), chunk("strf", f)});
    };
    struct {
        uint32_t scale, rate, length, bytes_per_sec;
        bool estimated;
    } cases[] = {
        {1000, 1, 40000, 0xFFFFFFFFu, false}, // 4e7 s at 4 GB/s
        {2, 16000, 8, 1, true},               // 1 ms at 1 byte/s: nothing of the movi list is audio
    };
    for (auto &c : cases) {
        Opened o(riff({list("hdrl", {avih(40000, 25, 2), video_strl("FMP4", 25), audio(c.scale, c.rate, c.length,
                                                                                       c.bytes_per_sec)}),
                       movi()}));
        ASSERT_NE(o.h, nullptr) << o.err;
        savid_info_vid v;
        ASSERT_EQ(savid_get_info_vid(o.h, 0, &v), 0);
        if (c.estimated) {
            // the movi list's 24 bytes after its type, over the video's second
            EXPECT_EQ(v.avg_bytes_per_sec, 24);
        } else {
            EXPECT_EQ(v.avg_bytes_per_sec, 0);
        }
    }
}

TEST(AviFileRules, WalkEnds)
{
    // a second avih ends the walk with success (the movi before it counts)
    {
        Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl()}), movi(), avih(40000, 25, 1),
                       chunk("JUNK", Bytes(4))}));
        EXPECT_NE(o.h, nullptr) << o.err;
    }
    // eleven zero chunks end it too
    {
        std::vector<Bytes> c = {list("hdrl", {avih(40000, 25, 1), video_strl()}), movi()};
        Bytes zeros(8 * 11, 0);
        c.push_back(zeros);
        Opened o(riff(c));
        EXPECT_NE(o.h, nullptr) << o.err;
    }
    // no movi: -6
    {
        Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl()})}));
        EXPECT_EQ(o.h, nullptr);
        EXPECT_EQ(o.err, -6);
    }
    // an audio stream without strf: -2
    {
        Opened o(riff({list("hdrl", {avih(40000, 25, 1), list("strl", {strh("auds", "\0\0\0\0", 2, 16000, 10)})}),
                       movi()}));
        EXPECT_EQ(o.h, nullptr);
        EXPECT_EQ(o.err, -2);
    }
}

// A strf shorter than its header structure is read only as far as it goes.
TEST(AviFileRules, ShortStrf)
{
    Bytes shortv = chunk("strf", Bytes{40, 0, 0, 0, 96, 0});
    Opened o(riff({list("hdrl", {avih(40000, 25, 1), list("strl", {strh("vids", "FMP4", 1, 25, 25), shortv})}),
                   movi()}));
    ASSERT_NE(o.h, nullptr) << o.err;
    savid_info_vid v;
    ASSERT_EQ(savid_get_info_vid(o.h, 0, &v), 0);
    EXPECT_EQ(v.width, 96); // from the main header: the strf has no height
    EXPECT_EQ(v.codec_tag, 0u);
    int32_t len = -1;
    EXPECT_EQ(savid_get_format(o.h, 0, nullptr, &len), 0);
    EXPECT_EQ(len, 0);
}

TEST(AviFileRules, DivxDrm)
{
    Bytes strd = chunk("strd", Bytes(20, 7));
    {
        Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl("DIVX", 25, {strd})}),
                       list("movi", {chunk("00dd", Bytes(10, 0)), chunk("00dc", Bytes(16, 1))})}));
        ASSERT_NE(o.h, nullptr) << o.err;
        EXPECT_EQ(o.info.stream_count, 2);
        EXPECT_EQ(o.info.drm_count, 1);
        EXPECT_EQ(o.info.kinds[1], SAVID_KIND_DRM);
        savid_info_drm d;
        ASSERT_EQ(savid_get_info_drm(o.h, 1, &d), 0);
        EXPECT_EQ(d.video_stream, 0);
        EXPECT_EQ(d.mt, 1100);
        int32_t len = 0;
        ASSERT_EQ(savid_get_strd(o.h, nullptr, &len), 0);
        EXPECT_EQ(len, 12);
        // the dd chunk is the DRM stream's frame
        int32_t err = 0;
        savids *s = savids_open(o.h, 1, &err);
        ASSERT_NE(s, nullptr) << err;
        uint8_t buf[64];
        int64_t st, en;
        EXPECT_EQ(savids_get_frm(s, buf, sizeof buf, &len, &st, &en), 0);
        EXPECT_EQ(len, 10);
        savids_close(s);
    }
    {
        // two protected streams: -3
        Opened o(riff({list("hdrl", {avih(40000, 25, 2), video_strl("DIVX", 25, {strd}), video_strl("DX50", 25, {strd})}),
                       movi()}));
        EXPECT_EQ(o.h, nullptr);
        EXPECT_EQ(o.err, -3);
    }
    {
        // DIV4 and XVID get no DRM stream; a short strd reads as empty
        Bytes tiny = chunk("strd", Bytes(4, 7));
        Opened o(riff({list("hdrl", {avih(40000, 25, 2), video_strl("XVID", 25, {strd}), video_strl("DIV4", 25, {strd})}),
                       movi()}));
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.info.drm_count, 0);
        Opened o2(riff({list("hdrl", {avih(40000, 25, 1), video_strl("XVID", 25, {tiny})}), movi()}));
        ASSERT_NE(o2.h, nullptr);
        int32_t len = -1;
        EXPECT_EQ(savid_get_strd(o2.h, nullptr, &len), 0);
        EXPECT_EQ(len, 0);
    }
}

// A file without idx1 whose movi reaches its end ends up crawled.
TEST(AviFileRules, NoIdx1MeansCrawl)
{
    for (int32_t mode : {0, 2}) {
        Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl()}), movi()}), mode);
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.info.seek_cap, 1);
        EXPECT_EQ(o.info.range_count, 1);
    }
}

// MPEG-4 Visual VOPs: I (coding type 00) or P (01).
Bytes vop(bool key)
{
    return chunk("00dc", Bytes{0, 0, 1, 0xB6, uint8_t(key ? 0x10 : 0x50), 0, 0, 0});
}

Bytes crawl_file(int p_frames)
{
    std::vector<Bytes> c = {vop(true)};
    for (int i = 0; i < p_frames; i++) c.push_back(vop(false));
    c.push_back(vop(true));
    c.push_back(vop(false));
    return riff({list("hdrl", {avih(40000, uint32_t(p_frames + 3), 1), video_strl("FMP4", uint32_t(p_frames + 3))}),
                 list("movi", c)});
}

// The crawl's forward key search looks at up to 501 frames.
TEST(AviCrawlRules, KeySearchGivesUp)
{
    struct {
        int p_frames;
        int32_t want;
    } cases[] = {{400, 0}, {499, 0}, {501, -3}, {600, -3}};
    for (auto &c : cases) {
        Opened o(crawl_file(c.p_frames), SAVID_MODE_NONE);
        ASSERT_NE(o.h, nullptr) << o.err;
        int32_t err = 0;
        savids *s = savids_open(o.h, 0, &err);
        ASSERT_NE(s, nullptr);
        int64_t T = 1, out = -1;
        EXPECT_EQ(savids_seek(s, &T, &out, 1), c.want) << c.p_frames;
        if (c.want == 0) {
            EXPECT_EQ(out, int64_t(c.p_frames + 1) * 400000);
            uint8_t buf[16];
            int32_t len = 0;
            int64_t st, en;
            ASSERT_EQ(savids_get_frm(s, buf, sizeof buf, &len, &st, &en), 0);
            EXPECT_EQ(st, out);
            EXPECT_EQ(buf[4], 0x10); // the I-VOP
        }
        // beyond what the crawl has read: -3 from the reader, -2 here
        int64_t far = 1000000000;
        EXPECT_EQ(savids_seek(s, &far, &out, 0), -2);
    }
}

// Key-frame tables: 255 16-byte elements to a 4 KiB block on 32-bit
// targets; searches across the block boundary find the latest element at
// or below the key.
TEST(AviMblk, TwoBlockSearch)
{
    savid_mblk l;
    savid_mblk_ctor(&l, 16);
    for (int64_t i = 0; i < 600; i++) {
        uint8_t e[16] = {};
        int64_t t = i * 10;
        std::memcpy(e, &t, 8);
        ASSERT_EQ(savid_mblk_elem_add(&l, e), 0);
    }
    EXPECT_GE(l.blocks, 3);
    struct {
        int64_t key, want;
    } cases[] = {{-1, -2}, {0, 0}, {5, 0}, {2539, 2530}, {2540, 2540}, {2549, 2540},
                 {2550, 2550}, {5990, 5990}, {99999, 5990}};
    for (auto &c : cases) {
        const uint8_t *e = savid_mblk_elem_find(&l, c.key);
        if (c.want < -1) {
            EXPECT_EQ(e, nullptr) << c.key;
        } else {
            ASSERT_NE(e, nullptr) << c.key;
            EXPECT_EQ(mblk_key(e), c.want) << c.key;
        }
    }
    const uint8_t *n = savid_mblk_elem_nth(&l, 300);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(mblk_key(n), 3000);
    savid_mblk_dtor(&l);
}

// Any single failed or short file operation, in every index mode: no crash,
// no leak, every handle closed once.
TEST(AviFaults, EveryCallFails)
{
    const char *d = std::getenv("FIXTURE_DIR");
    std::string dir = std::string(d ? d : "build/dev/fixtures") + "/avi/";
    for (const char *name : {"mpeg4_mp3.avi", "rw_odml.avi"}) {
        mfal::PosixFile pf(dir + name);
        {
            int32_t mode = 0, err = 0;
            savid_info info;
            savid *h = savid_create(pf.table(), &mode, &info, &err);
            ASSERT_NE(h, nullptr) << name << " " << err;
            savid_delete(h);
        }
        for (int32_t im = 0; im < 3; im++) {
            for (auto kind : {mfal::FaultyFile::Kind::Fail, mfal::FaultyFile::Kind::Short}) {
                for (int64_t at = 0;; at += 7) {
                    mfal::FaultyFile ff(pf.table());
                    ff.set_fault(at, kind);
                    int32_t mode = im, err = 0;
                    savid_info info;
                    savid *h = savid_create(ff.table(), &mode, &info, &err);
                    if (h) {
                        for (int t = 0; t < info.stream_count; t++) {
                            savids *s = savids_open(h, t, &err);
                            if (!s) continue;
                            uint8_t buf[65536];
                            int32_t len = 0;
                            int64_t st, en;
                            for (int i = 0; i < 40 && savids_get_frm(s, buf, sizeof buf, &len, &st, &en) == 0; i++) {
                            }
                            int64_t T = 15000000, out = 0;
                            savids_seek(s, &T, &out, 3);
                            savids_get_frm(s, buf, sizeof buf, &len, &st, &en);
                            int32_t dsize = 0;
                            if (savids_dump(s, nullptr, &dsize, 0) == 0) {
                                std::vector<uint8_t> d(static_cast<size_t>(dsize));
                                EXPECT_EQ(savids_dump(s, d.data(), &dsize, dsize), 0);
                            }
                            savids_close(s);
                        }
                        savid_delete(h);
                    }
                    ASSERT_TRUE(ff.clean()) << name << " mode " << im << " fault at " << at;
                    if (ff.faults() == 0) break; // past the last call
                }
            }
        }
    }
}

TEST(AviFileRules, BadHandles)
{
    savid_info info;
    EXPECT_EQ(savid_get_info(nullptr, &info), -7);
    savid_delete(nullptr);
    savids_close(nullptr);
    EXPECT_EQ(savids_get_frm(nullptr, nullptr, 0, nullptr, nullptr, nullptr), -7);
    int64_t t = 0;
    EXPECT_EQ(savids_seek(nullptr, &t, &t, 0), -7);
    Opened o(riff({list("hdrl", {avih(40000, 25, 1), video_strl()}), movi()}));
    ASSERT_NE(o.h, nullptr);
    int32_t err = 0;
    EXPECT_EQ(savids_open(o.h, 5, &err), nullptr);
    EXPECT_EQ(savid_dump(o.h, nullptr, 0, 0), -7);
    EXPECT_EQ(savid_dump(o.h, nullptr, 1, 0), 0);
}

} // namespace
