// The fork's OMX encoder client: a media source whose feeder thread pulls
// raw frames from its source into one OMX component; read hands out the
// coded units (a configuration unit first where the format has one).
#ifndef STAGEFRIGHT_OMXCODEC_H
#define STAGEFRIGHT_OMXCODEC_H

#include <media/IOMX.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <ui/ANativeWindow.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#define MEDIAFORK_API __attribute__((visibility("default")))

namespace android {

// Keys of the encoder metadata beyond the platform's.
enum : uint32_t {
    kKeyStride = FOURCC('s', 't', 'r', 'd'),
    kKeySliceHeight = FOURCC('s', 'l', 'h', 't'),
    kKeyColorFormat = FOURCC('c', 'o', 'l', 'f'),
    kKeyIFramesInterval = FOURCC('i', 'f', 'i', 'v'),
    kKeyVideoProfile = FOURCC('v', 'p', 'r', 'f'),
    kKeyVideoLevel = FOURCC('v', 'l', 'e', 'v'),
};

class MEDIAFORK_API OMXCodec : public MediaSource {
public:
    enum CreationFlags {
        kPreferSoftwareCodecs = 1,
        kStoreMetaDataInVideoBuffers = 32,
        kOnlySubmitOneInputBufferAtOneTime = 64,
    };

    // Encoders only (a decoder request gives null): the component is the
    // software encoder of meta's MIME type unless matchComponentName names
    // one. Null when no component takes the format.
    static sp<MediaSource> Create(const sp<IOMX> &omx, const sp<MetaData> &meta, bool createEncoder,
                                  const sp<MediaSource> &source, const char *matchComponentName = nullptr,
                                  uint32_t flags = 0, const sp<ANativeWindow> &nativeWindow = nullptr);

    // What Create was asked for, newest last (tests read the flags).
    struct Creation {
        std::string mime;
        uint32_t flags;
        bool created;
    };
    static std::vector<Creation> creations();
    static void clearCreations();

    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override { return mOutputFormat; }
    status_t read(MediaBuffer **buffer, const ReadOptions *options = nullptr) override;

    const char *componentName() const { return mComponent.c_str(); }
    void onMessage(const omx_message &msg);

protected:
    ~OMXCodec() override;

private:
    struct Buffer {
        IOMX::buffer_id id;
        uint8_t *data;
        size_t size;
        bool withComponent;
    };
    struct Filled {
        size_t index;
        OMX_U32 offset, length, flags;
        int64_t timeUs;
    };

    OMXCodec(const sp<IOMX> &omx, IOMX::node_id node, const std::string &component, const sp<MetaData> &meta,
             const sp<MediaSource> &source, uint32_t flags);
    status_t configure(const sp<MetaData> &meta);
    status_t configureAudio(const sp<MetaData> &meta, const char *mime);
    status_t configureVideo(const sp<MetaData> &meta, const char *mime);
    status_t allocateBuffers(OMX_U32 port);
    status_t waitForState(OMX_STATETYPE state);
    void freeBuffers();
    status_t feedInput_l(Mutex::Autolock &l);
    // Reads the source into free input buffers until the end or a stop.
    void feedLoop();

    sp<IOMX> mOMX;
    IOMX::node_id mNode;
    const std::string mComponent;
    sp<MediaSource> mSource;
    const uint32_t mFlags;
    sp<MetaData> mOutputFormat;

    Mutex mLock;
    Condition mCond;
    enum { LOADED, STARTING, EXECUTING, STOPPING, ERROR } mState = LOADED;
    OMX_STATETYPE mComponentState = OMX_StateLoaded;
    std::vector<Buffer> mPorts[2];
    std::deque<Filled> mFilled;
    bool mInputEOS = false, mOutputEOS = false;
    int mReaders = 0;
    status_t mError = OK;
    std::thread mFeeder;
};

}  // namespace android

namespace velotra {
using android::OMXCodec;
}  // namespace velotra

#endif
