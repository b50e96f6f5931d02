/*
 * Tests the log filter, the calls that control it, and the helpers that dump bytes, vectors and
 * frame information. Level and tag filter are global state, so a fixture captures the output of
 * each test and puts both back afterwards. A test changes that state, logs, and then calls lines()
 * to take what was written since the previous call. The expected text is compared exactly, spacing
 * included, so a change of format in the dump helpers has to be made here as well.
 */
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaDump.h>
#include <velotra/MediaLog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velotra;

namespace {

// Gives each test a running capture and leaves the global level at 5 with an empty filter, which
// the next test relies on.
struct EngineLog : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::log_capture_begin();
    }
    void TearDown() override
    {
        // The stderr priority is restored last, so that the lines written by the two control calls
        // before it stay quiet too.
        platform::log_capture_end();
        media_log_filter_remove_all();
        set_media_log_priority(5);
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // The lines written since the last call, without the control calls' own lines.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (auto &l : platform::log_capture_end())
            if (l.rfind("V/MediaLog: ", 0) != 0)
                out.push_back(l);
        // Starts a new capture at once, so successive calls return separate batches and nothing
        // logged in between is lost to a stopped capture.
        platform::log_capture_begin();
        return out;
    }
};

TEST_F(EngineLog, LevelAndAllowListTable)
{
    EXPECT_EQ(Loglevel, 5);
    // A line must reach the level, and below priority 5 its tag must also be in the filter. So at
    // level 2 with "RtpSession" allowed, priority 4 under that tag is printed, and priority 5
    // under "Other" is printed without being listed. At level 8 even priority 7 is dropped.
    const struct {
        int level;
        const char *filter;  // null: empty filter
        int priority;
        const char *tag;
        bool printed;
    } rows[] = {
        {5, nullptr, 2, "RtpSession", false}, {5, nullptr, 4, "RtpSession", false},
        {5, nullptr, 5, "RtpSession", true},  {5, nullptr, 6, "RtpSession", true},
        {5, "RtpSession", 4, "RtpSession", false},  // below the level
        {2, nullptr, 2, "RtpSession", false}, {2, "txpayload", 2, "RtpSession", false},
        {2, "RtpSession", 2, "RtpSession", true}, {2, "RtpSession", 4, "RtpSession", true},
        {2, "RtpSession", 3, "rtpsession", false},  // exact comparison
        {2, "RtpSession", 5, "Other", true},     {6, nullptr, 5, "Other", false},
        {6, nullptr, 7, "Other", true},          {1, "RtpSession", 1, "RtpSession", true},
        {8, nullptr, 7, "Other", false},
    };
    for (auto &r : rows) {
        media_log_filter_remove_all();
        if (r.filter)
            media_log_filter_add(r.filter);
        ASSERT_EQ(set_media_log_priority(r.level), 0);
        // Throws away what the setup calls logged, so that the count below covers the one print
        // call.
        lines();
        const int result = __media_log_print(r.priority, r.tag, "x=%d", 42);
        auto got = lines();
        EXPECT_EQ(got.size(), r.printed ? 1u : 0u)
            << r.level << " " << (r.filter ? r.filter : "-") << " " << r.priority << " " << r.tag;
        if (r.printed) {
            EXPECT_GT(result, 0);
            // Dropping the first character, the priority letter, lets one expectation serve every
            // priority in the table.
            EXPECT_EQ(got[0].substr(1), std::string("/") + r.tag + ": x=42");
        } else {
            EXPECT_EQ(result, 0);
        }
    }
    set_media_log_priority(2);
    media_log_filter_add("T");
    lines();
    // A null tag prints nothing and returns 0, even at a priority that needs no filter entry.
    EXPECT_EQ(__media_log_print(6, nullptr, "no tag"), 0);
    // Of the 600 characters 511 survive, which with the terminating zero fill 512 bytes.
    __media_log_print(4, "T", "%s", std::string(600, 'y').c_str());
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "I/T: " + std::string(511, 'y'));  // cut at 512 bytes
}

