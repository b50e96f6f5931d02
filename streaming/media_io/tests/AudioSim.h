// Drives the voice audio path on the test clock: sources whose reads a
// driver can see blocked, and a settle step that returns once every
// thread of the path waits for the clock (or has stopped), so each clock
// step gives the same result on every run.
#ifndef VELOTRA_AUDIOSIM_H
#define VELOTRA_AUDIOSIM_H

#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaSource.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <velotra/AudioInput.h>
#include <velotra/MediaBufferPool.h>

#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace velotra {
namespace sim {

// A source a driver watches: blocked() while its reader waits for data
// that only the clock (or a capture) can bring; progress() counts reads.
class WatchedSource : public android::MediaSource {
public:
    virtual bool blocked() = 0;
    virtual uint64_t progress() = 0;
};

// Forwards to a microphone input.
class InputReader : public WatchedSource {
public:
    explicit InputReader(const android::sp<AudioInput> &input) : mInput(input) {}
    android::status_t start(android::MetaData *params = nullptr) override { return mInput->start(params); }
    android::status_t stop() override { return mInput->stop(); }
    android::status_t pause() override { return mInput->pause(); }
    android::sp<android::MetaData> getFormat() override { return mInput->getFormat(); }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *options = nullptr) override
    {
        {
            android::Mutex::Autolock l(mLock);
            mInRead = true;
        }
        const android::status_t err = mInput->read(out, options);
        android::Mutex::Autolock l(mLock);
        mInRead = false;
        mReads++;
        return err;
    }
    bool blocked() override
    {
        android::Mutex::Autolock l(mLock);
        return mInRead && mInput->readerWaiting();
    }
    uint64_t progress() override
    {
        android::Mutex::Autolock l(mLock);
        return mReads;
    }
    android::sp<AudioInput> input() { return mInput; }

private:
    android::sp<AudioInput> mInput;
    android::Mutex mLock;
    bool mInRead = false;
    uint64_t mReads = 0;
};

// Decoded audio of a peer: 20 ms frames of a sample vector, frame n due
// at start + phase + n * 20 ms on the platform clock; end of stream after
// the last whole frame.
class PacedSource : public WatchedSource {
public:
    PacedSource(std::vector<int16_t> samples, uint32_t rate, const MediaBufferPoolRef &pool,
                int64_t phaseUs)
        : mSamples(std::move(samples)), mFrame(rate / 50), mPool(pool), mPhaseUs(phaseUs)
    {
    }
    android::status_t start(android::MetaData * = nullptr) override
    {
        android::Mutex::Autolock l(mLock);
        mStarted = true;
        mPaused = false;
        mStarts++;
        if (mExpected > 0)
            mExpected--;
        mStartUs = platform::monotonic_now_ns() / 1000;
        return android::OK;
    }
    android::status_t stop() override
    {
        android::Mutex::Autolock l(mLock);
        mStarted = false;
        mPaused = false;
        mCond.broadcast();
        return android::OK;
    }
    // Its reader stops reading until it is resumed (expectRead).
    android::status_t pause() override
    {
        android::Mutex::Autolock l(mLock);
        mPaused = true;
        return android::OK;
    }
    android::sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        *out = nullptr;
        android::Mutex::Autolock l(mLock);
        if (mExpected > 0 && mPaused)
            mExpected--;
        mPaused = false;
        for (;;) {
            if (!mStarted)
                return android::INVALID_OPERATION;
            if ((mNext + 1) * mFrame > mSamples.size()) {
                mDone = true;
                return android::ERROR_END_OF_STREAM;
            }
            const int64_t due = (mStartUs + mPhaseUs + int64_t(mNext) * 20000) * 1000;
            if (platform::monotonic_now_ns() >= due)
                break;
            mWaiting = true;
            mCond.waitUntilMonotonic(mLock, due);
            mWaiting = false;
        }
        MediaBufferWrapper *b = mPool->acquire_buffer(mFrame * 2);
        if (b == nullptr)
            return android::NO_MEMORY;
        memcpy(b->data(), mSamples.data() + mNext * mFrame, mFrame * 2);
        b->set_range(0, mFrame * 2);
        mNext++;
        mReads++;
        *out = b;
        return android::OK;
    }
    bool blocked() override
    {
        android::Mutex::Autolock l(mLock);
        return mExpected == 0 && (mWaiting || mDone || !mStarted || mPaused);
    }
    // A paused reader is about to read again.
    void expectRead()
    {
        android::Mutex::Autolock l(mLock);
        if (mPaused)
            mExpected++;
    }
    // The next start() is on its way (an output was told to start it).
    void expectStart()
    {
        android::Mutex::Autolock l(mLock);
        mExpected++;
    }
    uint64_t progress() override
    {
        android::Mutex::Autolock l(mLock);
        return mReads;
    }
    int starts()
    {
        android::Mutex::Autolock l(mLock);
        return mStarts;
    }

