// omxCodecT over the in-process OMX service and its fake components:
// component choice, recorded parameters, life cycle, data flow, times,
// CVO and the faults fixed in the client.
#include "omx_test_util.h"

#include <platform/clock.h>
#include <platform/log_capture.h>
#include <ui/MemoryWindow.h>

#include <thread>
#include <unistd.h>

using namespace omxtest;
using android::status_t;
using platform::FakeOMX;

namespace {

// Checks omxCodecT from both ends: a test creates a codec on a FakeOMX, feeds it from a
// QueueSource, and compares what read() returns with the calls the fake recorded. Faults are set
// on the fake by component name before Create, so they are in force from the first call to that
// component. The helpers build formats, search captured log lines and reach the codec behind the
// returned MediaSource. Where freed nodes are counted after a codec has gone, drain() comes first,
// so that work still queued in the fake is not taken for a leak.
bool logHas(const std::vector<std::string> &lines, const std::string &text)
{
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// A width or height of 0 is left out of the format altogether, so the codec sees no such key
// instead of a zero size.
sp<MetaData> decoderFormat(const char *mime, int w, int h)
{
    sp<MetaData> m = new MetaData();
    m->setCString(android::kKeyMIMEType, mime);
    if (w)
        m->setInt32(android::kKeyWidth, w);
    if (h)
        m->setInt32(android::kKeyHeight, h);
    return m;
}

// Keeps the order of the candidates, since the tests compare order as well as content.
std::vector<std::string> names(const android::Vector<velotra::CodecNameAndQuirks> &v)
{
    std::vector<std::string> out;
    for (const auto &c : v)
        out.push_back(c.mName.c_str());
    return out;
}

// An unchecked downcast: s must come from omxCodecT::Create. The result is a borrowed pointer,
// good for as long as the caller's sp keeps the codec alive.
omxCodecT *asCodec(const sp<android::MediaSource> &s) { return static_cast<omxCodecT *>(s.get()); }

// The codec list is shared by the whole process. It is reset after each test so that one built
// from this test's root does not serve the next test.
class OmxCodec : public ::testing::Test {
protected:
    void SetUp() override { makeRoot(); }
    void TearDown() override { android::MediaCodecList::reset(); }
};

}  // namespace

TEST_F(OmxCodec, SoftwarePrefixRulesAndCandidateOrder)
{
    // The OMX.TOLQUIN.VIDEO. prefix counts as software, but not when HW. follows it, and the AUDIO
    // name does not count either. A name that does not begin with OMX., such as c2.vendor.avc, is
    // taken as software.
    const struct {
        const char *name;
        bool software;
    } kNames[] = {{"OMX.google.h264.decoder", true},       {"OMX.TOLQUIN.VIDEO.H263DECODER", true},
                  {"OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER", false}, {"OMX.QNF.h264.decoder", false},
                  {"c2.vendor.avc", true},                 {"OMX.TOLQUIN.AUDIO.x", false}};
    for (const auto &n : kNames)
        EXPECT_EQ(omxCodecT::isSoftwareComponent(n.name), n.software) << n.name;

    // One vector serves all the searches below. Each search must replace its contents: the
    // software-only result holds one name although the call before it left three.
    android::Vector<velotra::CodecNameAndQuirks> v;
    using V = std::vector<std::string>;
    const std::string kova = "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER", google = "OMX.google.h264.decoder",
                      qnf = "OMX.QNF.h264.decoder";
    // Without flags the candidates come in list order, hardware and software mixed.
    omxCodecT::findMatchingCodecs("video/avc", false, nullptr, 0, &v);
    EXPECT_EQ(names(v), (V{kova, google, qnf}));
    // Preferring software reorders and drops nothing: google moves to the front, while kova and
    // qnf keep their order behind it.
    omxCodecT::findMatchingCodecs("video/avc", false, nullptr, omxCodecT::kPreferSoftwareComponents, &v);
    EXPECT_EQ(names(v), (V{google, kova, qnf}));
    omxCodecT::findMatchingCodecs("video/avc", false, nullptr, omxCodecT::kSoftwareComponentsOnly, &v);
    EXPECT_EQ(names(v), (V{google}));
    omxCodecT::findMatchingCodecs("video/avc", false, nullptr, omxCodecT::kHardwareComponentsOnly, &v);
    EXPECT_EQ(names(v), (V{kova, qnf}));
    // A component name narrows the result to that component, and its quirks come with the entry.
    omxCodecT::findMatchingCodecs("video/avc", false, qnf.c_str(), 0, &v);
    EXPECT_EQ(names(v), (V{qnf}));
    EXPECT_EQ(v[0].mQuirks, uint32_t(omxCodecT::kOutputBuffersAreUnreadable));
    // The second argument chooses encoders; the same MIME type now gives a different set of names.
    omxCodecT::findMatchingCodecs("video/avc", true, nullptr, 0, &v);
    EXPECT_EQ(names(v), (V{"OMX.TOLQUIN.VIDEO.HW.KOVA6410ENCODER", "OMX.google.h264.encoder"}));
    EXPECT_EQ(v[0].mQuirks,
              uint32_t(omxCodecT::kAvoidMemcopyInputRecordingFrames | omxCodecT::kRequiresAllocateBufferOnOutputPorts));
}

TEST_F(OmxCodec, CreateSkipsAndFallsBack)
{
    struct Case {
        const char *mime;
        uint32_t key;
        int32_t value;
        uint32_t flags;
        // Names in the order their nodes were allocated, including a node given up after its
        // configuration failed. Two names therefore mean a fallback; a component ruled out
        // beforehand does not appear.
        std::vector<std::string> allocated;
    };
    const Case kCases[] = {
        // KOVA takes one warp point but cannot code MPEG-4 here; Pelorn takes none.
        {"video/mp4v-es", keys::kKeyGMCWarpPoints, 1, 0,
         {"OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER", "OMX.google.mpeg4.decoder"}},
        {"video/mp4v-es", keys::kKeyGMCWarpPoints, 2, 0, {"OMX.google.mpeg4.decoder"}},
        {"video/3gpp", keys::kKeyH263Advanced, 1, 0, {"OMX.TOLQUIN.VIDEO.H263DECODER"}},
        {"video/3gpp", keys::kKeyH263Advanced, 0, 0, {"OMX.TOLQUIN.VIDEO.HW.PELORNDECODER"}},
        // Unreadable output: only an OMX.QNF. component may serve a client that reads frames.
        {"video/3gpp", 0, 0, omxCodecT::kClientNeedsFrameAccess, {"OMX.TOLQUIN.VIDEO.H263DECODER"}},
    };
    // A new FakeOMX for each case keeps the list of allocated names from running on from the case
    // before.
    for (const auto &c : kCases) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<MetaData> meta = decoderFormat(c.mime, 176, 144);
        // Key 0 marks a case without an extra format entry.
        if (c.key)
            meta->setInt32(c.key, c.value);
        sp<QueueSource> src = new QueueSource();
        sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, src, nullptr, c.flags);
        ASSERT_NE(codec, nullptr) << c.mime;
        EXPECT_EQ(omx->allocatedNames(), c.allocated) << c.mime << " " << c.value;
        // The codec must go before the count, as it owns the node; drain() then lets the fake
        // finish what is queued. Counting earlier could find a node that is still being freed.
        codec.clear();
        omx->drain();
        EXPECT_EQ(omx->liveNodes(), 0u);
    }
    // No candidate at all, and every candidate refusing: empty results.
    sp<FakeOMX> omx = new FakeOMX();
    EXPECT_EQ(omxCodecT::Create(omx, decoderFormat("video/unknown", 176, 144), false, new QueueSource()), nullptr);
    platform::FakeFaults refuse;
    refuse.refuseAllocateNode = true;
    // Create returns null here just because each H.263 decoder it could choose refuses. A further
    // video/3gpp decoder in the codec list would have to be refused here too, or Create would fall
    // back to it.
    for (const char *n : {"OMX.TOLQUIN.VIDEO.HW.PELORNDECODER", "OMX.TOLQUIN.VIDEO.H263DECODER", "OMX.google.h263.decoder"})
        omx->setFaults(n, refuse);
    EXPECT_EQ(omxCodecT::Create(omx, decoderFormat("video/3gpp", 176, 144), false, new QueueSource()), nullptr);
    EXPECT_EQ(omx->liveNodes(), 0u);
}

