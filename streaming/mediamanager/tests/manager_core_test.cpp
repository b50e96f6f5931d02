// The manager core: capability tables, codec lookup, log keys, gains and
// mutes, DTMF and configuration walks over the session list, and the
// two-step session destroy on "media Loop" under the test clock.
#include <android/log.h>
#include <binder/Parcel.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace velotra {

// Puts sessions of the test's own making on the manager's list through addSession, which
// CreateMediaSession cannot do because it builds the session itself.
struct MediaManagerTest {
    static void add(MediaManager *m, const android::sp<MediaSession> &s) { m->addSession(s); }
};

}  // namespace velotra

using namespace velotra;

namespace {

MediaManager *mgr() { return SingletonT<MediaManager>::getInstance(); }

// A session that records what the manager asks of it.
struct RecordingSession : MediaSession {
    // The log vector is borrowed, not owned, so it must outlive the session. Two sessions may
    // share one vector, and the name at the start of each entry then shows the order in which the
    // manager visited them.
    explicit RecordingSession(std::vector<std::string> *log, std::string name)
        : MediaSession(true, nullptr), log_(log), name_(std::move(name))
    {
    }
    void setMediaConfig(int32_t key, int32_t value) override
    {
        log_->push_back(name_ + " config " + std::to_string(key) + " " + std::to_string(value));
    }
    Media_Ret_t SendDTMF(const Media_DTMFData_t &r) override
    {
        // Records the fields as they arrive here, which can differ from what the caller gave the
        // manager: 11, 999, 5 goes in below and "dtmf 11 160 0" is logged.
        log_->push_back(name_ + " dtmf " + std::to_string(r.event) + " " + std::to_string(r.duration) +
                        " " + std::to_string(r.volume));
        // An answer the tests can recognise: when the manager's SendDTMF returns 7, the session's
        // own result was passed through.
        return 7;
    }
    Media_Ret_t setMute(bool speaker, bool mute) override
    {
        log_->push_back(name_ + " mute " + std::to_string(speaker) + " " + std::to_string(mute));
        // One flag serves both directions, as getMute ignores its argument too.
        muted_ = mute;
        return 0;
    }
    bool getMute(bool) override { return muted_; }
    std::vector<std::string> *log_;
    std::string name_;
    bool muted_ = false;
};

// Polls until the list holds n sessions, because the removal runs on the looper's thread and
// moving the test clock does not wait for it. It gives up silently after 200000 yields, so callers
// check the count again afterwards.
void awaitSessions(size_t n)
{
    for (int i = 0; i < 200000 && mgr()->sessionCount() != n; ++i)
        std::this_thread::yield();
}

TEST(ManagerCore, CapabilityTables)
{
    // The count is capacity on the way in and number of records on the way out. Too small a
    // capacity, 1 for the two audio records or 2 for the three video ones, gives -ENOTBLK, and the
    // audio case shows that count is then left as it was.
    Media_CodecCap_t recs[4];
    uint32_t count = 1;
    EXPECT_EQ(mgr()->GetAudioCodecCapabilities(recs, &count), -ENOTBLK);
    EXPECT_EQ(count, 1u);
    count = 5;
    ASSERT_EQ(mgr()->GetAudioCodecCapabilities(recs, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(recs[0].name, "AMR-WB");
    EXPECT_EQ(std::vector<int32_t>(recs[0].value, recs[0].value + 7),
              (std::vector<int32_t>{16, 16000, 0, 23850, 23850, 0, 20}));
    EXPECT_STREQ(recs[1].name, "AMR");
    EXPECT_EQ(recs[1].value[1], 8000);
    count = 2;
    EXPECT_EQ(mgr()->GetVideoCodecCapabilities(recs, &count), -ENOTBLK);
    count = 3;
    ASSERT_EQ(mgr()->GetVideoCodecCapabilities(recs, &count), 0);
    EXPECT_EQ(count, 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(recs[k].value[3], 64000);
    EXPECT_STREQ(recs[2].name, "H263-1998");
    // The name field is NUL-padded to its 52 bytes.
    for (size_t b = std::strlen(recs[1].name); b < sizeof recs[1].name; ++b)
        EXPECT_EQ(recs[1].name[b], 0);
}

TEST(ManagerCore, CodecLookupTakesTheLongestNameInside)
{
    // A null record marks a name that must not be found. "audio/AMR-WB/16000" contains both AMR
    // and AMR-WB and must give the longer one; "H263" contains no complete table name, and "amr"
    // fails because case counts.
    const struct {
        const char *name;
        Media_Ret_t result;
        const char *record;
    } cases[] = {
        {"AMR", 0, "AMR"},           {"AMR-WB", 0, "AMR-WB"},        {"audio/AMR-WB/16000", 0, "AMR-WB"},
        {"H264", 0, "H264"},         {"H263-2000", 0, "H263-2000"},  {"xH263-1998y", 0, "H263-1998"},
        {"H263", -ENOENT, nullptr},  {"amr", -ENOENT, nullptr},      {"", -ENOENT, nullptr},
    };
    for (const auto &c : cases) {
        Media_CodecCap_t rec{};
        EXPECT_EQ(mgr()->getCodecCapability(c.name, &rec), c.result) << c.name;
        if (c.record) {
            EXPECT_STREQ(rec.name, c.record) << c.name;
        }
    }
    Media_CodecCap_t rec;
    EXPECT_EQ(mgr()->getCodecCapability(nullptr, &rec), -ECHILD);
    EXPECT_EQ(mgr()->getCodecCapability("AMR", nullptr), -ECHILD);
    // The 0xAA fill shows where writing stops: byte 19 becomes 0 while byte 20 keeps 0xAA, so
    // exactly the 20 reported bytes are touched even though 24 were offered.
    uint8_t table[24];
    std::memset(table, 0xAA, sizeof table);
    uint32_t len = 19;
    EXPECT_EQ(mgr()->getDTMFEvent(&len, table), -ENOTBLK);
    len = 24;
    ASSERT_EQ(mgr()->getDTMFEvent(&len, table), 0);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(table[19], 0);
    EXPECT_EQ(table[20], 0xAA);
}

TEST(ManagerCore, CommonInterfaceLogKeys)
{
    // Builds a request as the key handlers read it: the integer words first, then raw bytes. For
    // key 2001 the word is the tag's length, given separately from the bytes so that the two can
    // disagree.
    auto call = [](uint32_t key, const std::vector<int32_t> &words, const std::string &bytes = "") {
        android::Parcel p;
        for (int32_t w : words)
            p.writeInt32(w);
        if (!bytes.empty())
            p.write(bytes.data(), bytes.size());
        // Writing leaves the position at the end; without this rewind the manager would find
        // nothing to read.
        p.setDataPosition(0);
        return mgr()->setCommonInterface(key, p);
    };
    // The level is shared by the whole process, so it is kept here and put back once the calls
    // with key 2000 are done.
    const int32_t level = Loglevel;
    EXPECT_EQ(call(2000, {3}), 0);
    EXPECT_EQ(call(2000, {9}), -1);
    EXPECT_EQ(call(2000, {}), -1);
    set_media_log_priority(level);
    const std::string tag255(255, 't');
    media_log_filter_remove_all();
    EXPECT_EQ(call(2001, {255}, tag255), 0);
    EXPECT_EQ(call(2001, {3}, "abc"), 0);
    EXPECT_EQ(call(2001, {3}, "abc"), 0);  // once in the filter
    EXPECT_EQ(MediaLogFilter.size(), 2u);
    EXPECT_EQ(std::string(MediaLogFilter[0].c_str()), tag255);
    // Bounds: at most 255 bytes and never more than the parcel holds.
    EXPECT_EQ(call(2001, {256}, std::string(256, 'u')), -EINVAL);
    // A length beyond the bytes present, a negative one and a missing one are all refused, and the
    // filter still holds its two tags afterwards.
    EXPECT_EQ(call(2001, {8}, "abc"), -EINVAL);
    EXPECT_EQ(call(2001, {-1}, "abc"), -EINVAL);
    EXPECT_EQ(call(2001, {}), -EINVAL);
    EXPECT_EQ(MediaLogFilter.size(), 2u);
    // Starts at 2 because two tags are already stored. The names t102, t103 and so on are four
    // bytes long, matching the length word, and differ from each other since a repeated tag takes
    // no new place. The next tag then meets a full filter.
    for (int i = 2; i < kMaxLogFilterTags; ++i)
        EXPECT_EQ(call(2001, {4}, "t" + std::to_string(100 + i)), 0);
    EXPECT_EQ(call(2001, {4}, "full"), -ENOSPC);
    EXPECT_EQ(MediaLogFilter.size(), size_t(kMaxLogFilterTags));
    EXPECT_EQ(call(2002, {}), 0);
    EXPECT_EQ(MediaLogFilter.size(), 0u);
    EXPECT_EQ(call(1999, {1}), 0);
}

TEST(ManagerCore, GainsAndPlainSettings)
{
    EXPECT_EQ(mgr()->SetGain(true, 7), 0);
    EXPECT_EQ(mgr()->GetGain(false), 7u);  // one master volume for both
    EXPECT_EQ(mgr()->SetGain(false, 1), 0);
    EXPECT_EQ(mgr()->GetGain(true), 1u);
    EXPECT_EQ(mgr()->SetMute(false, true), 0);
    EXPECT_TRUE(mgr()->GetMute(false));
    EXPECT_EQ(mgr()->SetMute(false, false), 0);
    EXPECT_FALSE(mgr()->GetMute(true));  // no session
    // Without a session this call still returns 0, although GetMute(true) just above had nobody to
    // ask and said false.
    EXPECT_EQ(mgr()->SetMute(true, true), 0);
    EXPECT_EQ(mgr()->getFragmentSize(), 65536u);
    EXPECT_FALSE(mgr()->get_G711_OVERLAY());
    Media_DTMFData_t r{1, 2, 3};
    EXPECT_EQ(mgr()->SendDTMF(r), -ENOENT);
}

// The order of adding matters here: DTMF and mute go to the first listed session only, while
// configuration keys such as 1005 and 1007 go to both. The second half follows a destroy from its
// immediate return to the removal 300 ms later.
TEST(ManagerCore, WalksAndTwoStepDestroyOnTheTestClock)
{
    platform::test_clock_enable();
    std::vector<std::string> log;
    android::sp<MediaSession> first = new RecordingSession(&log, "first");
    android::sp<MediaSession> second = new RecordingSession(&log, "second");
    ASSERT_EQ(mgr()->sessionCount(), 0u);
    MediaManagerTest::add(mgr(), first);
    MediaManagerTest::add(mgr(), second);

    // A configured duration of 160 replaces the 999 given in the request below.
    mgr()->SetMediaConfig(dtmfDuration, 160);
    EXPECT_EQ(mgr()->SendDTMF(Media_DTMFData_t{11, 999, 5}), 7);
    EXPECT_EQ(mgr()->SetMediaConfig(SDPMeida_Config(1005), 0), 0);
    EXPECT_EQ(mgr()->SetMediaConfig(SDPMeida_Config(1007), 90), 0);
    EXPECT_EQ(mgr()->GetMediaConfig(SDPMeida_Config(1005)), -ENOENT);
    EXPECT_EQ(mgr()->SetMute(true, true), 0);
    EXPECT_TRUE(mgr()->GetMute(true));
    EXPECT_EQ(log, (std::vector<std::string>{"first dtmf 11 160 0", "first config 1005 0",
                                             "second config 1005 0", "first config 1007 90",
                                             "second config 1007 90", "first mute 1 1"}));
    // The manager outlives this test, so the setting goes back to 0; the later DTMF of 3, 0, 0
    // then arrives unchanged.
    mgr()->SetMediaConfig(dtmfDuration, 0);

    EXPECT_EQ(mgr()->DestroyMediaSession(nullptr), -ECHILD);
    EXPECT_EQ(mgr()->DestroyMediaSession(first), 0);
    EXPECT_EQ(mgr()->sessionCount(), 2u);  // returned at once, still listed
    // The looper has to be waiting on the test clock before the clock is moved. After 299 ms both
    // sessions are still listed; the 300th removes the first.
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(299);
    platform::test_clock_await_waiters(1);
    EXPECT_EQ(mgr()->sessionCount(), 2u);
    platform::test_clock_advance_ms(1);
    awaitSessions(1);
    ASSERT_EQ(mgr()->sessionCount(), 1u);
    log.clear();
    // With the first session gone, the second has moved to the head of the list and answers.
    EXPECT_EQ(mgr()->SendDTMF(Media_DTMFData_t{3, 0, 0}), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"second dtmf 3 0 0"}));

    // A session made by the manager, and Shutdown posting every session.
    android::sp<MediaSession> made = mgr()->CreateMediaSession(false);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isAudio());
    EXPECT_EQ(mgr()->sessionCount(), 2u);
    EXPECT_EQ(mgr()->Shutdown(), -ENOENT);  // not initialised
    EXPECT_EQ(mgr()->DestroyMediaSession(second), 0);
    EXPECT_EQ(mgr()->DestroyMediaSession(made), 0);
    EXPECT_EQ(mgr()->DestroyMediaSession(made), 0);  // twice: the second finds nothing
    platform::test_clock_await_waiters(1);
    // One step of 300 ms covers all the posted removals, the repeated one included.
    platform::test_clock_advance_ms(300);
    awaitSessions(0);
    EXPECT_EQ(mgr()->sessionCount(), 0u);
    platform::test_clock_disable();
}

}  // namespace
