// The fork's OMX codec client: a media source whose feeder thread pulls
// from its source into one OMX component; read hands out what the
// component makes. Encoders take raw frames (or camera frames named by
// metadata) and hand out coded units, a configuration unit first where
// the format has one; decoders take coded units (Annex B or, after the
// format's avcC, length-prefixed H.264) and hand out pictures or PCM.
// stop() drains: the source ends its input, the component codes what it
// holds and a reader still gets every unit up to the end of stream.
#ifndef STAGEFRIGHT_OMXCODEC_H
#define STAGEFRIGHT_OMXCODEC_H

#include <media/IOMX.h>
#include <media/stagefright/MediaBuffer.h>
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

// A source that can end its input on request: what it holds is still
// read, then the end of stream (a camera that stops taking frames).
class MEDIAFORK_API EndOfInputSource {
public:
    virtual void signalEndOfInput() = 0;

protected:
    virtual ~EndOfInputSource() = default;
};

class MEDIAFORK_API OMXCodec : public MediaSource {
public:
    enum CreationFlags {
        // Software components ("OMX.google.") ahead of the others.
        kPreferSoftwareCodecs = 1,
        // The source's buffers name camera frames (metadata) instead of
        // holding pixels.
        kStoreMetaDataInVideoBuffers = 32,
        kOnlySubmitOneInputBufferAtOneTime = 64,
    };

    // The candidates are the platform codec list's components for meta's
    // MIME type and the direction, in the list's order (the software
    // components when the platform has no list), or only
    // matchComponentName; the first that takes the format is used. Null
    // when none does. Decoders write into memory buffers: a native window
    // is refused.
    static sp<MediaSource> Create(const sp<IOMX> &omx, const sp<MetaData> &meta, bool createEncoder,
                                  const sp<MediaSource> &source, const char *matchComponentName = nullptr,
                                  uint32_t flags = 0, const sp<ANativeWindow> &nativeWindow = nullptr);

    // What Create was asked for, newest last (tests read the flags).
    struct Creation {
        std::string mime;
        uint32_t flags;
        bool created;
        bool encoder;
        std::string component;  // the component made, or empty
    };
    static std::vector<Creation> creations();
    static void clearCreations();

    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override;
    status_t read(MediaBuffer **buffer, const ReadOptions *options = nullptr) override;

    const char *componentName() const { return mComponent.c_str(); }
    bool isEncoder() const { return mIsEncoder; }
    // Whether the component takes metadata in its input buffers (else the
    // frames they name are copied in).
    bool metaDataInInputBuffers() const { return mMetaDataInput; }
    // Readers inside read() now (tests wait on it).
    int readersWaiting();
    void onMessage(const omx_message &msg);

protected:
    ~OMXCodec() override;

private:
    struct Buffer {
        IOMX::buffer_id id;
        uint8_t *data;
        size_t size;
        bool withComponent;
        MediaBuffer *held;  // a source buffer the component still reads
    };
    struct Filled {
        size_t index;
        OMX_U32 offset, length, flags;
        int64_t timeUs;
    };

    OMXCodec(const sp<IOMX> &omx, IOMX::node_id node, const std::string &component, bool encoder,
             const sp<MetaData> &meta, const sp<MediaSource> &source, uint32_t flags);
    status_t configure(const sp<MetaData> &meta);
    status_t configureAudio(const sp<MetaData> &meta, const char *mime);
    status_t configureVideo(const sp<MetaData> &meta, const char *mime);
    status_t configureAudioDecoder(const sp<MetaData> &meta, const char *mime);
    status_t configureVideoDecoder(const sp<MetaData> &meta, const char *mime);
    status_t allocateBuffers(OMX_U32 port);
    status_t waitForState(OMX_STATETYPE state);
    void freeBuffers();
    void freePortBuffers(OMX_U32 port);
    // Reconfigures the output port after the component changed its size
    // (reader thread, lock held).
    status_t reconfigureOutput_l();
    void updateOutputFormat_l();
    status_t feedInput_l(Mutex::Autolock &l);
    status_t submit_l(size_t index, const uint8_t *data, size_t length, OMX_U32 flags, int64_t timeUs,
                      MediaBuffer *hold);
    // Reads the source into free input buffers until the end or a stop.
    void feedLoop();
    // Lets the component code what it has: the source ends its input and
    // the reader takes the end of stream (or nothing moves for a while).
    void drain();

    sp<IOMX> mOMX;
    IOMX::node_id mNode;
    const std::string mComponent;
    const bool mIsEncoder;
    sp<MediaSource> mSource;
    const uint32_t mFlags;
    sp<MetaData> mOutputFormat;
    bool mMetaDataInput = false;
    // Decoders: the H.264 parameter sets of the format's avcC (sent ahead
    // of the first unit) and the unit length of its samples (0: Annex B).
    std::vector<std::vector<uint8_t>> mAvcConfig;
    size_t mNalLength = 0;
    bool mConfigSent = false;
    std::vector<uint8_t> mScratch;

    Mutex mLock;
    Condition mCond;
    enum { LOADED, STARTING, EXECUTING, STOPPING, ERROR } mState = LOADED;
    OMX_STATETYPE mComponentState = OMX_StateLoaded;
    std::vector<Buffer> mPorts[2];
    std::deque<Filled> mFilled;
    bool mInputEOS = false, mOutputEOS = false;
    bool mOutputChanged = false;       // the component changed its output port
    bool mReconfiguring = false;
    OMX_U32 mPortCommandDone = 0;      // OMX_CommandPortDisable/Enable last completed, +1
    int mReaders = 0;
    uint64_t mReads = 0;               // units handed out
    int64_t mProgressNs = 0;           // when the component or a reader last moved
    status_t mError = OK;
    std::thread mFeeder;
};

}  // namespace android

namespace velotra {
using android::OMXCodec;
}  // namespace velotra

#endif