TEST_F(OmxCodec, SecureSourceAllocatesSecureNameAndIgnoresRecords)
{
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    // The secure mark is read from the source's format; meta, which describes the stream, does not
    // carry it.
    src->format->setInt32(keys::kKeySecure, 1);
    sp<MetaData> meta = decoderFormat("video/avc", 176, 144);
    // A well-formed record: SPS length 2 and its bytes, then PPS length 1 and its byte. It would
    // otherwise give two entries, so the count of 0 below comes from the secure source and not
    // from a bad record.
    const uint8_t avcc[] = {2, 0, 0x67, 0x42, 1, 0, 0x68};
    meta->setData(keys::kKeyAVCC, 0, avcc, sizeof(avcc));
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, src);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(omx->allocatedNames().front(), "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER.secure");
    EXPECT_STREQ(asCodec(codec)->componentName(), "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER.secure");
    // Both bits of the mask have to be set; the comparison leaves other flags free to vary.
    EXPECT_EQ(asCodec(codec)->flags() & 0x102u, 0x102u);
    EXPECT_EQ(asCodec(codec)->codecSpecificDataCount(), 0u);
}

TEST_F(OmxCodec, HardwareQuirksInAndOutOfProcess)
{
    // Physically contiguous buffers are expected on both ports, for decoder and encoder, in and
    // out of process.
    const uint32_t contiguous = omxCodecT::kRequiresBufferPhysicalContinuousOnInputPorts |
                                omxCodecT::kRequiresBufferPhysicalContinuousOnOutputPorts;
    // The flag tells the fake whether to act as if it lived in the client's process. The expected
    // quirks differ by this alone.
    for (bool local : {true, false}) {
        sp<FakeOMX> omx = new FakeOMX(local);
        sp<android::MediaSource> dec =
            omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, new QueueSource());
        ASSERT_NE(dec, nullptr);
        // In process the decoder must also allocate its input buffers through the component; out
        // of process that quirk is absent.
        EXPECT_EQ(asCodec(dec)->quirks(),
                  contiguous | (local ? uint32_t(omxCodecT::kRequiresAllocateBufferOnInputPorts) : 0u));
        sp<QueueSource> cam = new QueueSource();
        sp<android::MediaSource> enc =
            omxCodecT::Create(omx, encoderFormat("video/avc", 176, 144, 15, 1), true, cam);
        ASSERT_NE(enc, nullptr);
        // These two quirks come from the codec list, as the candidate test shows for the same
        // encoder. They survive in process and are dropped out of process.
        const uint32_t kept = local ? uint32_t(omxCodecT::kAvoidMemcopyInputRecordingFrames |
                                               omxCodecT::kRequiresAllocateBufferOnOutputPorts)
                                    : 0u;
        EXPECT_EQ(asCodec(enc)->quirks(), contiguous | kept) << local;
    }
}

TEST_F(OmxCodec, DecoderParametersAsRecorded)
{
    struct Case {
        int w, h;
        const char *maxPixels;
        bool ok;
        OMX_U32 inputSize;  // port 0 nBufferSize after configuration
    };
    // The compressed input buffer is a quarter of a 4:2:0 frame: 640 x 480 x 3 / 2 / 4 = 115200.
    // Small pictures stay at 65536, where 176 x 144 would give 9504, and 4096 x 4096 is held to
    // 1572864, where the formula gives 6291456. A limit of "0" or one that is not a number leaves
    // the picture size unchecked.
    const Case kCases[] = {
        {640, 480, nullptr, true, 115200}, {176, 144, nullptr, true, 65536},
        {96, 96, nullptr, true, 65536},    {1920, 1088, nullptr, true, 783360}, {2048, 1152, nullptr, false, 0},
        {2048, 1152, "0", true, 884736},   {4096, 4096, "junk", true, 1572864},
    };
    for (const auto &c : kCases) {
        // The property is global to the process, so each case sets it explicitly, even when it
        // wants the usual limit.
        property_set("rw.media.player.max_pixel_num", c.maxPixels ? c.maxPixels : "2334720");
        sp<FakeOMX> omx = new FakeOMX();
        platform::log_capture_begin();
        sp<MetaData> meta = decoderFormat("video/avc", c.w, c.h);
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, meta, false, new QueueSource(), "OMX.google.h264.decoder");
        auto lines = platform::log_capture_end();
        ASSERT_EQ(codec != nullptr, c.ok) << c.w << "x" << c.h;
        // 2048 x 1152 = 2359296 pixels, just above the limit of 2334720. There is no codec to look
        // at in this case, hence the continue.
        if (!c.ok) {
            EXPECT_TRUE(logHas(lines, "Exceeded the maximum video resolution threshold(pixel num): 2334720 vs 2359296"));
            continue;
        }
        OMX_PARAM_PORTDEFINITIONTYPE def;
        ASSERT_TRUE(omx->lastSet(OMX_IndexParamPortDefinition, 0, &def));
        EXPECT_EQ(def.nBufferSize, c.inputSize) << c.w << "x" << c.h;
        EXPECT_EQ(def.format.video.eCompressionFormat, OMX_VIDEO_CodingAVC);
        std::string role;
        // Goes through all records and keeps the last role set, so an earlier role from the same
        // run would not hide the final one.
        for (const auto &r : omx->records())
            if (r.call == "setParameter" && r.index == OMX_IndexParamStandardComponentRole)
                role = reinterpret_cast<const char *>(
                    reinterpret_cast<const OMX_PARAM_COMPONENTROLETYPE *>(r.bytes.data())->cRole);
        EXPECT_EQ(role, "video_decoder.avc");
        // No crop reported: the whole frame.
        int32_t l, t, r, b;
        // The rectangle's right and bottom edges are inclusive: 640 x 480 gives 0, 0, 639, 479.
        ASSERT_TRUE(codec->getFormat()->findRect(keys::kKeyCropRect, &l, &t, &r, &b));
        EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({0, 0, c.w - 1, c.h - 1}));
    }
    // The last case leaves "junk" behind, which would switch the limit off for the tests that
    // follow.
    property_set("rw.media.player.max_pixel_num", "2334720");
}

TEST_F(OmxCodec, ColourNegotiationAndReportedCrop)
{
    sp<FakeOMX> omx = new FakeOMX();
    platform::FakeFaults f;
    // The component reports a width and height, the format inclusive edges: right is 2 + 170 - 1 =
    // 171, bottom 4 + 136 - 1 = 139.
    f.crop.nLeft = 2, f.crop.nTop = 4, f.crop.nWidth = 170, f.crop.nHeight = 136;
    omx->setFaults("OMX.google.h264.decoder", f);
    sp<MetaData> meta = decoderFormat("video/avc", 176, 144);
    meta->setInt32(keys::kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    // Naming the component leaves Create nothing to fall back to, so the refusal further down
    // shows as a null result.
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, new QueueSource(), "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    int32_t l, t, r, b;
    ASSERT_TRUE(codec->getFormat()->findRect(keys::kKeyCropRect, &l, &t, &r, &b));
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({2, 4, 171, 139}));
    platform::log_capture_begin();
    // The same meta is used again with a colour format the component does not offer. Create must
    // fail instead of going on with another format than the one asked for.
    meta->setInt32(keys::kKeyColorFormat, OMX_COLOR_FormatYUV420SemiPlanar);
    EXPECT_EQ(omxCodecT::Create(omx, meta, false, new QueueSource(), "OMX.google.h264.decoder"), nullptr);
    EXPECT_TRUE(logHas(platform::log_capture_end(), "[OMX.google.h264.decoder] Color format 21 is not supported"));
}

