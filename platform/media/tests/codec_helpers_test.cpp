#include <media/stagefright/ESDS.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/SkipCutBuffer.h>
#include <media/stagefright/avc_utils.h>
#include <platform/log_capture.h>

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace android;

namespace {

// Feeds a stream through a SkipCutBuffer in chunks of the given sizes and
// returns what comes out.
std::vector<uint8_t> trim(size_t skip, size_t cut, const std::vector<size_t> &chunks, size_t *held)
{
    sp<SkipCutBuffer> scb = new SkipCutBuffer(skip, cut);
    std::vector<uint8_t> out;
    uint8_t next = 0;
    for (size_t n : chunks) {
        MediaBuffer *b = new MediaBuffer(n + 3);
        uint8_t *p = static_cast<uint8_t *>(b->data());
        for (size_t i = 0; i < n; i++)
            p[3 + i] = next++;
        b->set_range(3, n);
        scb->submit(b);
        const uint8_t *q = static_cast<const uint8_t *>(b->data()) + b->range_offset();
        out.insert(out.end(), q, q + b->range_length());
        b->add_ref();
        b->release();
    }
    *held = scb->size();
    return out;
}

TEST(SkipCutBuffer, DropsTheHeadAndHoldsBackTheTail)
{
    const struct {
        size_t skip, cut;
        std::vector<size_t> chunks;
    } rows[] = {
        {0, 0, {5, 7}},       {4, 0, {3, 3, 3}},   {0, 4, {10}},       {0, 4, {2, 1, 3, 10}},
        {2, 5, {1, 1, 20, 0, 4}}, {100, 2, {30, 30}}, {3, 16, {40, 1, 2, 64}},
    };
    for (auto &r : rows) {
        size_t total = 0;
        for (size_t n : r.chunks)
            total += n;
        size_t held = 0;
        const std::vector<uint8_t> out = trim(r.skip, r.cut, r.chunks, &held);
        const size_t skipped = r.skip < total ? r.skip : total;
        const size_t expectLen = total - skipped > r.cut ? total - skipped - r.cut : 0;
        ASSERT_EQ(out.size(), expectLen) << r.skip << "/" << r.cut;
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], uint8_t(skipped + i)) << r.skip << "/" << r.cut << " at " << i;
        EXPECT_EQ(held, total - skipped - expectLen);
    }
}

TEST(AVCProfileToString, Names)
{
    EXPECT_STREQ(AVCProfileToString(66), "Baseline");
    EXPECT_STREQ(AVCProfileToString(77), "Main");
    EXPECT_STREQ(AVCProfileToString(100), "High");
    EXPECT_STREQ(AVCProfileToString(1), "Unknown");
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bit = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if (bit == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((v >> i) & 1) << (7 - bit));
            bit = (bit + 1) & 7;
        }
    }
};

// A video object layer header with the fields that lead to the sprite
// mode (ISO/IEC 14496-2 video_object_layer syntax).
std::vector<uint8_t> vol(int verid, int sprite, int points, bool vbv, int resolution, bool fixedRate)
{
    BitWriter w;
    for (uint8_t b : {0x00, 0x00, 0x01, 0xb0, 0x01, 0x00, 0x00, 0x01, 0x20})
        w.put(b, 8);
    w.put(0, 1);     // random_accessible_vol
    w.put(0x11, 8);  // video_object_type_indication
    w.put(verid != 1, 1);
    if (verid != 1) {
        w.put(uint32_t(verid), 4);
        w.put(1, 3);
    }
    w.put(0xf, 4);  // extended PAR
    w.put(0x12345, 16);
    w.put(1, 1);  // vol_control_parameters
    w.put(1, 2);
    w.put(0, 1);
    w.put(vbv, 1);
    if (vbv)
        for (int n : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1})
            w.put(n == 1 ? 1 : 0x5a5a, n);
    w.put(0, 2);  // rectangular
    w.put(1, 1);
    w.put(uint32_t(resolution), 16);
    w.put(1, 1);
    w.put(fixedRate, 1);
    if (fixedRate) {
        int bits = 1;
        while (bits < 16 && (1 << bits) < resolution)
            bits++;
        w.put(1, bits);
    }
    w.put(1, 1);
    w.put(176, 13);
    w.put(1, 1);
    w.put(144, 13);
    w.put(1, 1);
    w.put(0, 1);  // interlaced
    w.put(1, 1);  // obmc_disable
    w.put(uint32_t(sprite), verid == 1 ? 1 : 2);
    if (sprite == 1)
        for (int i = 0; i < 4; i++) {
            w.put(0x155, 13);
            w.put(1, 1);
        }
    if (sprite == 1 || sprite == 2)
        w.put(uint32_t(points), 6);
    w.put(0x3f, 6);  // what follows does not matter here
    return w.bytes;
}

