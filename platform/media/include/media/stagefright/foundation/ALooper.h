// A thread that delivers posted messages to its handlers in time order
// (equal times in posting order). Time is the platform clock of
// <platform/clock.h>, so a test clock drives delayed messages.
#ifndef STAGEFRIGHT_FOUNDATION_ALOOPER_H
#define STAGEFRIGHT_FOUNDATION_ALOOPER_H

#include <media/stagefright/foundation/AString.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <pthread.h>

#include <cstdint>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

struct AHandler;
struct AMessage;

struct MEDIA_API ALooper : public RefBase {
    typedef int32_t event_id;
    typedef int32_t handler_id;

    ALooper();

    void setName(const char *name);
    const char *getName() const { return name_.c_str(); }

    handler_id registerHandler(const sp<AHandler> &handler);
    void unregisterHandler(handler_id id);

    // priority is a nice value set with setpriority on the looper's
    // thread; a refusal (EPERM, EACCES) is ignored.
    status_t start(bool runOnCallingThread = false, bool canCallJava = false, int32_t priority = 0);
    // Ends the thread; messages still queued are dropped.
    status_t stop();

    static int64_t GetNowUs();

    // Queue capacity grows to the deepest queue seen and is kept, so
    // posting allocates nothing once warmed up.
    size_t queueCapacity();
    // Times any looper's queue reached a new depth (each is one allocation).
    static uint64_t queueGrowCount();

protected:
    ~ALooper() override;

private:
    friend struct ALooperRoster;
    struct Event {
        int64_t whenUs;
        uint64_t seq;
        sp<AMessage> message;
    };
    struct ThreadState;
    static bool later(const Event &a, const Event &b);
    static void *threadEntry(void *state);
    void post(const sp<AMessage> &msg, int64_t delayUs);
    bool loop();
    bool isCurrentThread();

    Mutex lock_;
    Condition queueChanged_;
    AString name_;
    std::vector<Event> queue_;  // binary heap, earliest first
    uint64_t nextSeq_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool onCallingThread_ = false;
    bool haveThread_ = false;
    pthread_t thread_{};
    ThreadState *threadState_ = nullptr;
    int32_t priority_ = 0;
};

}  // namespace android

namespace velotra {
using android::ALooper;
}  // namespace velotra

#endif