TEST_F(OmxCodec, EncoderParametersAsRecorded)
{
    struct Case {
        const char *mime;
        int32_t ifi, fps, profile;
        OMX_U32 pFrames, allowed;
    };
    const OMX_U32 IP = OMX_VIDEO_PictureTypeI | OMX_VIDEO_PictureTypeP;
    const Case kCases[] = {
        {"video/avc", 2, 15, -1, 29, IP},
        {"video/avc", 0, 15, -1, 0, OMX_VIDEO_PictureTypeI},
        {"video/avc", -1, 15, OMX_VIDEO_AVCProfileMain, 0xFFFFFFFF, IP},
        {"video/3gpp", 1, 10, -1, 9, IP},
        {"video/3gpp", 0, 10, -1, 0, OMX_VIDEO_PictureTypeI},
    };
    for (const auto &c : kCases) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<MetaData> meta = encoderFormat(c.mime, 176, 144, c.fps, c.ifi);
        // -1 means that no profile is asked for, and the key is then left out.
        if (c.profile >= 0)
            meta->setInt32(keys::kKeyVideoProfile, c.profile);
        platform::log_capture_begin();
        sp<android::MediaSource> enc = omxCodecT::Create(omx, meta, true, new QueueSource());
        auto lines = platform::log_capture_end();
        ASSERT_NE(enc, nullptr) << c.mime << " " << c.ifi;
        OMX_PARAM_PORTDEFINITIONTYPE in, out;
        ASSERT_TRUE(omx->lastSet(OMX_IndexParamPortDefinition, 0, &in));
        ASSERT_TRUE(omx->lastSet(OMX_IndexParamPortDefinition, 1, &out));
        EXPECT_EQ(in.nBufferSize, 176u * 144 * 3 / 2);
        // The frame rate is Q16 fixed point: 15 becomes 15 x 65536 = 983040.
        EXPECT_EQ(in.format.video.xFramerate, OMX_U32(c.fps) << 16);
        EXPECT_EQ(in.format.video.eColorFormat, OMX_COLOR_FormatYUV420Planar);
        EXPECT_EQ(out.format.video.nBitrate, 200000u);
        OMX_VIDEO_PARAM_BITRATETYPE br;
        ASSERT_TRUE(omx->lastSet(OMX_IndexParamVideoBitrate, 1, &br));
        EXPECT_EQ(br.eControlRate, OMX_Video_ControlRateVariable);
        if (!strcmp(c.mime, "video/avc")) {
            OMX_VIDEO_PARAM_AVCTYPE avc;
            ASSERT_TRUE(omx->lastSet(OMX_IndexParamVideoAvc, 1, &avc));
            EXPECT_EQ(avc.nPFrames, c.pFrames);
            EXPECT_EQ(avc.nAllowedPictureTypes, c.allowed);
            EXPECT_EQ(avc.eProfile, OMX_VIDEO_AVCProfileBaseline);
            EXPECT_EQ(avc.bEntropyCodingCABAC, OMX_FALSE);
            // Baseline is set in each case. The log line must appear in the case that asked for
            // Main, whose value is the 2 in the text, and in no other.
            EXPECT_EQ(logHas(lines, "Use baseline profile instead of 2 for AVC recording"), c.profile >= 0);
        } else {
            OMX_VIDEO_PARAM_H263TYPE h263;
            ASSERT_TRUE(omx->lastSet(OMX_IndexParamVideoH263, 1, &h263));
            EXPECT_EQ(h263.nPFrames, c.pFrames);
            EXPECT_EQ(h263.nAllowedPictureTypes, c.allowed);
            OMX_VIDEO_PARAM_ERRORCORRECTIONTYPE ec;
            ASSERT_TRUE(omx->lastSet(OMX_IndexParamVideoErrorCorrection, 1, &ec));
            EXPECT_EQ(ec.bEnableResync, OMX_TRUE);
            EXPECT_EQ(ec.nResynchMarkerSpacing, 256u);
        }
    }
}

TEST_F(OmxCodec, AudioBandModesAndChannelMaps)
{
    struct Case {
        const char *mime;
        int32_t bitRate;
        OMX_AUDIO_AMRBANDMODETYPE mode;
    };
    // The bit rate picks the band mode and the MIME type picks the table: 4750 is the lowest
    // narrow-band mode, NB0, and 12200 the highest, NB7. 23050 and 23850 are neighbours at the top
    // of the wide-band table, so a search that stops one step off shows up here.
    const Case kCases[] = {{"audio/3gpp", 12200, OMX_AUDIO_AMRBandModeNB7},
                           {"audio/3gpp", 4750, OMX_AUDIO_AMRBandModeNB0},
                           {"audio/3gpp", 7950, OMX_AUDIO_AMRBandModeNB5},
                           {"audio/amr-wb", 23850, OMX_AUDIO_AMRBandModeWB8},
                           {"audio/amr-wb", 23050, OMX_AUDIO_AMRBandModeWB7},
                           {"audio/amr-wb", 6600, OMX_AUDIO_AMRBandModeWB0}};
    for (const auto &c : kCases) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<QueueSource> mic = new QueueSource();
        // For AMR the sample rate and channel count are given in the source's format; the AAC
        // encoder below finds them in meta.
        mic->format->setInt32(android::kKeySampleRate, 8000);
        mic->format->setInt32(android::kKeyChannelCount, 1);
        sp<MetaData> meta = new MetaData();
        meta->setCString(android::kKeyMIMEType, c.mime);
        meta->setInt32(android::kKeyBitRate, c.bitRate);
        ASSERT_NE(omxCodecT::Create(omx, meta, true, mic), nullptr) << c.bitRate;
        OMX_AUDIO_PARAM_AMRTYPE amr;
        ASSERT_TRUE(omx->lastSet(OMX_IndexParamAudioAmr, 1, &amr));
        EXPECT_EQ(amr.eAMRBandMode, c.mode) << c.bitRate;
        EXPECT_EQ(amr.eAMRFrameFormat, OMX_AUDIO_AMRFrameFormatFSF);
    }
    OMX_AUDIO_CHANNELTYPE map[8];
    // Six channels are 5.1 in the order front left, front right, centre, low frequency, rear left,
    // rear right. Counts of 0 and 9 are refused; 9 would not fit the eight entries of map.
    ASSERT_EQ(omxCodecT::getOMXChannelMapping(6, map), 0);
    const OMX_AUDIO_CHANNELTYPE six[] = {OMX_AUDIO_ChannelLF,  OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF,
                                         OMX_AUDIO_ChannelLFE, OMX_AUDIO_ChannelLR, OMX_AUDIO_ChannelRR};
    EXPECT_TRUE(std::equal(six, six + 6, map));
    EXPECT_EQ(omxCodecT::getOMXChannelMapping(9, map), -EINVAL);
    EXPECT_EQ(omxCodecT::getOMXChannelMapping(0, map), -EINVAL);
    // An AAC encoder: six raw channels in, ADTS output refused.
    sp<FakeOMX> omx = new FakeOMX();
    sp<MetaData> aac = new MetaData();
    aac->setCString(android::kKeyMIMEType, "audio/mp4a-latm");
    aac->setInt32(android::kKeyBitRate, 128000);
    aac->setInt32(android::kKeyChannelCount, 6);
    aac->setInt32(android::kKeySampleRate, 48000);
    ASSERT_NE(omxCodecT::Create(omx, aac, true, new QueueSource()), nullptr);
    OMX_AUDIO_PARAM_PCMMODETYPE pcm;
    ASSERT_TRUE(omx->lastSet(OMX_IndexParamAudioPcm, 0, &pcm));
    // The PCM structure has room for more channels than six; the comparison stops after the six in
    // use.
    EXPECT_TRUE(std::equal(six, six + 6, pcm.eChannelMapping));
    // The same format with one more key, so the null result can be put down to ADTS.
    aac->setInt32(keys::kKeyIsADTS, 1);
    EXPECT_EQ(omxCodecT::Create(omx, aac, true, new QueueSource()), nullptr);
}