TEST(ParseMPEG4GMCWarpPoint, WarpPointsOfTheSpriteModes)
{
    const struct {
        int verid, sprite, points;
        bool vbv;
        int resolution;
        bool fixedRate;
        int expect;
    } rows[] = {
        {2, 2, 3, false, 30, false, 3}, {2, 2, 1, true, 30000, true, 1}, {2, 2, 0, false, 2, true, 0},
        {2, 1, 4, false, 25, false, 0},  // static sprite: not GMC
        {1, 1, 2, false, 25, true, 0},   {2, 0, 0, true, 25, false, 0}, {4, 2, 63, false, 1, true, 63},
    };
    for (auto &r : rows) {
        const std::vector<uint8_t> v = vol(r.verid, r.sprite, r.points, r.vbv, r.resolution, r.fixedRate);
        EXPECT_EQ(ParseMPEG4GMCWarpPoint(v.data(), v.size()), r.expect)
            << r.verid << " " << r.sprite << " " << r.points;
        // Every cut of the header short of its sprite fields is refused.
        for (size_t n = 0; n + 1 < v.size(); n++) {
            const int got = ParseMPEG4GMCWarpPoint(v.data(), n);
            ASSERT_TRUE(got == -1 || got == r.expect) << n;
        }
    }
    const uint8_t noVol[] = {0, 0, 1, 0xb0, 1, 0, 0, 1, 0xb6};
    EXPECT_EQ(ParseMPEG4GMCWarpPoint(noVol, sizeof(noVol)), -1);
    EXPECT_EQ(ParseMPEG4GMCWarpPoint(nullptr, 4), -1);
}

TEST(ESDS, DescriptorFieldsAndBounds)
{
    // ES_Descriptor with dependsOn, URL and OCR fields, then the decoder
    // configuration and two bytes of specific info.
    const std::vector<uint8_t> good = {
        0x03, 31, 0x00, 0x01, 0xe0, 0x00, 0x02, 3, 'a', 'b', 'c', 0x00, 0x03,
        0x04, 0x80, 0x11, 0x40, 0x15, 0x00, 0x10, 0x00, 0x00, 0x01, 0xf4, 0x00, 0x00, 0x00, 0xfa, 0x00,
        0x05, 2, 0x12, 0x10};
    ESDS d(good.data(), good.size());
    ASSERT_EQ(d.InitCheck(), OK);
    uint8_t ot;
    ASSERT_EQ(d.getObjectTypeIndication(&ot), OK);
    EXPECT_EQ(ot, 0x40);
    uint32_t maxRate, avgRate;
    ASSERT_EQ(d.getBitRate(&maxRate, &avgRate), OK);
    EXPECT_EQ(maxRate, 0x1f400u);
    EXPECT_EQ(avgRate, 0xfa00u);
    const void *csd;
    size_t size;
    ASSERT_EQ(d.getCodecSpecificInfo(&csd, &size), OK);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(static_cast<const uint8_t *>(csd)[0], 0x12);

    for (size_t n = 0; n < good.size(); n++) {
        ESDS cut(good.data(), n);
        EXPECT_NE(cut.InitCheck(), OK) << n;
        EXPECT_EQ(cut.getCodecSpecificInfo(&csd, &size), cut.InitCheck());
    }
    std::vector<uint8_t> bad = good;
    bad[30] = 0x7f;  // specific info longer than its parent
    EXPECT_EQ(ESDS(bad.data(), bad.size()).InitCheck(), ERROR_MALFORMED);
    bad = good;
    bad[0] = 0x04;
    EXPECT_EQ(ESDS(bad.data(), bad.size()).InitCheck(), ERROR_MALFORMED);
    const uint8_t longLength[] = {0x03, 0x80, 0x80, 0x80, 0x80, 0x05};  // five length bytes
    EXPECT_EQ(ESDS(longLength, sizeof(longLength)).InitCheck(), ERROR_MALFORMED);
}