TEST_F(EngineLog, ControlCalls)
{
    // Levels 1 to 8 are accepted. A refused value returns -1 and leaves Loglevel as it was, here
    // at 5.
    const struct {
        int priority, result, levelAfter;
    } rows[] = {{0, -1, 5}, {9, -1, 5}, {-3, -1, 5}, {1, 0, 1}, {8, 0, 8}, {3, 0, 3}};
    set_media_log_priority(5);
    for (auto &r : rows) {
        EXPECT_EQ(set_media_log_priority(r.priority), r.result) << r.priority;
        EXPECT_EQ(Loglevel, r.levelAfter) << r.priority;
        set_media_log_priority(r.levelAfter);
    }
    // Restarts the capture without lines(), since lines() would strip the control calls' own
    // output that is examined next.
    platform::log_capture_end();
    platform::log_capture_begin();
    set_media_log_priority(9);
    auto all = platform::log_capture_end();
    platform::log_capture_begin();
    // The call announces the requested value before checking it, hence two lines for a refused
    // one. The verbose line appears although the level is 3 and the filter is empty, so control
    // messages are not subject to either.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "V/MediaLog: func:set_media_log_priority new priority:9");
    EXPECT_EQ(all[1], "E/MediaLog: func:set_media_log_priority invalid priority:9");

    EXPECT_EQ(media_log_filter_add("A"), 0);
    EXPECT_EQ(media_log_filter_add("A"), 0);  // duplicates allowed
    EXPECT_EQ(media_log_filter_add("B"), 0);
    EXPECT_EQ(MediaLogFilter.size(), 3u);
    // Removes a single entry: of A, A, B one A and B remain.
    EXPECT_EQ(media_log_filter_remove("A"), 0);
    EXPECT_EQ(MediaLogFilter.size(), 2u);
    EXPECT_EQ(media_log_filter_remove("C"), -1);
    EXPECT_EQ(media_log_filter_remove_all(), 0);
    EXPECT_TRUE(MediaLogFilter.isEmpty());
    all = platform::log_capture_end();
    platform::log_capture_begin();
    EXPECT_EQ(all.front(), "V/MediaLog: func:media_log_filter_add log tag: A");
    EXPECT_EQ(all.back(), "V/MediaLog: func:media_log_filter_remove_all remove all tags");
}

TEST_F(EngineLog, DumpGoldenLines)
{
    // Covers the edges of the text column: '~' and space are shown as they are, while 0x00 and
    // 0x7f become dots.
    const uint8_t bytes5[] = {'A', 0x00, '~', ' ', 0x7f};
    hexdump(bytes5, 5, "D");
    // A null pointer or a zero length writes no line at all, so neither call has an entry in the
    // expected list.
    hexdump(nullptr, 5, "D");
    hexdump(bytes5, 0, "D");
    uint8_t bytes20[20];
    for (int i = 0; i < 20; i++)
        bytes20[i] = uint8_t(0x30 + i);
    hexdump(bytes20, 20, "D");
    // A short row is padded with two spaces for each missing byte and nothing for the gaps between
    // groups: 5 bytes leave 11 missing, so 22 spaces, and 4 bytes leave 12 missing, so 24. The
    // offset is in hex, which makes the second row 0010.
    std::vector<std::string> want = {
        "V/D: 0000: 41007E20 7F" + std::string(22, ' ') + "  A.~ .",
        "V/D: 0000: 30313233 34353637 38393A3B 3C3D3E3F  0123456789:;<=>?",
        "V/D: 0010: 40414243" + std::string(24, ' ') + "  @ABC",
    };
    // The level is still 5 and the filter empty, yet verbose and info lines arrive, so the dump
    // helpers do not go through that filtering.
    EXPECT_EQ(lines(), want);

    android::Vector<uint8_t> v16, v3, v0;
    // Multiples of 17 give bytes with two equal hex digits, 00, 11 up to FF, which makes a
    // misplaced byte easy to see.
    for (int i = 0; i < 16; i++)
        v16.push_back(uint8_t(i * 17));
    v3.push_back(0xab);
    v3.push_back(1);
    v3.push_back(0xff);
    dump_vector(v16, "D");
    dump_vector(v3, "D");
    dump_vector(v0, "D");
    // An extra space follows every eighth byte. A new row prefix is written as soon as 16 bytes
    // are out, so a vector of exactly 16 ends with an empty row, and an empty vector has just the
    // size line and one bare prefix.
    want = {
        "I/D: Vec size:16",
        "I/D: 0X  :00  11  22  33  44  55  66  77   88  99  AA  BB  CC  DD  EE  FF   ",
        "I/D: 0X  :",
        "I/D: Vec size:3",
        "I/D: 0X  :AB  01  FF  ",
        "I/D: Vec size:0",
        "I/D: 0X  :",
    };
    EXPECT_EQ(lines(), want);

    // The 32-bit version prints four values to a row, so five values need a second row; its size
    // line is also worded differently.
    android::Vector<uint32_t> w;
    for (uint32_t x : {0x1u, 0xdeadbeefu, 0x80000000u, 0x12u, 0x7u})
        w.push_back(x);
    dump_vector(w, "D");
    want = {
        "I/D: size:5",
        "I/D: 0X  :00000001  DEADBEEF  80000000  00000012  ",
        "I/D: 0X  :00000007  ",
    };
    EXPECT_EQ(lines(), want);
}