TEST_F(OmxCodec, OutputFormatDiffers)
{
    // cropBottom is an inclusive edge: 143 covers the whole of a 144-line picture, and 139 cuts
    // four lines from it.
    auto raw = [](int w, int h, int cropBottom) {
        sp<MetaData> m = new MetaData();
        m->setCString(android::kKeyMIMEType, "video/raw");
        m->setInt32(android::kKeyWidth, w);
        m->setInt32(android::kKeyHeight, h);
        m->setInt32(keys::kKeyColorFormat, 19);
        m->setRect(keys::kKeyCropRect, 0, 0, w - 1, cropBottom);
        return m;
    };
    auto avc = [](int w) {
        sp<MetaData> m = new MetaData();
        m->setCString(android::kKeyMIMEType, "video/avc");
        m->setInt32(android::kKeyWidth, w);
        return m;
    };
    EXPECT_FALSE(omxCodecT::outputFormatDiffers(raw(176, 144, 143), raw(176, 144, 143)));
    // The size is the same in both; the crop alone makes the formats differ, since a renderer has
    // to know about it.
    EXPECT_TRUE(omxCodecT::outputFormatDiffers(raw(176, 144, 143), raw(176, 144, 139)));
    EXPECT_TRUE(omxCodecT::outputFormatDiffers(raw(176, 144, 143), raw(352, 288, 287)));
    // For compressed output the width is not compared, so two AVC formats of different width count
    // as equal. In raw output the same change would count.
    EXPECT_FALSE(omxCodecT::outputFormatDiffers(avc(176), avc(352)));
    EXPECT_TRUE(omxCodecT::outputFormatDiffers(avc(176), raw(176, 144, 143)));
    // A null format differs from a real one on either side, and two nulls are equal.
    EXPECT_TRUE(omxCodecT::outputFormatDiffers(nullptr, avc(176)));
    EXPECT_FALSE(omxCodecT::outputFormatDiffers(nullptr, nullptr));
    EXPECT_TRUE(omxCodecT::outputFormatDiffers(avc(176), nullptr));
}

TEST_F(OmxCodec, AvccRecordLengthsAreSixteenBitsAndChecked)
{
    // Builds a record of two parts, each a little-endian 16-bit length and then that many bytes:
    // record(10, 4) is 2 + 10 + 2 + 4 = 18 bytes. cut drops bytes from the end while the lengths
    // stay as written, so the PPS claims more than is there.
    auto record = [](size_t sps, size_t pps, size_t cut = 0) {
        std::vector<uint8_t> r;
        r.push_back(uint8_t(sps)), r.push_back(uint8_t(sps >> 8));
        r.insert(r.end(), sps, 0x67);
        r.push_back(uint8_t(pps)), r.push_back(uint8_t(pps >> 8));
        r.insert(r.end(), pps, 0x68);
        r.resize(r.size() - cut);
        return r;
    };
    struct Case {
        std::vector<uint8_t> rec;
        bool ok;
    };
    // 300 bytes: the low length byte alone would read 44.
    const Case kCases[] = {{record(10, 4), true},   {record(300, 4), true}, {record(10, 4, 1), false},
                           {record(10, 0), false},  {record(0, 4), false},  {{5, 0, 1, 2}, false},
                           {{}, false},             {record(4, 260), true}};
    // What must be refused: a PPS one byte short, an empty PPS, an empty SPS, a length of 5 with
    // two bytes behind it, and an empty record. The 260-byte PPS does for the second length what
    // 300 does for the first: its low byte alone would read 4.
    for (const auto &c : kCases) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<MetaData> meta = decoderFormat("video/avc", 176, 144);
        meta->setData(keys::kKeyAVCC, 0, c.rec.data(), c.rec.size());
        // With the component named, a refused record gives null and no other decoder is tried.
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, meta, false, new QueueSource(), "OMX.google.h264.decoder");
        EXPECT_EQ(codec != nullptr, c.ok) << c.rec.size();
        if (codec != nullptr) {
            // One entry for the SPS and one for the PPS.
            EXPECT_EQ(asCodec(codec)->codecSpecificDataCount(), 2u);
        }
    }
}

TEST_F(OmxCodec, LifeCycleAndConfigurationRecordsFirst)
{
    auto units = encodeUnits("video/avc", 176, 144, 3);
    ASSERT_EQ(units.size(), 4u);  // configuration, then one unit a frame
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    // units[0], the encoder's own configuration, is left out on purpose: the decoder is to get its
    // parameter sets from the record below. 0x02 marks the key frame.
    src->units.push_back({units[1], 900000, 0x02});
    src->units.push_back({units[2], 903000});
    sp<MetaData> meta = decoderFormat("video/avc", 176, 144);
    // SPS of 10 bytes, then PPS of 4, each after its two length bytes. The contents are filler;
    // what counts is that they reach the component first and in this order.
    const uint8_t avcc[] = {10, 0, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 0, 0x68, 1, 2, 3};
    meta->setData(keys::kKeyAVCC, 0, avcc, sizeof(avcc));
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, src, "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(asCodec(codec)->state(), omxCodecT::LOADED);
    ASSERT_EQ(codec->start(), 0);
    EXPECT_EQ(asCodec(codec)->state(), omxCodecT::EXECUTING);
    MediaBuffer *b = nullptr;
    // The result is not checked. The read is there to make the codec feed its input.
    codec->read(&b);  // the made-up parameter sets decode to nothing
    if (b)
        b->release();
    EXPECT_EQ(codec->stop(), 0);
    EXPECT_EQ(asCodec(codec)->state(), omxCodecT::LOADED);
    std::vector<FakeOMX::EmptyRecord> empties;
    std::vector<std::pair<OMX_U32, OMX_U32>> commands;
    for (const auto &r : omx->records()) {
        if (r.call == "emptyBuffer") {
            FakeOMX::EmptyRecord e;
            // The record is a plain byte array, so it is copied into a structure instead of being
            // read in place, which would depend on alignment.
            std::memcpy(&e, r.bytes.data(), sizeof(e));
            empties.push_back(e);
        } else if (r.call == "sendCommand" && r.index == OMX_CommandStateSet) {
            // For a state command the record's port field holds the target state.
            commands.push_back({r.index, r.port});
        }
    }
    ASSERT_GE(empties.size(), 4u);
    // Each entry goes out with a 4-byte start code in front: 4 + 10 = 14 and 4 + 4 = 8.
    EXPECT_EQ(empties[0].length, 14u);
    EXPECT_EQ(empties[1].length, 8u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(empties[i].flags, OMX_U32(OMX_BUFFERFLAG_ENDOFFRAME | OMX_BUFFERFLAG_CODECCONFIG));
        EXPECT_EQ(empties[i].timestamp, 0);
    }
    // RTP ticks at 90 kHz to microseconds; the key frame is a sync frame.
    EXPECT_EQ(empties[2].timestamp, 10000000);
    EXPECT_EQ(empties[2].flags, OMX_U32(OMX_BUFFERFLAG_ENDOFFRAME | OMX_BUFFERFLAG_SYNCFRAME));
    // 903000 ticks x 1000000 / 90000 = 10033333.3, cut to whole microseconds.
    EXPECT_EQ(empties[3].timestamp, 10033333);
    // start() goes through Idle to Executing, and stop() back through Idle to Loaded. The records
    // were read before the second start() below, so they hold exactly one cycle.
    const std::vector<std::pair<OMX_U32, OMX_U32>> expect = {{OMX_CommandStateSet, OMX_StateIdle},
                                                             {OMX_CommandStateSet, OMX_StateExecuting},
                                                             {OMX_CommandStateSet, OMX_StateIdle},
                                                             {OMX_CommandStateSet, OMX_StateLoaded}};
    EXPECT_EQ(commands, expect);
    EXPECT_EQ(codec->start(), 0);  // LOADED again: starts afresh
    codec->stop();
}

