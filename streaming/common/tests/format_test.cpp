/*
 * Checks the conversions between codec names, type numbers, MIME types, encoder numbers and bit
 * rates, then the defaults, setConfig results and log output of the per-codec parameter objects.
 * Tables of inputs and expected results drive the larger tests, and the values streamed into an
 * expectation name the row that failed. A failed conversion reports through error log lines, so
 * those tests wrap each table row in its own Capture and count what it collected. The setConfig
 * tables work differently: their rows act on one object in order, so an expected value can rest on
 * the rows above it.
 */
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaFormat.h>

#include <gtest/gtest.h>

#include <string>

using namespace velotra;

namespace {

// Collects log output for the lifetime of one object while keeping it off stderr. The constructor
// starts the capture, errorsUnder() ends it, and the destructor only restores the stderr priority,
// so call errorsUnder() once, after the calls under test.
struct Capture {
    Capture()
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::log_capture_begin();
    }
    ~Capture() { platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE); }
    std::vector<std::string> errorsUnder(const char *tag)
    {
        std::vector<std::string> out;
        // Captured lines look like "E/mediaformat: text". Matching the whole prefix drops other
        // priorities and tags, and cutting it off leaves the bare message.
        const std::string prefix = std::string("E/") + tag + ": ";
        for (auto &l : platform::log_capture_end())
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }
};

bool endsWith(const std::string &s, const std::string &suffix)
{
    // The size test must come first: with a shorter s the unsigned subtraction would wrap round,
    // and compare() would throw for a position past the end.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(MediaFormat, CodecNamesBothWays)
{
    // Names must match exactly, case and trailing space included, so "amr" and "AMR " give 0, the
    // same result as an empty or null name.
    const struct {
        const char *name;
        int type;
    } names[] = {{"AMR", 1}, {"AMR-WB", 2}, {"telephone-event", 3}, {"H264", 4},
                 {"H263-2000", 5}, {"H263-1998", 6}, {"amr", 0}, {"h264", 0}, {"", 0},
                 {"AMR ", 0}, {nullptr, 0}};
    for (auto &n : names)
        EXPECT_EQ(transfromCodecName(n.name), n.type) << (n.name ? n.name : "(null)");

    // Indexed by type number. The two directions are not symmetric: "telephone-event" converts to
    // 3, but 3 converts back to an empty name, just like the unknown types 0 and 7.
    const char *back[] = {"", "AMR", "AMR-WB", "", "H264", "H263-2000", "H263-1998", ""};
    for (int t = 0; t <= 7; t++) {
        // A fresh capture for each type keeps the line count below from mixing the errors of
        // several conversions.
        Capture c;
        EXPECT_STREQ(transtoCodecName(MediaFormatType(t)), back[t]) << t;
        auto errors = c.errorsUnder("mediaformat");
        if (back[t][0]) {
            EXPECT_TRUE(errors.empty());
        } else {
            // A failed conversion writes two lines, first the failure and then the fallback used.
            // ASSERT stops here on a wrong count, because the next lines index both entries.
            ASSERT_EQ(errors.size(), 2u) << t;
            EXPECT_TRUE(endsWith(errors[0], " type:" + std::to_string(t) + "  failed to transform"));
            EXPECT_TRUE(endsWith(errors[1], " type:" + std::to_string(t) + "  use empty type"));
        }
    }
}

TEST(MediaFormat, MimeAndEncoderTables)
{
    // An empty mime or a 0 encoder marks a conversion that has no answer for that type. An audio
    // type therefore still fails the video lookup, and a video type the audio one.
    const struct {
        int type;
        const char *mime;
        int audio, video;
    } rows[] = {{0, "", 0, 0},           {1, "audio/3gpp", 1, 0}, {2, "audio/amr-wb", 2, 0},
                {3, "", 0, 0},           {4, "video/avc", 0, 2},  {5, "video/3gpp", 0, 1},
                {6, "video/3gpp", 0, 1}, {9, "", 0, 0}};
    for (auto &r : rows) {
        Capture c;
        const MediaFormatType t = MediaFormatType(r.type);
        EXPECT_STREQ(transformToMimeType(t), r.mime) << r.type;
        EXPECT_EQ(transformToAudioEncoder(t), r.audio) << r.type;
        EXPECT_EQ(transformToVideoEncoder(t), r.video) << r.type;
        auto errors = c.errorsUnder("mediaformat");
        // Each failed lookup adds two error lines. Type 1 has a MIME type and an audio encoder but
        // no video encoder, so 0 + 0 + 2 = 2; type 3 fails all three, giving 6.
        const size_t expected = (r.mime[0] ? 0 : 2) + (r.audio ? 0 : 2) + (r.video ? 0 : 2);
        EXPECT_EQ(errors.size(), expected) << r.type;
        if (!r.mime[0]) {
            // The MIME lookup runs first in the loop body, so its fallback message is the second
            // line captured, at index 1.
            EXPECT_TRUE(endsWith(errors.at(1), "  use empty mime"));
        }
    }
}

TEST(MediaFormat, AMRBitRates)
{
    // The position in each array is the mode number. Narrowband has rates for modes 0 to 7 and
    // wideband for 0 to 8; a mode beyond that gives 0, so mode 8 is 0 in one table and 23850 in
    // the other.
    const int32_t narrow[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, 0, 0};
    const int32_t wide[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850, 0};
    for (uint8_t m = 0; m < 10; m++) {
        EXPECT_EQ(transformtoAMRBitRate(false, m), narrow[m]) << int(m);
        EXPECT_EQ(transformtoAMRBitRate(true, m), wide[m]) << int(m);
    }
    EXPECT_EQ(transformtoAMRBitRate(true, 255), 0);
    AMRParameter_ amr;
    // Only the exact value 1 selects packetization mode 1. The values 2 and 7 show that it is not
    // a test for non-zero.
    for (uint32_t v : {0u, 2u, 7u}) {
        amr.octet_align = v;
        EXPECT_EQ(transformtoAMRPacketizationMode(amr), 0);
    }
    amr.octet_align = 1;
    EXPECT_EQ(transformtoAMRPacketizationMode(amr), 1);
    H264Parameter_ h;
    // Pairs of input and result: 0, 1 and 2 pass through unchanged, and larger values fall back to
    // 0.
    const int modes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {100, 0}};
    for (auto &m : modes) {
        h.packetization_mode = uint32_t(m[0]);
        EXPECT_EQ(transformtoH264PacketizationMode(h), m[1]);
    }
}

