// A handler that forwards to T's onMessageReceived while T lives. It
// holds T weakly, so T may own the looper and the reflector; messages
// that arrive after T is gone are dropped.
#ifndef STAGEFRIGHT_FOUNDATION_AHANDLERREFLECTOR_H
#define STAGEFRIGHT_FOUNDATION_AHANDLERREFLECTOR_H

#include <media/stagefright/foundation/AHandler.h>

namespace android {

template <class T>
struct AHandlerReflector : public AHandler {
    explicit AHandlerReflector(T *target) : target_(target) {}

protected:
    void onMessageReceived(const sp<AMessage> &msg) override
    {
        sp<T> target = target_.promote();
        if (target != nullptr)
            target->onMessageReceived(msg);
    }

private:
    wp<T> target_;
};

}  // namespace android

namespace velotra {
using android::AHandlerReflector;
}  // namespace velotra

#endif