TEST_F(OmxCodec, AudioDecoderTimesInWholeMicrosecondsPerTick)
{
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    // Three bytes, a length by which the loop below can tell this unit from the empty buffer that
    // ends the stream.
    src->units.push_back({{1, 2, 3}, 16000});
    sp<MetaData> meta = new MetaData();
    meta->setCString(android::kKeyMIMEType, "audio/amr-wb");
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, src);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    std::vector<Output> outs;
    EXPECT_EQ(readAll(codec, &outs), android::ERROR_END_OF_STREAM);
    codec->stop();
    bool seen = false;
    for (const auto &r : omx->records())
        if (r.call == "emptyBuffer") {
            FakeOMX::EmptyRecord e;
            std::memcpy(&e, r.bytes.data(), sizeof(e));
            if (e.length == 3) {
                seen = true;
                // A tick of the 16 kHz clock is 62.5 µs, but whole microseconds are used: 16000 x
                // 62 = 992000 and not 1000000.
                EXPECT_EQ(e.timestamp, 992000);
            }
        }
    // Without this the test would pass if the unit had never been sent.
    EXPECT_TRUE(seen);
}

TEST_F(OmxCodec, InitErrorFreesNodeWithoutFailedCheck)
{
    sp<FakeOMX> omx = new FakeOMX();
    platform::FakeFaults f;
    // The component reports an error on its way to Idle, in the middle of start().
    f.errorAtIdle = true;
    omx->setFaults("OMX.google.h264.decoder", f);
    platform::log_capture_begin();
    {
        // The codec lives in this inner block so that its destruction, too, falls inside the
        // captured log.
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, new QueueSource(),
                              "OMX.google.h264.decoder");
        ASSERT_NE(codec, nullptr);
        // start() must return the error and not wait for a state the component will not reach.
        EXPECT_EQ(codec->start(), android::UNKNOWN_ERROR);
        EXPECT_EQ(asCodec(codec)->state(), omxCodecT::ERROR);
    }
    auto lines = platform::log_capture_end();
    // The clean-up of a codec in ERROR must not trip an assertion, neither in start() nor in the
    // destructor.
    EXPECT_FALSE(logHas(lines, "CHECK"));
    EXPECT_TRUE(logHas(lines, "init failed"));
    omx->drain();
    EXPECT_EQ(omx->liveNodes(), 0u);
}

TEST_F(OmxCodec, ComponentKeepingBuffersAtIdleGivesError)
{
    auto units = encodeUnits("video/avc", 176, 144, 4);
    sp<FakeOMX> omx = new FakeOMX();
    platform::FakeFaults f;
    // The component keeps one buffer when it goes to Idle, so the client's count of returned
    // buffers cannot add up.
    f.holdAtIdle = 1;
    omx->setFaults("OMX.google.h264.decoder", f);
    sp<QueueSource> src = new QueueSource();
    // 3600 ticks at 90 kHz are 40 ms a unit.
    for (size_t i = 0; i < units.size(); i++)
        src->units.push_back({units[i], int64_t(i) * 3600});
    platform::log_capture_begin();
    {
        sp<android::MediaSource> codec = omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src,
                                                           "OMX.google.h264.decoder");
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->start(), 0);
        MediaBuffer *b = nullptr;
        ASSERT_EQ(codec->read(&b), 0);
        b->release();
        // stop() still returns 0. The failure shows in the state, and in the error that a later
        // read gives instead of a picture.
        EXPECT_EQ(codec->stop(), 0);
        EXPECT_EQ(asCodec(codec)->state(), omxCodecT::ERROR);
        EXPECT_EQ(codec->read(&b), android::UNKNOWN_ERROR);
    }
    auto lines = platform::log_capture_end();
    EXPECT_TRUE(logHas(lines, "Codec did not return all input buffers"));
    EXPECT_TRUE(logHas(lines, "codec/omxCodecT:"));
    // Even a codec that ended in ERROR has to free its node.
    omx->drain();
    EXPECT_EQ(omx->liveNodes(), 0u);
}

TEST_F(OmxCodec, EncoderOutputTimesFlagsAndPauseRestart)
{
    for (const char *mime : {"video/avc", "video/3gpp"}) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<QueueSource> cam = new QueueSource();
        cam->encoderTimes = true;
        auto frames = makeFrames(176, 144, 4);
        // The camera's times are in microseconds, one second apart; the outputs carry 90 kHz
        // ticks, hence the steps of 90000 below.
        for (size_t i = 0; i < frames.size(); i++)
            cam->units.push_back({frames[i], int64_t(i) * 1000000});
        sp<android::MediaSource> enc = omxCodecT::Create(omx, encoderFormat(mime, 176, 144, 15, 1), true, cam);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(enc->start(), 0);
        std::vector<Output> outs;
        EXPECT_EQ(readAll(enc, &outs), android::ERROR_END_OF_STREAM);
        const bool avc = !strcmp(mime, "video/avc");
        size_t i = 0;
        // The AVC encoder gives its configuration as an output of its own, ahead of the pictures.
        // H.263 has none, so its pictures begin at index 0.
        if (avc) {
            ASSERT_FALSE(outs.empty());
            EXPECT_EQ(outs[0].info.flag & 0x10u, 0x10u);
            EXPECT_EQ(outs[0].decodingTime, 0);
            i = 1;
        }
        std::vector<int64_t> times;
        for (; i < outs.size(); i++)
            if (!outs[i].data.empty())
                times.push_back(outs[i].info.timestamp);
        EXPECT_EQ(times, (std::vector<int64_t>{0, 90000, 180000, 270000})) << mime;
        // The first picture, after the configuration if there is one, must be marked as a key
        // frame.
        EXPECT_EQ(outs[avc ? 1 : 0].info.flag & 0x02u, 0x02u);
        // Pause, then start again: both ports flushed, the camera resumed,
        // the component stays in Executing.
        ASSERT_EQ(enc->pause(), 0);
        // After a pause, start() resumes the running component and does not go through Idle again.
        ASSERT_EQ(enc->start(), 0);
        EXPECT_EQ(cam->resumes.load(), 1);
        int flushes = 0;
        for (const auto &r : omx->records())
            flushes += r.call == "sendCommand" && r.index == OMX_CommandFlush;
        EXPECT_EQ(flushes, 2);
        EXPECT_EQ(asCodec(enc)->state(), omxCodecT::EXECUTING);
        enc->stop();
    }
}

