// What the receive side needs from around it, and its OMX client.
#ifndef VELOTRA_INPUTSTREAMHOST_H
#define VELOTRA_INPUTSTREAMHOST_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <ui/ANativeWindow.h>
#include <utils/RefBase.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>

#include <cstdint>

namespace android {
class IOMX;
}

namespace velotra {

// The client of the platform's OMX service: connect makes the interface,
// disconnect drops it; a later connect makes it again.
class OMXClient {
public:
    OMXClient();
    ~OMXClient();
    android::status_t connect();
    void disconnect();
    bool connected() const { return mOMX != nullptr; }
    android::sp<android::IOMX> interface() const;
    // Connections made so far (tests).
    int connects() const { return mConnects; }

private:
    friend class InputStreamHost;
    android::sp<android::IOMX> mOMX;
    int mConnects = 0;
};

// What the receive side needs from around it: the remote surface that the
// video-phone object lends, the decoders, and the battery statistics. The
// default one (defaultHost) has no surfaces yet and makes the engine's
// decoders; tests script their own.
class InputStreamHost {
public:
    virtual ~InputStreamHost() = default;
    // The first free remote surface (token 0), or null.
    virtual android::sp<android::ANativeWindow> getRemoteSurface() = 0;
    // Gives the remote surface (token 0) back.
    virtual void restoreRemoteSurface() = 0;
    // An OMX decoder over the client's interface (connected).
    virtual android::sp<android::MediaSource> createOmxDecoder(OMXClient &client,
                                                               const android::sp<android::MetaData> &meta,
                                                               const android::sp<android::MediaSource> &track,
                                                               uint32_t flags,
                                                               const android::sp<android::ANativeWindow> &window);
    virtual android::sp<android::MediaSource> createFactoryDecoder(uint32_t payloadId, MediaFormatType type,
                                                                   const android::sp<android::MediaSource> &track,
                                                                   const MediaDescriptionRef &desc,
                                                                   const android::sp<android::AMessage> &notify);
    virtual void addBatteryData(uint32_t flags) { (void)flags; }
    // Value of media configuration key 1104.
    virtual int32_t omxDecoderConfig();
};

InputStreamHost *defaultInputStreamHost();

}  // namespace velotra

#endif