TEST_F(EngineLog, FrameInfoThroughTheEngineLog)
{
    MediaInfo info = {};
    info.timestamp = -5;
    info.seq = 70000;
    info.payloadType = 96;
    info.length = 1200;
    info.ssrc = 0xabcdef01;
    info.span = 3000;
    info.flag = kMediaInfoMarker | kMediaInfoCvoValid;
    info.time = 123456789012LL;
    info.asSeq = 17;
    info.isBackFacingCamera = true;
    info.videoOrientation = 270;
    dump_frame_info(false, info, "IMSVIDEO payload:96", "txpayload");
    EXPECT_TRUE(lines().empty());  // info level needs the tag in the filter
    // Level 4 alone is not enough for info lines; both tags are added because sending and
    // receiving are logged under different ones.
    set_media_log_priority(4);
    media_log_filter_add("txpayload");
    media_log_filter_add("rxpayload");
    dump_frame_info(false, info, "IMSVIDEO payload:96", "txpayload");
    dump_frame_info(true, info, nullptr, "rxpayload");
    // Without the valid bit the CVO line is left out, although the camera and orientation fields
    // are still set.
    info.flag = 0;
    dump_frame_info(true, info, "p", "rxpayload");
    // Sending gives one line with ASSEQ; receiving gives two, with span, time and SSRC in the
    // second. A null prefix prints as empty text.
    const std::vector<std::string> want = {
        "I/txpayload: IMSVIDEO payload:96, send: TS:-5, LEN:1200, ASSEQ:17, SEQ:70000, PT:96, FLAG:0X21",
        "I/txpayload: IMSVIDEO payload:96, CVO info, Send: isBackFacingCamera:1,isVideoFlipped:0,videoOrientation:270.",
        "I/rxpayload: , receive: TS:-5,SEQ:70000,LEN:1200,PT:96",
        "I/rxpayload: , receive: FLAG:0X21,SPAN:3000,Time:123456789012,SSRC:0XABCDEF01",
        "I/rxpayload: , CVO info, Receive: isBackFacingCamera:1,isVideoFlipped:0,videoOrientation:270.",
        "I/rxpayload: p, receive: TS:-5,SEQ:70000,LEN:1200,PT:96",
        "I/rxpayload: p, receive: FLAG:0X0,SPAN:3000,Time:123456789012,SSRC:0XABCDEF01",
    };
    EXPECT_EQ(lines(), want);
}

}  // namespace
