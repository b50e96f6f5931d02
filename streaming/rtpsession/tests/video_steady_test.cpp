// A minute of H.264 at about 15 fps (one access unit per 67 ms) through the packetiser, the depacketiser and
// the video jitter buffer allocates nothing once warmed up.
#include <android/log.h>
#include <platform/alloc_counter.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterVideo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

// Sends 900 prebuilt access units through one assembler, one disassembler and one jitter buffer
// while a reader thread takes frames out at the far end. Each packet the assembler produces is
// rewritten in place to look received, then passed straight on. Time is a test clock that the main
// thread moves by one millisecond at a time, waiting for the reader in between, so both threads
// run in step. The allocation count is sampled after the warm-up and again after the last frame.
constexpr uint32_t kPt = 96;

std::vector<uint8_t> accessUnit(int k)
{
    std::vector<uint8_t> au;
    // size includes the header byte but not the start code. The filler runs from 7 to 206, so no
    // zero byte can form a false start code inside a unit.
    auto add = [&au](uint8_t header, size_t size) {
        au.insert(au.end(), {0, 0, 0, 1, header});
        for (size_t i = 1; i < size; ++i)
            au.push_back(uint8_t(i % 200 + 7));
    };
    if (k % 30 == 0) {
        add(0x67, 12);
        add(0x68, 4);
        add(0x65, 3000);  // fragmented
    } else {
        add(0x41, 400);
        add(0x41, 700);
    }
    return au;
}

TEST(VideoPath, SteadyStateAllocatesNothing)
{
    platform::log_set_stderr_priority(getenv("VIDEO_STEADY_LOG") ? ANDROID_LOG_WARN : ANDROID_LOG_SILENT);
    platform::test_clock_enable();
    SessionDescriptionRef session = new SessionDescription(false);
    MediaDescriptionRef desc = session->createMediaDesc();
    for (bool rx : {false, true}) {
        auto *p = static_cast<VideoH264FormatParameter *>(desc->get_format_parameter(rx, kPt, kMediaFormatH264).get());
        android::Mutex::Autolock l(p->mLock);
        // Mode 1 permits fragmentation units, which the 3000-byte IDR slice needs. It is set for
        // both directions.
        p->mParameter.packetization_mode = 1;
    }
    android::sp<H264RTPAssembler> a = new H264RTPAssembler(kPt, kMediaFormatH264, desc, nullptr);
    android::sp<JitterVideo> jb = new JitterVideo(kPt, kMediaFormatH264, desc, nullptr, 70);
    android::sp<H264RTPDisAssembler> d = new H264RTPDisAssembler(kPt, kMediaFormatH264, desc, jb, nullptr);
    ASSERT_EQ(a->start(), android::OK);
    ASSERT_EQ(jb->start(), android::OK);
    ASSERT_EQ(d->start(), android::OK);

    std::atomic<uint32_t> delivered{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK)
                break;
            if (b != nullptr) {
                b->release();
                ++delivered;
            }
        }
        done = true;
    });
    // The reader must be waiting on the test clock before time first moves.
    platform::test_clock_await_waiters(1);

    MediaBufferVec in, out;
    uint32_t seq = 0;
    long before = -1;
    const int frames = 60 * 15;
    const std::vector<uint8_t> idr = accessUnit(0), inter = accessUnit(1);
    for (int k = 0; k < frames; ++k) {
        // 150 frames of 67 ms give about 10 s of warm-up, and the other 750 are measured.
        if (k == 150)
            before = platform::allocation_count();
        const std::vector<uint8_t> &au = k % 30 == 0 ? idr : inter;
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(au.size());
        memcpy(f->data(), au.data(), au.size());
        f->set_range(0, au.size());
        f->info().timestamp = int64_t(k) * 67 * 90;  // one frame per 67 ms of the clock
        in.push_back(f);
        ASSERT_EQ(a->assembleFrames(in, out), kAssemblyOk);
        for (size_t i = 0; i < out.size(); ++i) {
            // The packet as received: payload after 12 bytes of headroom.
            MediaBufferWrapper *p = out[i];
            const size_t len = p->range_length() - kH264RtpHeaderRoom;
            // Source and destination overlap within one buffer, hence memmove.
            memmove(static_cast<uint8_t *>(p->data()) + 12,
                    static_cast<uint8_t *>(p->data()) + kH264RtpHeaderRoom, len);
            p->set_range(12, len);
            p->info().seq = seq++;
            d->assembleFrame(&p);
        }
        out.clear();
        for (int ms = 0; ms < 67; ++ms) {
            platform::test_clock_advance_ms(1);
            // The reader has to return to its wait before the next millisecond, or the clock would
            // run ahead of it.
            platform::test_clock_await_waiters(1);
        }
    }
    // Sampled before the shutdown, so that allocations made there do not count.
    const long after = platform::allocation_count();
    const uint32_t discarded = jb->discardCount();
    jb->stop();
    // A reader still waiting on the test clock wakes only when it moves, so a plain join could
    // hang here.
    while (!done.load()) {
        platform::test_clock_advance_ms(5);
        std::this_thread::yield();
    }
    reader.join();
    if (before >= 0) {
        EXPECT_EQ(after, before);
    }
    // Up to ten of the 900 units may still be in the buffer at the stop.
    EXPECT_GE(delivered.load(), uint32_t(frames - 10));
    EXPECT_EQ(discarded, 0u);
    d->stop();
    a->stop();
    platform::test_clock_disable();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}

}  // namespace