TEST(FormatParameter, Defaults)
{
    android::sp<AudioAMRFormatParameter> nb = new AudioAMRFormatParameter(97, kMediaFormatAMR);
    android::sp<AudioAMRFormatParameter> wb = new AudioAMRFormatParameter(98, kMediaFormatAMRWB);
    const AMRParameter_ p = nb->getParameter();
    ASSERT_EQ(p.mode_set.size(), 4u);
    // Packs the four modes into one decimal number so that a single comparison covers values and
    // order: 0, 2, 4, 7 gives 0 + 200 + 40 + 7 = 247.
    EXPECT_EQ(p.mode_set[0] * 1000 + p.mode_set[1] * 100 + p.mode_set[2] * 10 + p.mode_set[3], 247);
    EXPECT_EQ(p.mode_change_period, 0u);
    EXPECT_EQ(p.mode_change_neighbor, 0u);
    EXPECT_EQ(p.mode_change_capability, 2u);
    EXPECT_EQ(p.max_red, 220u);
    EXPECT_EQ(p.octet_align, 0u);
    EXPECT_EQ(p.ptime, 20u);
    EXPECT_EQ(p.max_ptime, 240u);
    EXPECT_FALSE(p.support_redundant);
    EXPECT_FALSE(nb->is_wb);
    const FormatCommon_ c = nb->getCommon();
    EXPECT_EQ(c.sample_rate, 8000u);
    EXPECT_EQ(c.channel, 1u);
    EXPECT_EQ(c.frame_rate, 50u);
    EXPECT_EQ(c.bit_rate, 0u);
    EXPECT_TRUE(wb->is_wb);
    EXPECT_EQ(wb->getCommon().sample_rate, 16000u);
    // The defaults depend on the media type given to the constructor: the wideband object starts
    // with three modes where the narrowband one has four, and with twice the sample rate.
    ASSERT_EQ(wb->getParameter().mode_set.size(), 3u);
    EXPECT_EQ(wb->getParameter().mode_set[2], 2);

    android::sp<DTMFFormatParameter> dtmf = new DTMFFormatParameter(101, kMediaFormatTelephoneEvent);
    EXPECT_EQ(dtmf->duration, 200u);
    EXPECT_EQ(dtmf->pause_dur, 200u);
    // One sum stands for three fields that are each expected to start at zero.
    EXPECT_EQ(dtmf->ptime + dtmf->max_ptime + dtmf->sample_rate, 0u);
    EXPECT_TRUE(dtmf->values.isEmpty());

    android::sp<VideoH263FormatParameter> h263 = new VideoH263FormatParameter(34, kMediaFormatH263_1998);
    const H263Parameter_ q = h263->getParameter();
    EXPECT_EQ(q.width, 176u);
    EXPECT_EQ(q.height, 144u);
    EXPECT_EQ(q.profile + q.level + q.camera_id, 0u);

    android::sp<VideoH264FormatParameter> h264 = new VideoH264FormatParameter(96, kMediaFormatH264);
    const H264Parameter_ r = h264->getParameter();
    EXPECT_EQ(r.packetization_mode, 0u);
    EXPECT_EQ(r.width, 176u);
    EXPECT_EQ(r.height, 144u);
    EXPECT_TRUE(r.SPS.isEmpty() && r.PPS.isEmpty() && r.profile_level_id.isEmpty());
}

