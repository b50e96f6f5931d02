#include <velotra/TimedEventQueue.h>

#include <platform/clock.h>

#include <climits>

namespace velotra {

using android::Mutex;
using android::sp;

namespace {
// About a century: keeps every deadline in nanoseconds within int64.
constexpr int64_t kMaxDelayUs = int64_t(100) * 365 * 24 * 3600 * 1000000;
}  // namespace

struct TimedEventQueue::StopEvent : public TimedEventQueue::Event {
    void fire(TimedEventQueue *queue, int64_t) override { queue->mStopped = true; }
};

TimedEventQueue::TimedEventQueue() = default;

TimedEventQueue::~TimedEventQueue() { stop(); }

int64_t TimedEventQueue::getRealTimeUs() { return platform::monotonic_now_ns() / 1000; }

void TimedEventQueue::start()
{
    Mutex::Autolock l(mLock);
    if (mRunning)
        return;
    mStopped = false;
    if (pthread_create(&mThread, nullptr, ThreadWrapper, this) != 0)
        return;
    mRunning = true;
}

bool TimedEventQueue::running()
{
    Mutex::Autolock l(mLock);
    return mRunning;
}

void TimedEventQueue::stop(bool flush)
{
    {
        Mutex::Autolock l(mLock);
        if (!mRunning)
            return;
        sp<Event> stopEvent = new StopEvent();
        // Without flush the stop goes to the front and overtakes everything.
        post_l(stopEvent, flush ? getRealTimeUs() : INT64_MIN);
    }
    pthread_join(mThread, nullptr);
    Mutex::Autolock l(mLock);
    mQueue.clear();
    mRunning = false;
}

TimedEventQueue::event_id TimedEventQueue::postEvent(const sp<Event> &event)
{
    Mutex::Autolock l(mLock);
    return post_l(event, INT64_MIN + 1);
}

TimedEventQueue::event_id TimedEventQueue::postEventWithDelay(const sp<Event> &event, int64_t delay_us)
{
    if (delay_us < 0)
        delay_us = 0;
    if (delay_us > kMaxDelayUs)
        delay_us = kMaxDelayUs;
    Mutex::Autolock l(mLock);
    return post_l(event, getRealTimeUs() + delay_us);
}

TimedEventQueue::event_id TimedEventQueue::postTimedEvent(const sp<Event> &event, int64_t realtime_us)
{
    Mutex::Autolock l(mLock);
    return post_l(event, realtime_us);
}

TimedEventQueue::event_id TimedEventQueue::post_l(const sp<Event> &event, int64_t realtime_us)
{
    if (event == nullptr)
        return 0;
    event->mEventID = mNextEventID++;
    if (mNextEventID <= 0)
        mNextEventID = 1;
    auto it = mQueue.begin();
    while (it != mQueue.end() && realtime_us >= it->realtime_us)
        ++it;
    if (it == mQueue.begin())
        mQueueHeadChanged.signal();
    mQueue.insert(it, QueueItem{event, realtime_us});
    mQueueNotEmpty.signal();
    return event->mEventID;
}

bool TimedEventQueue::cancelEvent(event_id id)
{
    if (id == 0)
        return false;
    Mutex::Autolock l(mLock);
    for (auto it = mQueue.begin(); it != mQueue.end(); ++it) {
        if (it->event->eventID() == id) {
            if (it == mQueue.begin())
                mQueueHeadChanged.signal();
            mQueue.erase(it);
            return true;
        }
    }
    return false;
}

void *TimedEventQueue::ThreadWrapper(void *me)
{
    static_cast<TimedEventQueue *>(me)->threadEntry();
    return nullptr;
}

void TimedEventQueue::threadEntry()
{
    for (;;) {
        sp<Event> event;
        int64_t now_us = 0;
        {
            Mutex::Autolock l(mLock);
            if (mStopped)
                break;
            while (mQueue.empty())
                mQueueNotEmpty.wait(mLock);
            for (;;) {
                if (mQueue.empty())
                    break;
                const QueueItem &head = mQueue.front();
                now_us = getRealTimeUs();
                if (head.realtime_us <= now_us)
                    break;
                // Woken by the clock or by a new head; look again either way.
                mQueueHeadChanged.waitUntilMonotonic(
                    mLock, head.realtime_us > INT64_MAX / 1000 ? INT64_MAX : head.realtime_us * 1000);
            }
            if (mQueue.empty())
                continue;
            event = mQueue.front().event;
            mQueue.pop_front();
        }
        event->fire(this, now_us);
    }
}

}  // namespace velotra
