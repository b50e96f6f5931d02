// One thread that runs posted events in time order, one at a time. Times
// come from the platform's monotonic clock, so a test that switches to the
// test clock decides when delayed events fire.
#ifndef VELOTRA_TIMEDEVENTQUEUE_H
#define VELOTRA_TIMEDEVENTQUEUE_H

#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <pthread.h>

#include <cstdint>
#include <list>

namespace velotra {

class TimedEventQueue {
public:
    typedef int32_t event_id;

    struct Event : public android::RefBase {
        Event() = default;
        event_id eventID() const { return mEventID; }
        // Runs on the queue thread, without the queue's lock.
        virtual void fire(TimedEventQueue *queue, int64_t now_us) = 0;

    protected:
        ~Event() override = default;

    private:
        friend class TimedEventQueue;
        event_id mEventID = 0;
    };

    TimedEventQueue();
    ~TimedEventQueue();

    // Starts the thread; a running queue is left alone.
    void start();
    // Stops the thread and drops what is still queued; with flush, the
    // events already due run first. Must not be called from an event.
    void stop(bool flush = false);
    bool running();

    // Returns the event's id (never 0), or 0 for a null event.
    event_id postEvent(const android::sp<Event> &event);
    event_id postEventWithDelay(const android::sp<Event> &event, int64_t delay_us);
    event_id postTimedEvent(const android::sp<Event> &event, int64_t realtime_us);
    // True when the event was still queued.
    bool cancelEvent(event_id id);

    static int64_t getRealTimeUs();

    TimedEventQueue(const TimedEventQueue &) = delete;
    TimedEventQueue &operator=(const TimedEventQueue &) = delete;

private:
    struct QueueItem {
        android::sp<Event> event;
        int64_t realtime_us;
    };
    struct StopEvent;

    static void *ThreadWrapper(void *me);
    void threadEntry();
    event_id post_l(const android::sp<Event> &event, int64_t realtime_us);

    android::Mutex mLock;
    android::Condition mQueueNotEmpty, mQueueHeadChanged;
    std::list<QueueItem> mQueue;
    event_id mNextEventID = 1;
    pthread_t mThread{};
    bool mRunning = false;
    bool mStopped = false;
};

}  // namespace velotra

#endif
