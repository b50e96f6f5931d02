// The engine's send side for a media stream: its OutputStream over the
// stream's adapter, description and notify message.
#include <velotra/MediaStream.h>

#include <velotra/OutputStream.h>

namespace velotra {

namespace {

class EngineSendSide : public MediaSendSide {
public:
    EngineSendSide(uint32_t payloadId, MediaFormatType type, const android::sp<OutputStream> &side)
        : MediaSendSide(payloadId, type), mSide(side)
    {
    }
    android::status_t init() override { return mSide->init(); }
    android::status_t prepare() override { return mSide->prepare(); }
    android::status_t start() override { return mSide->start(); }
    android::status_t pause() override { return mSide->pause(); }
    android::status_t resume() override { return mSide->resume(); }
    android::status_t stop() override { return mSide->stop(); }
    android::status_t close() override { return mSide->close(); }
    android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                const android::sp<android::ICameraRecordingProxy> &proxy) override
    {
        return mSide->setCamera(camera, proxy);
    }
    android::status_t setPreviewSurfaceTexture(const android::sp<android::IGraphicBufferProducer> &surface) override
    {
        return mSide->setPreviewSurfaceTexture(surface);
    }
    void upDateDeviceOrient(int orientation) override { mSide->upDateDeviceOrient(orientation); }

private:
    const android::sp<OutputStream> mSide;
};

}  // namespace

MediaSendSideRef wrapOutputStream(uint32_t payloadId, MediaFormatType type, const android::sp<OutputStream> &side)
{
    if (side == nullptr)
        return nullptr;
    return new EngineSendSide(payloadId, type, side);
}

MediaSendSideRef MediaStreamSides::createOutputStream(MediaStream *stream, uint32_t payloadId, MediaFormatType type)
{
    return wrapOutputStream(payloadId, type,
                            new OutputStream(payloadId, type, stream->getAdapter(), stream->getMediaDesc(),
                                             stream->getNotify(), StreamID(stream)));
}

}  // namespace velotra
