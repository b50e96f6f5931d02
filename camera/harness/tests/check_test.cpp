// The result check, the Bayer test and the queue.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CheckCase {
    int32_t code;
    bool fatal;
    const char *message;
};

// The entries around 3000 mark the border: 2500 and 3000 are unknown but harmless, 3001 and above
// are fatal. 3023 and -5 have no name and are fatal all the same.
const CheckCase kCases[] = {
    {1001, false, "Error Code: CAM_WARN_DUPLICATEBUFFER, mod - 7\n"},
    {3001, true, "Error Code: CAM_ERROR_BADPOINTER, mod - 7\n"},
    {3002, true, "Error Code: CAM_ERROR_BADARGUMENT, mod - 7\n"},
    {3003, true, "Error Code: CAM_ERROR_BADSENSORID, mod - 7\n"},
    {3004, true, "Error Code: CAM_ERROR_BADPORTID, mod - 7\n"},
    {3005, true, "Error Code: CAM_ERROR_PORTNOTVALID, mod - 7\n"},
    {3006, true, "Error Code: CAM_ERROR_PORTNOTCONFIGUREABLE, mod - 7\n"},
    {3007, true, "Error Code: CAM_ERROR_BADBUFFER, mod - 7\n"},
    {3008, true, "Error Code: CAM_ERROR_BADSTATETRANSITION, mod - 7\n"},
    {3009, true, "Error Code: CAM_ERROR_STATELIMIT, mod - 7\n"},
    {3010, true, "Error Code: CAM_ERROR_SHOTMODELIMIT, mod - 7\n"},
    {3011, true, "Error Code: CAM_ERROR_NOTSUPPORTEDCMD, mod - 7\n"},
    {3012, true, "Error Code: CAM_ERROR_NOTSUPPORTEDARG, mod - 7\n"},
    {3013, true, "Error Code: CAM_ERROR_NOTIMPLEMENTED, mod - 7\n"},
    {3014, true, "Error Code: CAM_ERROR_NOTENOUGHBUFFERS, mod - 7\n"},
    {3015, true, "Error Code: CAM_ERROR_BUFFERUNAVAILABLE, mod - 7\n"},
    {3016, true, "Error Code: CAM_ERROR_PORTNOTACTIVE, mod - 7\n"},
    {3017, true, "Error Code: CAM_ERROR_OUTOFMEMORY, mod - 7\n"},
    {3018, true, "Error Code: CAM_ERROR_OUTOFRESOURCE, mod - 7\n"},
    {3019, true, "Error Code: CAM_ERROR_TIMEOUT, mod - 7\n"},
    {3020, true, "Error Code: CAM_ERROR_DRIVEROPFAILED, mod - 7\n"},
    {3021, true, "Error Code: CAM_ERROR_PPUFAILED, mod - 7\n"},
    {3022, true, "Error Code: CAM_ERROR_FATALERROR, mod - 7\n"},
    {-5, true, "Unknown Error - -5, mod - 7\n"},
    {3023, true, "Unknown Error - 3023, mod - 7\n"},
    {2500, false, "Unknown Error - 2500, mod - 7\n"},
    {3000, false, "Unknown Error - 3000, mod - 7\n"},
};

TEST(CheckCamResult, SuccessIsSilent) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckCamResult(0, "mod", 7), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A fatal code needs two children: one for the exit status under EXPECT_EXIT, which looks only at
// standard error, and one for the text. Other codes are checked in this process and must come back
// unchanged.
TEST(CheckCamResult, Table) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.code);
        if (c.fatal) {
            EXPECT_EXIT(CheckCamResult(c.code, "mod", 7), testing::ExitedWithCode(255), "");
            // the message goes to standard output; check it in a child too
            testing::internal::CaptureStdout();
            // The child inherits the captured standard output and leaves through the exit inside
            // CheckCamResult. Waiting for it makes sure the text is complete before it is
            // compared.
            const pid_t pid = fork();
            if (pid == 0) CheckCamResult(c.code, "mod", 7);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);
        } else {
            testing::internal::CaptureStdout();
            EXPECT_EQ(CheckCamResult(c.code, "mod", 7), c.code);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        }
    }
}

// The braces let the tested statement declare its own ret inside the child. As 1 == 0 is false,
// the assertion must exit with 255.
TEST(HarnessAssert, PrintsConditionAndExits) {
    EXPECT_EXIT(
        {
            int ret = 1;
            HarnessAssert(ret == 0, "display", 12);
        },
        testing::ExitedWithCode(255), "");
}

// 1000 and 1007 are the two ends of the range, while 999 and 1008 lie just outside it.
TEST(IsBayerFormat, RangeIsTheEightPackedOrders) {
    for (int32_t f : {1000, 1003, 1007}) EXPECT_EQ(_is_bayer_format(f), 1) << f;
    for (int32_t f : {999, 1008, 1011, 3004, 4000}) EXPECT_EQ(_is_bayer_format(f), 0) << f;
}

// Follows one queue of two places through empty, duplicate, full and wrapped states. Each step
// depends on the contents left by the one before, so the order of the lines matters.
TEST(BufferQueue, FifoFullDuplicateEmpty) {
    BufferQueue q;
    ASSERT_EQ(InitQueue(&q, 2), 0);
    int a, b, c;
    // Preset to a known address, so the failed dequeue below can be seen to leave it alone.
    void *out = &c;
    EXPECT_EQ(DeQueue(&q, &out), -1);
    EXPECT_EQ(out, &c);
    EXPECT_EQ(EnQueue(&q, &a), 0);
    // One place is still free here, so -2 can only come from the duplicate; a full queue answers
    // -1, as the offer of c shows.
    EXPECT_EQ(EnQueue(&q, &a), -2);
    EXPECT_EQ(EnQueue(&q, &b), 0);
    EXPECT_EQ(EnQueue(&q, &c), -1);
    EXPECT_EQ(EnQueue(&q, nullptr), -1);
    EXPECT_EQ(DeQueue(&q, &out), 0);
    EXPECT_EQ(out, &a);
    // Taking a out freed the first place, and c now goes there. That b still comes out before c
    // shows that the order survives the wrap.
    EXPECT_EQ(EnQueue(&q, &c), 0); // wraps
    EXPECT_EQ(DeQueue(&q, &out), 0);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(DeQueue(&q, &out), 0);
    EXPECT_EQ(out, &c);
    EXPECT_EQ(DeinitQueue(&q), 0);
    // A queue without places is refused by ending the program, not by a return value.
    EXPECT_EXIT(InitQueue(&q, 0), testing::ExitedWithCode(255), "");
}

} // namespace