TEST_F(OmxCodec, WindowBuffersCountsRenderedAndCancelled)
{
    auto units = encodeUnits("video/avc", 176, 144, 5);
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    for (size_t i = 0; i < units.size(); i++)
        src->units.push_back({units[i], int64_t(i) * 3600});
    // The argument is the number of buffers the window keeps back for itself, which the codec has
    // to add to the component's minimum.
    sp<android::MemoryWindow> win = new android::MemoryWindow(2);
    win->connect(android::NATIVE_WINDOW_API_MEDIA);
    sp<android::MediaSource> codec =
        omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src, nullptr, 0, win);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    // 4 minimum + 2 undequeued: 6 registered, the last 2 cancelled.
    EXPECT_EQ(asCodec(codec)->portBufferCount(1), 6u);
    int registered = 0;
    for (const auto &r : omx->records())
        registered += r.call == "useGraphicBuffer";
    EXPECT_EQ(registered, 6);
    // The component can use four of the six; the two cancelled ones are back with the window.
    EXPECT_EQ(win->dequeuedCount(), 4);
    int n = 0, queued = 0;
    for (;;) {
        MediaBuffer *b = nullptr;
        if (codec->read(&b) != 0)
            break;
        ASSERT_NE(b->graphicBuffer(), nullptr);
        // n grows just for outputs with data, because && stops before n++ for an empty one. Of the
        // five pictures the first, third and fifth are shown, so queued ends at 3.
        if (static_cast<MediaBufferWrapper *>(b)->info().length && (n++ % 2 == 0)) {
            sp<android::ANativeWindowBuffer> nb =
                static_cast<android::ANativeWindowBuffer *>(b->graphicBuffer()->nativeBuffer().get());
            ASSERT_EQ(win->queueBuffer(nb), 0);
            // Has to be set before release(): the mark tells the codec that the window already has
            // this buffer. Without it the codec would cancel a buffer that was queued.
            b->meta_data()->setInt32(keys::kKeyRendered, 1);
            queued++;
        }
        b->release();  // unrendered ones are cancelled by the codec
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(int(win->frames().size()), queued);
    codec->stop();
    // After stop() the window has all its buffers back, whether they were shown, cancelled or
    // still with the component.
    EXPECT_EQ(win->dequeuedCount(), 0);
}

TEST_F(OmxCodec, SizeChangeGivesFormatChangedOnceAndNewFormat)
{
    // The stream is 352 x 288 while the format given to Create says 176 x 144, so the size changes
    // with the first picture.
    auto units = encodeUnits("video/avc", 352, 288, 3);
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    for (size_t i = 0; i < units.size(); i++)
        src->units.push_back({units[i], int64_t(i) * 3600});
    sp<android::MediaSource> codec = omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src,
                                                       "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    std::vector<Output> outs;
    int changes = 0;
    EXPECT_EQ(readAll(codec, &outs, &changes), android::ERROR_END_OF_STREAM);
    // One change of size is reported once, however many pictures of the new size follow.
    EXPECT_EQ(changes, 1);
    int32_t w = 0, h = 0;
    codec->getFormat()->findInt32(android::kKeyWidth, &w);
    codec->getFormat()->findInt32(android::kKeyHeight, &h);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    size_t pictures = 0;
    for (const auto &o : outs)
        if (!o.data.empty()) {
            // 352 x 288 x 3 / 2 = 152064 bytes: the pictures have the new size in full, not the
            // one first configured.
            EXPECT_EQ(o.data.size(), 352u * 288 * 3 / 2);
            pictures++;
        }
    EXPECT_EQ(pictures, 3u);
    codec->stop();
}

TEST_F(OmxCodec, CvoCarriedToOutputAndStaleEntriesDropped)
{
    auto units = encodeUnits("video/avc", 176, 144, 4);
    // The configuration and four pictures; the indexes below rely on it.
    ASSERT_EQ(units.size(), 5u);
    sp<FakeOMX> omx = new FakeOMX();
    sp<QueueSource> src = new QueueSource();
    src->units.push_back({units[0], 0});
    // A unit that gives no picture, with CVO: its entry can never match.
    src->units.push_back({{0, 0, 0, 1, 0x09, 0x10}, 1800, 0x20, 270, false});
    // Flag 0x20 says that the orientation fields count; here it is joined with the key frame flag.
    // The fields after it are the angle and whether the picture is flipped.
    src->units.push_back({units[1], 3600, 0x20 | 0x02, 90, true});
    src->units.push_back({units[2], 7200});
    src->units.push_back({units[3], 10800, 0x20, 180, false});
    src->units.push_back({units[4], 14400});
    sp<android::MediaSource> codec = omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src,
                                                       "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    std::vector<Output> outs;
    EXPECT_EQ(readAll(codec, &outs), android::ERROR_END_OF_STREAM);
    std::vector<std::tuple<int64_t, uint32_t, int32_t, bool>> got;
    for (const auto &o : outs)
        if (!o.data.empty())
            got.emplace_back(o.info.timestamp, o.info.flag & 0x20, o.info.videoOrientation, o.info.isVideoFlipped);
    // Times in microseconds: 3600 ticks are 40000. The second and fourth pictures came without
    // orientation and must not inherit that of the picture before.
    const std::vector<std::tuple<int64_t, uint32_t, int32_t, bool>> want = {
        {40000, 0x20, 90, true}, {80000, 0, 0, false}, {120000, 0x20, 180, false}, {160000, 0, 0, false}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(asCodec(codec)->cvoInfoCount(), 0u);  // the 20000 µs entry went with the next output
    codec->stop();
}

TEST_F(OmxCodec, WindowTransformFromSourceRotation)
{
    auto units = encodeUnits("video/avc", 176, 144, 2);
    // Angle and expected window transform: 4, 3 and 7 are the platform's codes for turns of 90,
    // 180 and 270 degrees. 45 has no code, so the transform stays 0.
    for (const auto &c : std::vector<std::pair<int32_t, int>>{{90, 4}, {180, 3}, {270, 7}, {45, 0}}) {
        sp<FakeOMX> omx = new FakeOMX();
        sp<QueueSource> src = new QueueSource();
        src->format->setInt32(keys::kKeyRotation, c.first);
        for (size_t i = 0; i < units.size(); i++)
            src->units.push_back({units[i], int64_t(i) * 3600});
        sp<android::MemoryWindow> win = new android::MemoryWindow(1);
        win->connect(android::NATIVE_WINDOW_API_MEDIA);
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src, nullptr, 0, win);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->start(), 0);
        int32_t rot = 0;
        EXPECT_TRUE(codec->getFormat()->findInt32(keys::kKeyRotation, &rot));
        // The format passes the source's angle on as it is, even 45, for which the window gets no
        // turn.
        EXPECT_EQ(rot, c.first);
        MediaBuffer *b = nullptr;
        ASSERT_EQ(codec->read(&b), 0);
        sp<android::ANativeWindowBuffer> nb =
            static_cast<android::ANativeWindowBuffer *>(b->graphicBuffer()->nativeBuffer().get());
        ASSERT_EQ(win->queueBuffer(nb), 0);
        // Marks the buffer as shown, so that the release below does not cancel it.
        b->meta_data()->setInt32(keys::kKeyRendered, 1);
        b->release();
        ASSERT_EQ(win->frames().size(), 1u);
        EXPECT_EQ(win->frames()[0].transform, c.second) << c.first;
        codec->stop();
    }
}

