/*
 * Checks the process-wide manager's configuration keys and the SingletonT holder that keeps it.
 * Values are set and read back through the one shared instance, so each test puts back what it
 * changed for those that follow. Unknown keys are checked both by return code and by counting
 * captured log lines. Two tests use threads: one reads a key while another thread sets it, and one
 * races eight threads to the first use of a singleton.
 */
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

TEST(MediaManager, DefaultsSettersAndUnknownKeys)
{
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(SingletonT<MediaManager>::getInstance(), m);
    const struct {
        int32_t key, value;
    } defaults[] = {{0, 0}, {5, 0}, {6, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 500}, {13, 500},
                    {14, 0}, {16, 0}, {1000, 1}, {1100, 0}, {1101, 0}, {1102, 1200}, {1103, 0},
                    {1104, 0}};
    for (auto &d : defaults)
        EXPECT_EQ(m->GetMediaConfig(SDPMeida_Config(d.key)), d.value) << d.key;

    // Silences stderr while the errors provoked on purpose are captured; the priority is put back
    // once the lines are taken.
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    for (int32_t key : {17, 999, 1001, 1002, 1003, 1099, 1105, -1})
        EXPECT_EQ(m->GetMediaConfig(SDPMeida_Config(key)), -ENOENT) << key;
    EXPECT_EQ(m->SetMediaConfig(SDPMeida_Config(1001), 1), -ENOENT);
    EXPECT_EQ(m->SetMediaConfig(SDPMeida_Config(1005), 0), 0);
    EXPECT_EQ(m->GetMediaConfig(SDPMeida_Config(1005)), -ENOENT);
    auto lines = platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    int notSupported = 0;
    for (auto &l : lines)
        notSupported += l == "E/MediaManager: not support the key";
    // Eight reads in the loop, the set of 1001 and the read of 1005 make ten. Setting 1005
    // succeeds and logs nothing of this kind.
    EXPECT_EQ(notSupported, 10);

    EXPECT_EQ(m->SetMediaConfig(bAudioRedundant, 5), 0);
    EXPECT_EQ(m->GetMediaConfig(bAudioRedundant), 1);  // bool field
    EXPECT_EQ(m->SetMediaConfig(kConfigSliceSize, 0), 0);
    EXPECT_EQ(m->GetMediaConfig(kConfigSliceSize), 0);
    EXPECT_EQ(m->SetMediaConfig(dtmfPauseDuration, 70), 0);
    EXPECT_EQ(m->GetMediaConfig(dtmfPauseDuration), 70);
    m->SetMediaConfig(bAudioRedundant, 0);
    m->SetMediaConfig(kConfigSliceSize, 1200);
    m->SetMediaConfig(dtmfPauseDuration, 0);
}

TEST(MediaManager, ReadsWhileAnotherThreadSets)
{
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t v = m->GetMediaConfig(kConfigVideoSourceCheckMs);
            EXPECT_TRUE(v == 500 || v == 250);
        }
    });
    // The last pass, i = 1999, is odd and leaves 500. The reader must see one of the two values
    // and nothing in between.
    for (int i = 0; i < 2000; i++)
        m->SetMediaConfig(kConfigVideoSourceCheckMs, i % 2 ? 500 : 250);
    stop = true;
    reader.join();
    m->SetMediaConfig(kConfigVideoSourceCheckMs, 500);
}

// Counts constructions and destructions, so a second instance made in a race shows up even if its
// pointer was lost.
struct Counted {
    Counted() { constructed++; }
    virtual ~Counted() { destroyed++; }
    static std::atomic<int> constructed, destroyed;
};
std::atomic<int> Counted::constructed{0}, Counted::destroyed{0};

TEST(SingletonT, ConcurrentFirstUseMakesOneInstance)
{
    std::vector<std::thread> threads;
    std::vector<Counted *> got(8, nullptr);
    std::atomic<bool> go{false};
    for (size_t i = 0; i < got.size(); i++)
        threads.emplace_back([&, i] {
            // Spins until all threads have been created, so that their first calls fall as close
            // together as possible.
            while (!go.load()) {
            }
            got[i] = SingletonT<Counted>::getInstance();
        });
    go = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(Counted::constructed.load(), 1);
    for (Counted *p : got)
        EXPECT_EQ(p, got[0]);
    EXPECT_TRUE(SingletonT<Counted>::hasInstance());
    SingletonT<Counted>::release();
    EXPECT_FALSE(SingletonT<Counted>::hasInstance());
    EXPECT_EQ(Counted::destroyed.load(), 1);
    SingletonT<Counted>::release();  // nothing left: no-op
    EXPECT_EQ(Counted::destroyed.load(), 1);
}

}  // namespace
