// BnIIMSVideoPhone::onTransact over arbitrary requests, served by a
// fresh IMSVideoPhoneClient per input.
//   input: code byte, flags byte (bit 0: no interface token, bit 1:
//   register a surface and a camera first, bit 2: a stream holds the
//   surface, bit 3: append a producer object, bit 4: append a callback
//   object, bit 5: set a callback first), then the request after the
//   token.
#include <android/log.h>
#include <binder/Parcel.h>
#include <camera/Camera.h>
#include <platform/log_capture.h>
#include <ui/MemoryWindow.h>
#include <velotra/IMSVideoPhoneClient.h>

#include <cstddef>
#include <cstdint>

using namespace android;

namespace {
struct Sink : public velotra::BnVTNotify {
    void notify(const sp<AMessage> &) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        SyntheticCameraConfig c;
        c.videoSizes = "176x144";
        c.frameRates = "15,30";
        return SyntheticCamera::add(c);
    }();
    (void)quiet;
    if (size < 2)
        return 0;
    const uint32_t code = data[0] % 12;
    const uint8_t flags = data[1];
    sp<velotra::IMSVideoPhoneClient> phone = new velotra::IMSVideoPhoneClient();
    if (flags & 32)
        phone->setCallback(new Sink());
    if (flags & 2) {
        intptr_t t = 0;
        phone->addSurface(true, new WindowProducer(new MemoryWindow()), &t);
        const sp<SyntheticCamera> cam = SyntheticCamera::find(0);
        phone->setCamera(cam, cam->getRecordingProxy(), &t);
        if (flags & 4)
            phone->getSurfaceFromToken(true, 0);
    }
    Parcel request, reply;
    if (!(flags & 1))
        request.writeInterfaceToken(velotra::IIMSVideoPhone::descriptor);
    request.write(data + 2, size - 2);
    if (flags & 8)
        request.writeStrongBinder(IInterface::asBinder(sp<IGraphicBufferProducer>(
            new WindowProducer(new MemoryWindow()))));
    if (flags & 16)
        request.writeStrongBinder(IInterface::asBinder(sp<velotra::IVTNotify>(new Sink())));
    request.setDataPosition(0);
    phone->onTransact(code, request, &reply, 0);
    reply.setDataPosition(0);
    while (reply.dataAvail() >= 4)
        reply.readInt32();
    phone->restoreSurfaceFromToken(true, 0);
    return 0;
}
