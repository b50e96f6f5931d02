#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaLog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Level and filter change while other threads log: under ThreadSanitizer
// this shows the chosen form (atomic level, reader-writer-locked filter)
// is race-free.
TEST(EngineLogThreads, LevelAndFilterChangeWhileThreadsLog)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    std::atomic<bool> stop{false};
    std::atomic<long> printed{0}, passes{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; t++)
        loggers.emplace_back([&, t] {
            const char *tags[] = {"RtpSession", "txpayload", "AudioInput"};
            while (!stop.load()) {
                for (int p = 2; p <= 6; p++)
                    if (__media_log_print(p, tags[t], "t%d p%d", t, p) > 0)
                        printed++;
                passes++;
            }
        });
    // the changes go on until the loggers have run alongside them, however
    // late a loaded machine schedules them
    for (int i = 0; i < 300 || passes.load() < 300; i++) {
        set_media_log_priority(2 + i % 5);
        media_log_filter_add(i % 2 ? "RtpSession" : "txpayload");
        if (i % 3 == 0)
            media_log_filter_remove("RtpSession");
        if (i % 7 == 0)
            media_log_filter_remove_all();
        std::this_thread::yield();
    }
    stop = true;
    for (auto &t : loggers)
        t.join();
    media_log_filter_remove_all();
    set_media_log_priority(5);
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    EXPECT_GT(printed.load(), 0);
}