TEST(FormatParameter, ConfigurationIdsAndGuards)
{
    android::sp<AudioAMRFormatParameter> amr = new AudioAMRFormatParameter(97, kMediaFormatAMR);
    const uint8_t modes[] = {7, 1};
    // The rows run in order on the same object. Each names, by member pointer, the field to read
    // back after the call, so a refused value can be shown to leave the field alone: octet_align
    // stays 1 through the refused 2 and -1, then becomes 0. Ids 202 and 211 report success while
    // ptime keeps the 40 set by id 208, and id 213 is not supported here.
    const struct {
        int32_t id, value;
        android::status_t result;
        uint32_t AMRParameter_::*field;
        uint32_t expect;
    } amrRows[] = {
        {205, 3, kConfigApplied, &AMRParameter_::mode_change_period, 3},
        {206, 1, kConfigApplied, &AMRParameter_::mode_change_neighbor, 1},
        {207, 1, kConfigApplied, &AMRParameter_::octet_align, 1},
        {207, 2, kConfigValueRefused, &AMRParameter_::octet_align, 1},
        {207, -1, kConfigValueRefused, &AMRParameter_::octet_align, 1},
        {207, 0, kConfigApplied, &AMRParameter_::octet_align, 0},
        {208, 40, kConfigApplied, &AMRParameter_::ptime, 40},
        {210, 120, kConfigApplied, &AMRParameter_::max_ptime, 120},
        {212, 100, kConfigApplied, &AMRParameter_::max_red, 100},
        {202, 9, kConfigApplied, &AMRParameter_::ptime, 40},
        {211, 9, kConfigApplied, &AMRParameter_::ptime, 40},
        {213, 9, kConfigNotSupported, &AMRParameter_::ptime, 40},
    };
    for (auto &r : amrRows) {
        EXPECT_EQ(amr->setConfig(r.id, r.value, nullptr, 0), r.result) << r.id << " " << r.value;
        EXPECT_EQ(amr->getParameter().*r.field, r.expect) << r.id << " " << r.value;
    }
    // Id 204 takes its data from the byte array, not from the value argument. Two bytes leave a
    // set of two, so the new modes replace the four defaults instead of joining them, and 7
    // staying first shows that they are not sorted.
    EXPECT_EQ(amr->setConfig(204, 0, modes, 2), kConfigApplied);
    ASSERT_EQ(amr->getParameter().mode_set.size(), 2u);
    EXPECT_EQ(amr->getParameter().mode_set[0], 7);

    android::sp<VideoH264FormatParameter> h264 = new VideoH264FormatParameter(96, kMediaFormatH264);
    // Same scheme as the AMR table, but the accepted ids belong to the codec: 207 is refused as
    // unsupported here though AMR takes it, while 213, unsupported for AMR, carries bytes further
    // down. Id 215 reports success and leaves level at 30.
    const struct {
        int32_t id, value;
        android::status_t result;
        uint32_t H264Parameter_::*field;
        uint32_t expect;
    } h264Rows[] = {
        {214, 1, kConfigApplied, &H264Parameter_::packetization_mode, 1},
        {214, 3, kConfigValueRefused, &H264Parameter_::packetization_mode, 1},
        {214, -1, kConfigValueRefused, &H264Parameter_::packetization_mode, 1},
        {214, 2, kConfigApplied, &H264Parameter_::packetization_mode, 2},
        {218, 352, kConfigApplied, &H264Parameter_::width, 352},
        {219, 288, kConfigApplied, &H264Parameter_::height, 288},
        {220, 66, kConfigApplied, &H264Parameter_::profile, 66},
        {221, 30, kConfigApplied, &H264Parameter_::level, 30},
        {222, 1, kConfigApplied, &H264Parameter_::camera_id, 1},
        {223, 5, kConfigApplied, &H264Parameter_::camera_word2, 5},
        {215, 9, kConfigApplied, &H264Parameter_::level, 30},
        {207, 9, kConfigNotSupported, &H264Parameter_::level, 30},
    };
    for (auto &r : h264Rows) {
        EXPECT_EQ(h264->setConfig(r.id, r.value, nullptr, 0), r.result) << r.id << " " << r.value;
        EXPECT_EQ(h264->getParameter().*r.field, r.expect) << r.id << " " << r.value;
    }
    // Three different lengths, 4, 2 and 3 bytes, so storing one array in the wrong field would
    // show up in the size checks.
    const uint8_t sps[] = {0x67, 0x42, 0xc0, 0x1e}, pps[] = {0x68, 0xce}, pli[] = {0x42, 0xe0, 0x1f};
    h264->setConfig(216, 0, sps, sizeof(sps));
    h264->setConfig(217, 0, pps, sizeof(pps));
    h264->setConfig(213, 0, pli, sizeof(pli));
    const H264Parameter_ p = h264->getParameter();
    EXPECT_EQ(p.SPS.size(), 4u);
    EXPECT_EQ(p.PPS.size(), 2u);
    EXPECT_EQ(p.profile_level_id.size(), 3u);
    EXPECT_EQ(p.SPS[3], 0x1e);

    // H263 shares the width id 218 with H264 but has no use for 223, which H264 accepted above.
    android::sp<VideoH263FormatParameter> h263 = new VideoH263FormatParameter(34, kMediaFormatH263_2000);
    EXPECT_EQ(h263->setConfig(218, 352, nullptr, 0), kConfigApplied);
    EXPECT_EQ(h263->setConfig(223, 1, nullptr, 0), kConfigNotSupported);
    EXPECT_EQ(h263->getParameter().width, 352u);
}

TEST(FormatParameter, LogLinesUnderTheCallersTag)
{
    android::sp<AudioAMRFormatParameter> amr = new AudioAMRFormatParameter(97, kMediaFormatAMR);
    // Uses the capture calls directly because Capture keeps error lines only, and these are info
    // lines to be compared whole.
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    amr->log("T");
    auto lines = platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    // The whole vector is compared, so line order, double spaces and trailing spaces all count.
    // The default modes 0, 2, 4, 7 appear as two-digit hex bytes after a line with their number.
    const std::vector<std::string> want = {
        "I/T: payload type:97, media type:1",
        "I/T: sample rate:8000, channel:1, frame rate:50",
        "I/T: is_wb:0  mode_set is:",
        "I/T: Vec size:4",
        "I/T: 0X  :00  02  04  07  ",
        "I/T: mode_change_period:0, mode_change_neighbor:0, mode_change_capability:2",
        "I/T: max_red:220, octet_align:0 ",
        "I/T: ptime:20, max_ptime:240 ",
        "I/T: support redundant:0",
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
