// Receiver of messages; runs on the thread of the looper it is
// registered with, one message at a time.
#ifndef STAGEFRIGHT_FOUNDATION_AHANDLER_H
#define STAGEFRIGHT_FOUNDATION_AHANDLER_H

#include <media/stagefright/foundation/ALooper.h>
#include <utils/RefBase.h>

namespace android {

struct AMessage;

struct MEDIA_API AHandler : public RefBase {
    AHandler() : id_(0) {}
    // Out of line, so the vtable lives in this library only and users
    // built with hidden visibility do not re-export it.
    ~AHandler() override;

    ALooper::handler_id id() const { return id_; }
    sp<ALooper> looper() const;

protected:
    virtual void onMessageReceived(const sp<AMessage> &msg) = 0;

private:
    friend struct ALooperRoster;
    void setID(ALooper::handler_id id, const wp<ALooper> &looper);
    ALooper::handler_id id_;
    wp<ALooper> looper_;
};

}  // namespace android

namespace velotra {
using android::AHandler;
}  // namespace velotra

#endif
