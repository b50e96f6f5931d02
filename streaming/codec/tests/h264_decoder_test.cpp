// Direct H.264 decoder: parameter-set records, the order of SPS, PPS and
// slices, the window's buffers and pictures that outlive the decoder.
#include <gtest/gtest.h>
#include <platform/log_capture.h>
#include <ui/GraphicBuffer.h>
#include <ui/MemoryWindow.h>
#include <velotra/VLH264Decoder.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

class UnitSource : public android::MediaSource {
public:
    std::deque<std::vector<uint8_t>> units;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        if (units.empty())
            return -1;
        auto *b = new MediaBufferWrapper(units.front().size());
        std::copy(units.front().begin(), units.front().end(), static_cast<uint8_t *>(b->data()));
        b->add_ref();
        units.pop_front();
        *out = b;
        return 0;
    }
};

std::vector<uint8_t> readFixture(const char *name)
{
    const char *d = getenv("FIXTURE_DIR");
    std::string p = std::string(d ? d : ".") + "/velotra_h264/" + name;
    std::vector<uint8_t> out;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    fclose(f);
    return out;
}

// Units as the receive side delivers them: SPS, PPS, then one picture
// (one slice here) per unit, each with a 4-byte start code; SEI dropped,
// or with seiJoined put in front of the unit after it (the receive side's
// jitter buffer joins the units of one time stamp).
std::vector<std::vector<uint8_t>> units(const std::vector<uint8_t> &s, bool seiJoined = false)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> sei;
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t a = starts[k];
        size_t b = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (b > a && s[b - 1] == 0)
            b--;
        if (b <= a)
            continue;
        std::vector<uint8_t> u = {0, 0, 0, 1};
        u.insert(u.end(), s.begin() + long(a), s.begin() + long(b));
        if ((s[a] & 0x1f) == 6) {
            if (seiJoined)
                sei.insert(sei.end(), u.begin(), u.end());
            continue;
        }
        u.insert(u.begin(), sei.begin(), sei.end());
        sei.clear();
        out.push_back(u);
    }
    return out;
}

struct Rig {
    sp<UnitSource> src = new UnitSource();
    sp<android::MemoryWindow> win = new android::MemoryWindow();
    sp<VLH264Decoder> dec = new VLH264Decoder(96, kMediaFormatH264, nullptr, src, nullptr);

    void setWindow()
    {
        sp<android::MetaData> m = new android::MetaData();
        m->setPointer(android::FOURCC('w', 'i', 'n', 'd'), win.get());
        ASSERT_EQ(0, dec->setConfig(m.get()));
    }
    // Reads until the source ends; each picture is queued and released.
    int drain()
    {
        int pics = 0;
        for (;;) {
            MediaBuffer *b = nullptr;
            if (dec->readBlock(&b, -1) != 0) {
                if (src->units.empty())
                    return pics;
                continue;
            }
            pics++;
            sp<android::GraphicBuffer> gb = b->graphicBuffer();
            win->queueBuffer(static_cast<android::ANativeWindowBuffer *>(gb->nativeBuffer().get()));
            b->release();
        }
    }
};

android::status_t avcc(VLH264Decoder *dec, const std::vector<uint8_t> &rec)
{
    sp<android::MetaData> m = new android::MetaData();
    m->setData(android::FOURCC('a', 'v', 'c', 'c'), 0, rec.data(), rec.size());
    return dec->setConfig(m.get());
}

TEST(H264Decoder, AvccLengthsBeyondTheRecordAreRefused)
{
    Rig r;
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {5},
        {5, 0, 0x67, 1, 2},                       // SPS shorter than its length
        {2, 0, 0x67, 1},                          // no PPS length
        {2, 0, 0x67, 1, 3, 0, 0x68, 1},           // PPS shorter than its length
        {0, 0, 2, 0, 0x68, 1},                    // empty SPS
        {2, 0, 0x67, 1, 0xff, 0xff, 0x68, 1, 2},  // PPS length far beyond
    };
    for (const auto &rec : bad)
        EXPECT_EQ(INT32_MIN, avcc(r.dec.get(), rec)) << rec.size();
    EXPECT_EQ(0, avcc(r.dec.get(), {2, 0, 0x67, 1, 2, 0, 0x68, 1}));
    EXPECT_EQ(INT32_MIN, r.dec->setConfig(nullptr));
}

