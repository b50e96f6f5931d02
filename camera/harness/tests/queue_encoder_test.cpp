// The display's buffer queue, the recording encoder hook and the
// executor's unknown codes, against the engine stand-in.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace harness_test;

namespace {

class Engine : public testing::Test {
protected:
    void open(const std::string &conf) {
        set_config("log=/data/engine.log\n" + conf);
        unlink((root() + "/data/engine.log").c_str());
        ASSERT_EQ(CAM_GetHandle(&h_), 0);
    }
    void TearDown() override {
        if (h_) CAM_FreeHandle(&h_);
    }
    int log_count(const std::string &prefix) {
        int n = 0;
        for (const auto &l : lines_of(read_file("/data/engine.log")))
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    CAM_DeviceHandle h_ = nullptr;
};

// ---------------------------------------------------------------- queue

TEST_F(Engine, QueueOfOneIsFullAfterOne) {
    open("");
    BufferQueue q;
    int e1, e2;
    ASSERT_EQ(InitQueue(&q, 1), 0);
    EXPECT_EQ(EnQueue(&q, &e1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EnQueue(&q, &e2), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: no available position in queue for new data [1 - 1]( "), std::string::npos) << out;
    EXPECT_NE(out.find(", EnQueue, "), std::string::npos) << out;
    void *got = nullptr;
    EXPECT_EQ(DeQueue(&q, &got), 0);
    EXPECT_EQ(got, &e1);
    EXPECT_EQ(DeQueue(&q, &got), -1);
    EXPECT_EQ(DeinitQueue(&q), 0);
}

TEST_F(Engine, QueueKeepsOneCopyOfAnElement) {
    open("");
    BufferQueue q;
    int e1;
    ASSERT_EQ(InitQueue(&q, 4), 0);
    EXPECT_EQ(EnQueue(&q, &e1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EnQueue(&q, &e1), -2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Warning: enqueue a same element to queue( ", 0), 0u) << out;
    EXPECT_EQ(q.iCount, 1);
    void *got = nullptr;
    EXPECT_EQ(DeQueue(&q, &got), 0);
    EXPECT_EQ(DeQueue(&q, &got), -1);
    EXPECT_EQ(DeinitQueue(&q), 0);
}

TEST_F(Engine, QueueWrapsAroundInOrder) {
    open("");
    BufferQueue q;
    int e[4];
    ASSERT_EQ(InitQueue(&q, 3), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EnQueue(&q, &e[i]), 0);
    void *got = nullptr;
    ASSERT_EQ(DeQueue(&q, &got), 0);
    EXPECT_EQ(got, &e[0]);
    ASSERT_EQ(EnQueue(&q, &e[3]), 0);
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(DeQueue(&q, &got), 0);
        EXPECT_EQ(got, &e[i]) << i;
    }
    // empty: the caller's variable stays, nothing is said
    void *mine = &q;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DeQueue(&q, &mine), -1);
    EXPECT_EQ(DeQueue(&q, nullptr), -1);
    EXPECT_EQ(DeQueue(nullptr, &mine), -1);
    EXPECT_EQ(EnQueue(nullptr, &e[0]), -1);
    EXPECT_EQ(EnQueue(&q, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mine, &q);
    // after the release only InitQueue; then a new capacity works
    EXPECT_EQ(DeinitQueue(&q), 0);
    EXPECT_EQ(q.ppElements, nullptr);
    EXPECT_EQ(q.iCapacity, 3);
    EXPECT_EQ(q.iCount, 0);
    ASSERT_EQ(InitQueue(&q, 2), 0);
    EXPECT_EQ(EnQueue(&q, &e[0]), 0);
    EXPECT_EQ(EnQueue(&q, &e[1]), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EnQueue(&q, &e[2]), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[2 - 2]"), std::string::npos);
    EXPECT_EQ(DeinitQueue(&q), 0);
}

// One allocation per initialisation: the second CAM_Malloc is refused, so
// any allocation by EnQueue or DeQueue would take it.
TEST_F(Engine, QueueAllocatesOnlyInInit) {
    open("result.CAM_Malloc=0@2\n");
    BufferQueue q;
    ASSERT_EQ(InitQueue(&q, 20), 0);
    int e[20];
    void *got = nullptr;
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 20; ++i) ASSERT_EQ(EnQueue(&q, &e[i]), 0);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(DeQueue(&q, &got), 0);
    }
    EXPECT_EQ(mallinfo2().uordblks, before);
    BufferQueue other;
    testing::internal::CaptureStdout();
    EXPECT_EQ(InitQueue(&other, 4), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: CAM_Malloc failed( "), std::string::npos) << out;
    EXPECT_NE(out.find(", InitQueue, "), std::string::npos) << out;
    EXPECT_EQ(other.ppElements, nullptr);
    EXPECT_EQ(EnQueue(&other, &e[0]), -1);
    EXPECT_EQ(DeinitQueue(&other), 0);
    EXPECT_EQ(DeinitQueue(&q), 0);
}

TEST(QueueDeath, NullQueueAndNoCapacityAssert) {
    BufferQueue q;
    EXPECT_EXIT(InitQueue(&q, 0), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            InitQueue(nullptr, 4);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EXIT(DeinitQueue(nullptr), testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------- encoder hook

class Hook : public Engine {
protected:
    void SetUp() override {
        open("");
        ASSERT_EQ(CAM_PortGetBufReq(h_, CAM_PORT_VIDEO, &req_), 0);
        req_.iMinBufCount = 8;
        ASSERT_EQ(AllocateImages(&req_, &images_), 0);
    }
    void TearDown() override {
        FreeImages(&images_, req_.iMinBufCount);
        Engine::TearDown();
    }
    long size_of(const std::string &rel) {
        struct stat st;
        return stat((root() + rel).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    CAM_ImageBufferReq req_{};
    CAM_ImageBuffer *images_ = nullptr;
};

TEST_F(Hook, RawTypeGivesEveryFrameBackAndWritesNothing) {
    HarnessEncoder *enc = CreateHarnessEncoder(h_, images_, 8, 0, 0, "/data/hook0.yuv");
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->iEncoderType, 0);
    EXPECT_EQ(enc->pImages, images_);
    EXPECT_EQ(enc->iBufCount, 8);
    for (int i = 0; i < 8; ++i) PushHarnessEncoderFrame(enc, &images_[i]);
    FlushHarnessEncoder(enc);
    EXPECT_NE(IsHarnessEncoderDrained(enc), 0);
    CloseHarnessEncoder(enc);
    EXPECT_EQ(log_count("CAM_PortEnqueueBuffer port=1 "), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(read_file("/data/engine.log").find("index=" + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_EQ(size_of("/data/hook0.yuv"), 0);
}

TEST_F(Hook, EncoderTypesKeepTheirFrames) {
    for (int32_t type : {1, 2, 3}) {
        const std::string name = "/data/hook" + std::to_string(type) + ".bin";
        HarnessEncoder *enc = CreateHarnessEncoder(h_, images_, 8, type, 4000000, name.c_str());
        ASSERT_NE(enc, nullptr) << type;
        for (int i = 0; i < 8; ++i) PushHarnessEncoderFrame(enc, &images_[i]);
        FlushHarnessEncoder(enc);
        EXPECT_EQ(IsHarnessEncoderDrained(enc), 1);
        CloseHarnessEncoder(enc);
        EXPECT_EQ(size_of(name), 0) << type;
    }
    EXPECT_EQ(log_count("CAM_PortEnqueueBuffer"), 0);
}

TEST_F(Hook, MissingFolderOrRecordGivesNull) {
    EXPECT_EQ(CreateHarnessEncoder(h_, images_, 8, 0, 0, "/data/no/such/dir/Video000.yuv"), nullptr);
    CloseHarnessEncoder(nullptr);
    FlushHarnessEncoder(nullptr);
    PushHarnessEncoderFrame(nullptr, &images_[0]);
    EXPECT_EQ(log_count("CAM_PortEnqueueBuffer"), 0);
}

TEST_F(Hook, RecordAllocationFailureGivesNull) {
    CAM_FreeHandle(&h_);
    open("result.CAM_Malloc=0@1\n");
    EXPECT_EQ(CreateHarnessEncoder(h_, images_, 8, 0, 0, "/data/hookm.yuv"), nullptr);
    EXPECT_EQ(size_of("/data/hookm.yuv"), -1);
}

TEST_F(Hook, NegativeTypeAsserts) {
    EXPECT_EXIT(CreateHarnessEncoder(h_, images_, 8, -1, 0, "/data/hookn.yuv"), testing::ExitedWithCode(255),
                "");
}

TEST_F(Hook, DuplicateFrameIsWarnedAndGoesOn) {
    HarnessEncoder *enc = CreateHarnessEncoder(h_, images_, 8, 0, 0, "/data/hookd.yuv");
    ASSERT_NE(enc, nullptr);
    PushHarnessEncoderFrame(enc, &images_[0]);
    testing::internal::CaptureStdout();
    PushHarnessEncoderFrame(enc, &images_[0]);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error Code: CAM_WARN_DUPLICATEBUFFER, test_harness_encoder - ", 0), 0u) << out;
    CloseHarnessEncoder(enc);
}

// ---------------------------------------------------------------- executor

TEST_F(Engine, CodesTheExecutorDoesNotKnow) {
    open("");
    for (uint32_t code : {0u, 1u, 2u, 3u, 11u, 12u, 13u, 14u, 44u, 45u, 48u, 49u, 50u, 99u, 0xFFFFFFFFu}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ExecuteSettingCommand(h_, code, 1, 2, 3, 4), 0) << code;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid command\n") << code;
    }
    EXPECT_EQ(log_count("CAM_Set"), 0);
    // the read's own result is what comes back
    CAM_FreeHandle(&h_);
    open("result.CAM_GetShootingParameters=42\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExecuteSettingCommand(h_, 12, 0, 0, 0, 0), 42);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown Error - 42, test_harness - "), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid command\n"), std::string::npos) << out;
}

} // namespace