TEST_F(OmxCodec, MetadataInputRefusedFailsStart)
{
    sp<FakeOMX> omx = new FakeOMX();
    platform::FakeFaults f;
    f.refuseMetaData = true;
    omx->setFaults("OMX.google.h263.encoder", f);
    sp<android::MediaSource> enc =
        omxCodecT::Create(omx, encoderFormat("video/3gpp", 176, 144, 15, 1), true, new QueueSource(),
                          "OMX.google.h263.encoder", omxCodecT::kStoreMetaDataInInputBuffers);
    // Create still succeeds: the component is not asked to take metadata until start(), and the
    // refusal comes out there.
    ASSERT_NE(enc, nullptr);
    platform::log_capture_begin();
    EXPECT_EQ(enc->start(), android::INVALID_OPERATION);
    EXPECT_TRUE(logHas(platform::log_capture_end(), "Storing meta data in video buffers is not supported"));
}

namespace {

// QCIF pictures, then CIF ones: the output changes size in the middle.
std::vector<std::vector<uint8_t>> twoSizeUnits(int qcif = 3)
{
    // Each encodeUnits() call puts a configuration unit first, so the joined stream has a second
    // one just where the size changes: with 3 and 3 pictures, 4 + 4 = 8 units.
    auto units = encodeUnits("video/avc", 176, 144, qcif);
    auto cif = encodeUnits("video/avc", 352, 288, 3);
    units.insert(units.end(), cif.begin(), cif.end());
    return units;
}

}  // namespace

// The output size changes while the reader still holds pictures of the
// old size (window buffers: the component does not wait for them): the
// client finishes the old pictures first, then reconfigures; nothing is
// lost and no invariant fails.
TEST_F(OmxCodec, SizeChangeWaitsForThePicturesTheReaderHolds)
{
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window buffers" : "shared memory");
        auto units = twoSizeUnits();
        sp<FakeOMX> omx = new FakeOMX();
        sp<QueueSource> src = new QueueSource();
        for (size_t i = 0; i < units.size(); i++)
            src->units.push_back({units[i], int64_t(i) * 3600});
        // Without a window the codec uses shared memory buffers. Both kinds are run, because they
        // come back to the component in different ways.
        sp<android::MemoryWindow> win = window ? new android::MemoryWindow(2) : nullptr;
        if (win != nullptr)
            win->connect(android::NATIVE_WINDOW_API_MEDIA);
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src, nullptr, 0, win);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->start(), 0);
        // Hold every picture of the old size until the first of the new
        // size would be read.
        std::vector<MediaBuffer *> held;
        std::vector<size_t> sizes;
        int changes = 0;
        for (;;) {
            MediaBuffer *b = nullptr;
            const android::status_t err = codec->read(&b);
            // A format change brings no buffer, so there is nothing to release and the next read
            // carries on.
            if (err == android::INFO_FORMAT_CHANGED) {
                ++changes;
                continue;
            }
            // The error is tested first, so b is not touched when the read failed. An output of
            // length 0 is the end of the stream, but it can still be a buffer that has to be
            // released.
            if (err != 0 || static_cast<MediaBufferWrapper *>(b)->info().length == 0) {
                if (b != nullptr)
                    b->release();
                break;
            }
            int32_t w = 0;
            // The format is asked for after each picture: its width shows that the new format does
            // not apply while old pictures are still coming.
            codec->getFormat()->findInt32(android::kKeyWidth, &w);
            sizes.push_back(size_t(w));
            // Two old pictures stay unreleased while the reader asks for more. The next picture to
            // arrive lets them go together with itself.
            if (w == 176 && held.size() < 2) {
                held.push_back(b);
                continue;
            }
            for (MediaBuffer *h : held)
                h->release();
            held.clear();
            b->release();
        }
        // Gives back what is still held if the loop ended early, before stop() needs the buffers.
        for (MediaBuffer *h : held)
            h->release();
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(sizes, (std::vector<size_t>{176, 176, 176, 352, 352, 352}));
        EXPECT_EQ(asCodec(codec)->state(), omxCodecT::EXECUTING);
        codec->stop();
    }
}

// The component decodes on through a size change: all input, the end of
// stream too, may be back before the output port is enabled again. The
// pictures of the new size must still come (the client took all buffers
// being back for the end).
TEST_F(OmxCodec, SizeChangeAfterAllInputIsBack)
{
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window buffers" : "shared memory");
        // More pictures of the old size than output buffers: the output
        // stalls before the new size, and the component takes all input.
        auto units = twoSizeUnits(12);
        sp<FakeOMX> omx = new FakeOMX();
        sp<QueueSource> src = new QueueSource();
        for (size_t i = 0; i < units.size(); i++)
            src->units.push_back({units[i], int64_t(i) * 3600});
        sp<android::MemoryWindow> win = window ? new android::MemoryWindow(2) : nullptr;
        if (win != nullptr)
            win->connect(android::NATIVE_WINDOW_API_MEDIA);
        sp<android::MediaSource> codec =
            omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, src, nullptr, 0, win);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->start(), 0);
        MediaBuffer *first = nullptr;
        android::status_t err;
        // The first picture may come after a format change; such results are passed over.
        while ((err = codec->read(&first)) == android::INFO_FORMAT_CHANGED) {
        }
        ASSERT_EQ(err, 0);
        // first is counted here, as it was read outside the loop below.
        std::vector<size_t> sizes{176};
        // Read nothing more until the component has given back every input
        // buffer, the last with the end of stream.
        auto eosSent = [&] {
            for (const auto &r : omx->records())
                if (r.call == "emptyBuffer") {
                    FakeOMX::EmptyRecord e;
                    std::memcpy(&e, r.bytes.data(), sizeof(e));
                    if (e.flags & OMX_BUFFERFLAG_EOS)
                        return true;
                }
            return false;
        };
        // Polls for at least a minute if need be, because the component works on its own thread.
        // Both conditions count: the end of stream has been sent, and no input buffer is still
        // out.
        for (int i = 0; i < 60000 && !(eosSent() && asCodec(codec)->portBuffersWithComponent(0) == 0); i++)
            usleep(1000);
        // The loop also ends when time runs out; these two checks tell that apart from success.
        ASSERT_TRUE(eosSent());
        ASSERT_EQ(asCodec(codec)->portBuffersWithComponent(0), 0u);
        // Output can move on from here: with the input all back, the remaining pictures depend on
        // buffers the reader returns.
        first->release();
        int timeouts = 0;
        for (;;) {
            MediaBuffer *b = nullptr;
            err = codec->read(&b);
            // A time-out is tried again up to 19 times and the 20th ends the loop, so a stalled
            // codec fails the test instead of hanging it. A format change does not use up a try.
            if (err == android::INFO_FORMAT_CHANGED || (err == -ETIMEDOUT && ++timeouts < 20))
                continue;
            if (err != 0 || static_cast<MediaBufferWrapper *>(b)->info().length == 0) {
                if (b != nullptr)
                    b->release();
                break;
            }
            int32_t w = 0;
            codec->getFormat()->findInt32(android::kKeyWidth, &w);
            sizes.push_back(size_t(w));
            b->release();
        }
        // Twelve old pictures and three new ones: none lost at the change and none given twice.
        std::vector<size_t> want(12, 176);
        want.insert(want.end(), 3, 352);
        EXPECT_EQ(sizes, want);
        codec->stop();
    }
}

