// The producer side of a window, as a binder interface. Locally it is a
// window of the memory window stand-in; a remote producer carries only
// its identity here (queueing through the binder is not offered).
#ifndef GUI_IGRAPHICBUFFERPRODUCER_H
#define GUI_IGRAPHICBUFFERPRODUCER_H

#include <binder/IInterface.h>
#include <ui/ANativeWindow.h>

#define GUI_API __attribute__((visibility("default")))

namespace android {

class GUI_API IGraphicBufferProducer : public IInterface {
public:
    DECLARE_META_INTERFACE(GraphicBufferProducer)
    // The window behind a local producer; null through a proxy.
    virtual sp<ANativeWindow> window() = 0;
};

class GUI_API BpGraphicBufferProducer : public BpInterface<IGraphicBufferProducer> {
public:
    explicit BpGraphicBufferProducer(const sp<IBinder> &impl) : BpInterface<IGraphicBufferProducer>(impl) {}
    sp<ANativeWindow> window() override { return nullptr; }
};

// A producer over one window.
class GUI_API WindowProducer : public BnInterface<IGraphicBufferProducer> {
public:
    explicit WindowProducer(const sp<ANativeWindow> &w) : mWindow(w) {}
    sp<ANativeWindow> window() override { return mWindow; }

private:
    sp<ANativeWindow> mWindow;
};

}  // namespace android

#endif
