#define LOG_TAG "logtest"
#include <log/log.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <string>

TEST(Log, CaptureKeepsPriorityTagAndText)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    ALOGE("bad value %d", 7);
    ALOGI("line with newline\n");
    __android_log_print(ANDROID_LOG_WARN, "other", "%s", std::string(3000, 'x').c_str());
    auto lines = platform::log_capture_end();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "E/logtest: bad value 7");
    EXPECT_EQ(lines[1], "I/logtest: line with newline");
    EXPECT_EQ(lines[2], "W/other: " + std::string(3000, 'x'));
    ALOGE("not captured");
    EXPECT_TRUE(platform::log_capture_lines().empty());
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}