TEST(H264Decoder, InBandAndAvccGiveEveryPicture)
{
    const auto s = readFixture("base.264");
    ASSERT_FALSE(s.empty());
    for (bool useAvcc : {false, true}) {
        Rig r;
        std::vector<uint8_t> sps, pps;
        for (auto &u : units(s)) {
            const int t = u[4] & 0x1f;
            if (useAvcc && (t == 7 || t == 8)) {
                (t == 7 ? sps : pps).assign(u.begin() + 4, u.end());
                continue;
            }
            r.src->units.push_back(u);
        }
        for (int i = 0; i < 40; i++)
            r.src->units.push_back({0, 0, 0, 1, 11});
        r.setWindow();
        if (useAvcc) {
            std::vector<uint8_t> rec = {uint8_t(sps.size()), 0};
            rec.insert(rec.end(), sps.begin(), sps.end());
            rec.push_back(uint8_t(pps.size()));
            rec.push_back(0);
            rec.insert(rec.end(), pps.begin(), pps.end());
            ASSERT_EQ(0, avcc(r.dec.get(), rec));
        }
        ASSERT_EQ(0, r.dec->start());
        EXPECT_EQ(8, r.drain()) << useAvcc;
        EXPECT_EQ(8u, r.win->frames().size());
        EXPECT_TRUE(r.dec->registered());
        ASSERT_EQ(0, r.dec->stop());
        EXPECT_FALSE(r.win->connected());
        EXPECT_EQ(0, r.win->dequeuedCount());
    }
}

TEST(H264Decoder, SlicesWithoutWindowOrBeforeIdrAreOmitted)
{
    const auto all = units(readFixture("base.264"));
    ASSERT_GE(all.size(), 6u);
    Rig r;
    // SPS, PPS, IDR with no window: omitted; the window comes, then a P
    // slice of the same decoder instance: the IDR was seen, so it decodes.
    r.src->units = {all[0], all[1], all[2]};
    ASSERT_EQ(0, r.dec->start());
    EXPECT_EQ(0, r.drain());
    EXPECT_EQ(1u, r.dec->omittedFrames());
    EXPECT_FALSE(r.dec->registered());
    r.setWindow();
    EXPECT_TRUE(r.dec->registered());
    r.src->units = {all[3], {0, 0, 0, 1, 11}, {0, 0, 0, 1, 11}};
    r.drain();
    EXPECT_EQ(1u, r.dec->omittedFrames());
    // A new stream (different SPS) resets the decoder: its P slice before
    // an IDR is omitted.
    const auto other = units(readFixture("other.264"));
    ASSERT_GE(other.size(), 4u);
    r.src->units = {other[0], other[1], other[3]};
    r.drain();
    EXPECT_EQ(2u, r.dec->omittedFrames());
    r.dec->stop();
}

// x264 puts an SEI before its first IDR slice: the access unit that
// opens with it decodes (taken by its slice), an SEI alone is omitted.
TEST(H264Decoder, AnAccessUnitOpeningWithAnSeiDecodes)
{
    const auto all = units(readFixture("base.264"), true);
    ASSERT_GE(all.size(), 3u);
    ASSERT_EQ(6, all[2][4] & 0x1f);
    Rig r;
    r.setWindow();
    for (const auto &u : all)
        r.src->units.push_back(u);
    r.src->units.push_back({0, 0, 0, 1, 6, 5, 1, 0, 0x80});
    for (int i = 0; i < 40; i++)
        r.src->units.push_back({0, 0, 0, 1, 11});
    ASSERT_EQ(0, r.dec->start());
    EXPECT_EQ(8, r.drain());
    EXPECT_EQ(1u, r.dec->omittedFrames());
    r.dec->stop();
}

TEST(H264Decoder, APictureHeldWhenTheDecoderGoesKeepsItsBuffer)
{
    const auto all = units(readFixture("base.264"));
    ASSERT_GE(all.size(), 3u);
    MediaBuffer *held = nullptr;
    {
        Rig r;
        r.setWindow();
        r.src->units = {all[0], all[1], all[2], {0, 0, 0, 1, 11}};
        ASSERT_EQ(0, r.dec->start());
        while (!held && !r.src->units.empty())
            r.dec->readBlock(&held, -1);
        ASSERT_NE(nullptr, held);
        r.dec->stop();
        r.dec.clear();
    }
    // The window and decoder are gone; the picture's memory is still there.
    sp<android::GraphicBuffer> gb = held->graphicBuffer();
    ASSERT_NE(nullptr, gb.get());
    auto *nb = static_cast<android::ANativeWindowBuffer *>(gb->nativeBuffer().get());
    ASSERT_NE(nullptr, nb);
    EXPECT_EQ(176, nb->width);
    held->release();  // frees the wrapper (ASan checks)
}

}  // namespace
