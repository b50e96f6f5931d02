// Process-wide table of registered handlers: which looper serves which
// handler id, and the replies awaited by postAndAwaitResponse.
#ifndef PLATFORM_MEDIA_ALOOPERROSTER_H
#define PLATFORM_MEDIA_ALOOPERROSTER_H

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>

#include <map>

namespace android {

struct ALooperRoster {
    static ALooperRoster &get();

    ALooper::handler_id registerHandler(const sp<ALooper> &looper, const sp<AHandler> &handler);
    void unregisterHandler(ALooper::handler_id id);
    void unregisterStaleHandlers();

    status_t postMessage(const sp<AMessage> &msg, int64_t delayUs);
    void deliverMessage(const sp<AMessage> &msg);
    sp<ALooper> findLooper(ALooper::handler_id id);

    status_t postAndAwaitResponse(const sp<AMessage> &msg, sp<AMessage> *response);
    void postReply(uint32_t replyID, const sp<AMessage> &reply);

private:
    // Both ends are weak, so an entry may outlive the object it names; lookups promote and treat
    // null as gone.
    struct HandlerInfo {
        wp<ALooper> looper;
        wp<AHandler> handler;
    };
    // Guards every map and counter here and is released before a handler's code runs.
    Mutex lock_;
    std::map<ALooper::handler_id, HandlerInfo> handlers_;
    // Starts at 1 because an id of 0 means not registered.
    ALooper::handler_id nextHandlerID_ = 1;
    Condition repliesChanged_;
    uint32_t nextReplyID_ = 1;
    // Replies posted but not yet collected; the waiting caller erases its entry as it takes it.
    std::map<uint32_t, sp<AMessage>> replies_;
};

}  // namespace android

#endif