struct CodecList : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/codec_list_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/etc'").c_str()), 0);
        MediaCodecList::reset();
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    }
    void TearDown() override
    {
        MediaCodecList::reset();
        unsetenv("PLATFORM_ROOT");
        std::system(("rm -rf '" + root + "'").c_str());
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    void write(const std::string &text) { std::ofstream(root + "/etc/media_codecs.xml") << text; }
    std::string root;
};

TEST_F(CodecList, ComponentsTypesAndQuirksFromTheFile)
{
    write(R"(<?xml version="1.0" encoding="utf-8" ?>
<!-- components of this device -->
<MediaCodecs>
    <Decoders>
        <MediaCodec name="OMX.vendor.h264.decoder" type="video/avc">
            <Quirk name="requires-allocate-on-input-ports" />
            <Quirk name="requires-allocate-on-output-ports"/>
        </MediaCodec>
        <MediaCodec name="OMX.google.h263.decoder" type='video/3gpp' />
        <MediaCodec name="OMX.google.multi.decoder">
            <Type name="audio/3gpp" />
            <Type name="audio/amr-wb" />
        </MediaCodec>
    </Decoders>
    <Encoders>
        <MediaCodec name="OMX.vendor.h264.encoder" type="video/avc" />
        <MediaCodec name="OMX.google.h264.encoder" type="video/avc" />
    </Encoders>
</MediaCodecs>
)");
    const MediaCodecList *list = MediaCodecList::getInstance();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(MediaCodecList::getInstance(), list);
    ASSERT_EQ(list->countCodecs(), 5u);
    EXPECT_EQ(list->findCodecByType("video/avc", false), 0);
    EXPECT_EQ(list->findCodecByType("video/avc", false, 1), -ENOENT);
    EXPECT_EQ(list->findCodecByType("video/avc", true), 3);
    EXPECT_EQ(list->findCodecByType("VIDEO/AVC", true, 4), 4);
    EXPECT_EQ(list->findCodecByType("audio/amr-wb", false), 2);
    EXPECT_EQ(list->findCodecByName("OMX.google.h263.decoder"), 1);
    EXPECT_EQ(list->findCodecByName("OMX.none"), -ENOENT);
    EXPECT_STREQ(list->getCodecName(4), "OMX.google.h264.encoder");
    EXPECT_EQ(list->getCodecName(5), nullptr);
    EXPECT_TRUE(list->isEncoder(3));
    EXPECT_TRUE(list->codecHasQuirk(0, "requires-allocate-on-output-ports"));
    EXPECT_FALSE(list->codecHasQuirk(1, "requires-allocate-on-input-ports"));
    EXPECT_FALSE(list->codecHasQuirk(9, "x"));
    Vector<AString> types;
    ASSERT_EQ(list->getSupportedTypes(2, &types), OK);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[1].c_str(), "audio/amr-wb");
}

TEST_F(CodecList, MissingOrBrokenFileGivesNoList)
{
    EXPECT_EQ(MediaCodecList::getInstance(), nullptr);
    MediaCodecList::reset();
    write("<MediaCodecs><Decoders><MediaCodec type=\"video/avc\"/></Decoders></MediaCodecs>");
    EXPECT_EQ(MediaCodecList::getInstance(), nullptr);
    for (const char *text : {"<MediaCodecs><Decoders><MediaCodec name=\"x", "<!-- open",
                             "<MediaCodecs><Decoders><MediaCodec name=x/>", "<>"}) {
        MediaCodecList l(text);
        EXPECT_NE(l.initCheck(), OK) << text;
        EXPECT_EQ(l.countCodecs(), 0u);
    }
}

}  // namespace