namespace {

// OMX structures carry their own size and version, which a component may check before it fills
// them in. The port index is left at 0 for the caller to set.
void portDef(OMX_PARAM_PORTDEFINITIONTYPE *def)
{
    std::memset(def, 0, sizeof(*def));
    def->nSize = sizeof(*def);
    def->nVersion.s.nVersionMajor = 1;
}

// What dumpPortStatus printed for the port.
std::string dumpOf(const sp<android::MediaSource> &codec, OMX_U32 port)
{
    // Output buffered earlier is flushed first, or it would end up in the captured text; the
    // second flush brings out the whole dump before the capture ends.
    fflush(stdout);
    testing::internal::CaptureStdout();
    asCodec(codec)->dumpPortStatus(port);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(OmxCodec, DumpPortStatusPrintsVideoPcmAndAmrPorts)
{
    // An H.264 decoder: compressed input, planar output.
    sp<FakeOMX> omx = new FakeOMX();
    sp<android::MediaSource> dec =
        omxCodecT::Create(omx, decoderFormat("video/avc", 176, 144), false, new QueueSource(), "OMX.google.h264.decoder");
    ASSERT_NE(dec, nullptr);
    // The whole text is compared, so the order of the fields, the blank line and the indents
    // count. A compressed port has no colour format, and on the raw port below the coding is the
    // unused one.
    EXPECT_EQ(dumpOf(dec, 0), "Input Port = {\n"
                              "  nBufferCountActual = 4\n"
                              "  nBufferCountMin = 4\n"
                              "  nBufferSize = 65536\n"
                              "\n"
                              "  // Video\n"
                              "  nFrameWidth = 176\n"
                              "  nFrameHeight = 144\n"
                              "  nStride = 176\n"
                              "  eCompressionFormat = OMX_VIDEO_CodingAVC\n"
                              "  eColorFormat = OMX_COLOR_FormatUnused\n"
                              "}\n");
    // 38016 = 176 x 144 x 3 / 2, one planar 4:2:0 picture.
    EXPECT_EQ(dumpOf(dec, 1), "Output Port = {\n"
                              "  nBufferCountActual = 4\n"
                              "  nBufferCountMin = 4\n"
                              "  nBufferSize = 38016\n"
                              "\n"
                              "  // Video\n"
                              "  nFrameWidth = 176\n"
                              "  nFrameHeight = 144\n"
                              "  nStride = 176\n"
                              "  eCompressionFormat = OMX_VIDEO_CodingUnused\n"
                              "  eColorFormat = OMX_COLOR_FormatYUV420Planar\n"
                              "}\n");

    // An AMR-NB encoder at 12200 bit/s: PCM in, AMR out.
    sp<QueueSource> mic = new QueueSource();
    mic->format->setInt32(android::kKeySampleRate, 8000);
    mic->format->setInt32(android::kKeyChannelCount, 1);
    sp<MetaData> meta = new MetaData();
    meta->setCString(android::kKeyMIMEType, "audio/3gpp");
    meta->setInt32(android::kKeyBitRate, 12200);
    sp<android::MediaSource> enc = omxCodecT::Create(omx, meta, true, mic);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(dumpOf(enc, 0), "Input Port = {\n"
                              "  nBufferCountActual = 4\n"
                              "  nBufferCountMin = 4\n"
                              "  nBufferSize = 8192\n"
                              "\n"
                              "  // Audio\n"
                              "  eEncoding = OMX_AUDIO_CodingPCM\n"
                              "  nSamplingRate = 8000\n"
                              "  nChannels = 1\n"
                              "  bInterleaved = 1\n"
                              "  nBitPerSample = 16\n"
                              "  eNumData = signed\n"
                              "  ePCMMode = OMX_AUDIO_PCMModeLinear\n"
                              "}\n");
    // The AMR port has a band mode and frame format where the PCM port has sample details; NB7
    // comes from the 12200 bit/s above.
    EXPECT_EQ(dumpOf(enc, 1), "Output Port = {\n"
                              "  nBufferCountActual = 4\n"
                              "  nBufferCountMin = 4\n"
                              "  nBufferSize = 8192\n"
                              "\n"
                              "  // Audio\n"
                              "  eEncoding = OMX_AUDIO_CodingAMR\n"
                              "  nChannels = 1\n"
                              "  eAMRBandMode = OMX_AUDIO_AMRBandModeNB7\n"
                              "  eAMRFrameFormat = OMX_AUDIO_AMRFrameFormatFSF\n"
                              "}\n");
}

TEST_F(OmxCodec, DumpPortStatusNamesOutsideTheTablesUnknown)
{
    sp<FakeOMX> omx = new FakeOMX();
    // An encoder's raw input port with colour formats from the gaps, the
    // extension range and the vendor codes.
    sp<android::MediaSource> enc = omxCodecT::Create(omx, encoderFormat("video/avc", 176, 144, 15, 1), true,
                                                     new QueueSource());
    ASSERT_NE(enc, nullptr);
    const struct {
        uint32_t colour;
        const char *name;
    } kColours[] = {{43, "OMX_COLOR_Format24BitABGR6666"},
                    {44, "UNKNOWN"},
                    {45, "OMX_COLOR_FormatYVU420Planar"},
                    {47, "OMX_COLOR_FormatYVU420SemiPlanar"},
                    {62, "OMX_COLOR_Format24BitRGBA6666"},
                    {63, "UNKNOWN"},
                    {0x7F000100, "OMX_KX_COLOR_FormatYUV420PackedSemiPlanar"},
                    {0x7FA30C00, "OMX_OSTA_COLOR_FormatYVU420SemiPlanar"},
                    {0x7F000789, "UNKNOWN"}};
    // The id belongs to enc, so enc has to stay alive for as long as the calls below use the node.
    const android::IOMX::node_id node = asCodec(enc)->node();
    for (const auto &c : kColours) {
        OMX_PARAM_PORTDEFINITIONTYPE def;
        portDef(&def);
        def.nPortIndex = 0;
        // Reads the port's definition, changes one field and writes it back, so that the rest
        // stays as the encoder set it up.
        ASSERT_EQ(omx->getParameter(node, OMX_IndexParamPortDefinition, &def, sizeof(def)), 0);
        def.format.video.eColorFormat = OMX_COLOR_FORMATTYPE(c.colour);
        ASSERT_EQ(omx->setParameter(node, OMX_IndexParamPortDefinition, &def, sizeof(def)), 0);
        const std::string text = dumpOf(enc, 0);
        // The line breaks on both sides make this a match of the whole line; a longer name that
        // merely begins the same way would not pass.
        EXPECT_NE(text.find(std::string("\n  eColorFormat = ") + c.name + "\n"), std::string::npos) << text;
    }

    // An audio encoding outside the table: no PCM or AMR record follows.
    sp<QueueSource> mic = new QueueSource();
    mic->format->setInt32(android::kKeySampleRate, 8000);
    mic->format->setInt32(android::kKeyChannelCount, 1);
    sp<MetaData> meta = new MetaData();
    meta->setCString(android::kKeyMIMEType, "audio/3gpp");
    meta->setInt32(android::kKeyBitRate, 4750);
    sp<android::MediaSource> amr = omxCodecT::Create(omx, meta, true, mic);
    ASSERT_NE(amr, nullptr);
    OMX_PARAM_PORTDEFINITIONTYPE def;
    portDef(&def);
    def.nPortIndex = 1;
    ASSERT_EQ(omx->getParameter(asCodec(amr)->node(), OMX_IndexParamPortDefinition, &def, sizeof(def)), 0);
    // The dump must print UNKNOWN and stop there: which details follow depends on the encoding,
    // and this one has none.
    def.format.audio.eEncoding = OMX_AUDIO_CODINGTYPE(40);
    ASSERT_EQ(omx->setParameter(asCodec(amr)->node(), OMX_IndexParamPortDefinition, &def, sizeof(def)), 0);
    EXPECT_EQ(dumpOf(amr, 1), "Output Port = {\n"
                              "  nBufferCountActual = 4\n"
                              "  nBufferCountMin = 4\n"
                              "  nBufferSize = 8192\n"
                              "\n"
                              "  // Audio\n"
                              "  eEncoding = UNKNOWN\n"
                              "}\n");
    // A port the component does not have: nothing printed, no crash.
    EXPECT_EQ(dumpOf(amr, 2), "");
}