private:
    std::vector<int16_t> mSamples;
    size_t mFrame;
    MediaBufferPoolRef mPool;
    int64_t mPhaseUs;
    android::Mutex mLock;
    android::Condition mCond;
    bool mStarted = false;
    bool mWaiting = false;
    bool mDone = false;
    int mStarts = 0;
    int mExpected = 0;
    bool mPaused = false;
    int64_t mStartUs = 0;
    size_t mNext = 0;
    uint64_t mReads = 0;
};

// Settles the path: both devices wait (or are stopped) and every watched
// source is blocked, twice in a row with no read in between.
class Driver {
public:
    void watch(WatchedSource *s) { mSources.push_back(s); }
    void unwatch(WatchedSource *s)
    {
        for (size_t i = 0; i < mSources.size(); i++)
            if (mSources[i] == s) {
                mSources.erase(mSources.begin() + long(i));
                return;
            }
    }
    void settle()
    {
        std::vector<uint64_t> &before = mBefore, &after = mAfter;
        for (unsigned spins = 0;; spins++) {
            if (quiet(&before) && quiet(&after) && before == after)
                return;
            if (spins == 20000) {
                const platform::AudioDeviceState r = platform::audio_sim_state(true);
                const platform::AudioDeviceState t = platform::audio_sim_state(false);
                fprintf(stderr, "settle: record %d/%d/%d track %d/%d/%d sources", r.exists, r.started,
                        r.waiting, t.exists, t.started, t.waiting);
                for (WatchedSource *s : mSources)
                    fprintf(stderr, " %d", s->blocked());
                fprintf(stderr, "\n");
            }
            if (spins > 64)
                usleep(50);
            else
                sched_yield();
        }
    }
    // Moves the clock in steps of at most 5 ms, settling after each, so
    // events 5 ms apart (device ticks, decoder frames) never race.
    void stepMs(int64_t ms)
    {
        while (ms > 0) {
            const int64_t d = ms < 5 ? ms : 5;
            platform::test_clock_advance_ms(d);
            settle();
            ms -= d;
        }
    }
    // After the first output registered: the track looper starts the
    // track on its own time; wait until it plays.
    void awaitTrack()
    {
        for (;;) {
            const platform::AudioDeviceState t = platform::audio_sim_state(false);
            if (t.started && t.waiting)
                break;
            usleep(50);
        }
        settle();
    }
    // Runs a call that waits for a device looper (AudioGroup::startRecord
    // while capture runs): once it waits, the clock moves in 5 ms steps
    // until it returns.
    template <typename F> void blockingCall(F fn)
    {
        settle();
        const size_t base = platform::test_clock_waiters();
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        while (!done && platform::test_clock_waiters() <= base)
            usleep(50);
        // The request is queued behind the capture tick in hand: once a
        // tick has ended, the answer is on its way.
        while (!done) {
            const uint64_t before = platform::audio_sim_state(true).obtains;
            stepMs(5);
            if (platform::audio_sim_state(true).obtains != before)
                break;
        }
        t.join();
        settle();
    }

private:
    bool quiet(std::vector<uint64_t> *snapshot)
    {
        snapshot->clear();
        const platform::AudioDeviceState r = platform::audio_sim_state(true);
        const platform::AudioDeviceState t = platform::audio_sim_state(false);
        bool ok = (!r.started || r.waiting) && (!t.started || t.waiting);
        snapshot->push_back(r.obtains);
        snapshot->push_back(r.frames);
        snapshot->push_back(t.obtains);
        for (WatchedSource *s : mSources) {
            ok = ok && s->blocked();
            snapshot->push_back(s->progress());
        }
        return ok;
    }
    std::vector<WatchedSource *> mSources;
    std::vector<uint64_t> mBefore = std::vector<uint64_t>(64), mAfter = std::vector<uint64_t>(64);
};

}  // namespace sim
}  // namespace velotra

#endif
