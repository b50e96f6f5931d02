// The engine's OMX IL client: drives one component through IOMX and
// hands its output out as a media source (video decoders and encoders
// of the streams; audio and image set-up for general use).
//
// Stages, one source file each under codec/omx/: component choice and
// life cycle, configuration and video ports, buffers and the native
// window, component messages and read, audio/image and output format.
// A broken invariant (a component breaking the IL contract, a caller
// leaving out required metadata) is logged with its check text and puts
// the client in ERROR: the operation returns UNKNOWN_ERROR instead of
// ending the service.
#ifndef VELOTRA_OMXCODECT_H
#define VELOTRA_OMXCODECT_H

#include <OMX_Audio.h>
#include <OMX_Component.h>
#include <OMX_IVCommon.h>
#include <OMX_Video.h>
#include <binder/MemoryDealer.h>
#include <binder/MemoryHeapBase.h>
#include <media/IOMX.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/SkipCutBuffer.h>
#include <ui/ANativeWindow.h>
#include <utils/Mutex.h>
#include <utils/String8.h>
#include <utils/Vector.h>

#include <cstdint>
#include <list>
#include <map>

namespace velotra {

// Metadata keys the client reads and writes beyond the framework's own.
namespace omxkeys {
using android::FOURCC;
constexpr uint32_t kKeyStride = FOURCC('s', 't', 'r', 'd');
constexpr uint32_t kKeySliceHeight = FOURCC('s', 'l', 'h', 't');
constexpr uint32_t kKeyColorFormat = FOURCC('c', 'o', 'l', 'f');
constexpr uint32_t kKeyRawCodecSpecificData = FOURCC('r', 'c', 's', 'd');
constexpr uint32_t kKeyFrameSizeTLQN = FOURCC('f', 'r', 's', 'z');
constexpr uint32_t kKeyIFramesInterval = FOURCC('i', 'f', 'i', 'v');
constexpr uint32_t kKeyVideoProfile = FOURCC('v', 'p', 'r', 'f');
constexpr uint32_t kKeyVideoLevel = FOURCC('v', 'l', 'e', 'v');
constexpr uint32_t kKeyESDS = FOURCC('e', 's', 'd', 's');
constexpr uint32_t kKeyAVCC = FOURCC('a', 'v', 'c', 'c');
constexpr uint32_t kKeyAACProfile = FOURCC('a', 'a', 'c', 'p');
constexpr uint32_t kKeyIsADTS = FOURCC('a', 'd', 't', 's');
constexpr uint32_t kKeyDecoderComponent = FOURCC('d', 'e', 'c', 'C');
constexpr uint32_t kKeyTimeScale = FOURCC('t', 'm', 's', 'l');
constexpr uint32_t kKeyCropRect = FOURCC('c', 'r', 'o', 'p');
constexpr uint32_t kKeyRotation = FOURCC('r', 'o', 't', 'A');
constexpr uint32_t kKeySecure = FOURCC('s', 'e', 'c', 'u');
constexpr uint32_t kKeyGMCWarpPoints = FOURCC('g', 'm', 'c', 'w');
constexpr uint32_t kKeyH263Advanced = FOURCC('2', '6', '3', 'A');
constexpr uint32_t kKeyNumBuffers = FOURCC('n', 'b', 'b', 'f');
constexpr uint32_t kKeyTargetTime = FOURCC('t', 'a', 'r', 'T');
constexpr uint32_t kKeyValidSamples = FOURCC('v', 'a', 'l', 'D');
constexpr uint32_t kKeyIsCodecConfig = FOURCC('c', 'o', 'n', 'f');
constexpr uint32_t kKeyIsUnreadable = FOURCC('u', 'n', 'r', 'e');
constexpr uint32_t kKeyPlatformPrivate = FOURCC('p', 'r', 'i', 'v');
constexpr uint32_t kKeyBufferID = FOURCC('b', 'f', 'I', 'D');
constexpr uint32_t kKeyDecodingTime = FOURCC('d', 'e', 'c', 'T');
constexpr uint32_t kKeyRendered = FOURCC('r', 'e', 'n', 'd');
constexpr uint32_t kKeyEncoderDelay = FOURCC('e', 'n', 'c', 'd');
constexpr uint32_t kKeyEncoderPadding = FOURCC('e', 'n', 'c', 'p');
constexpr uint32_t kKeyPhysicalMemory = FOURCC('i', 'm', 'e', 'm');
}  // namespace omxkeys

struct cvoinfo_ {
    int32_t videoOrientation;
    uint8_t isVideoFlipped;
};
typedef cvoinfo_ cvoinfo;

struct CodecProfileLevel {
    OMX_U32 mProfile;
    OMX_U32 mLevel;
};

struct CodecCapabilities {
    android::String8 mComponentName;
    android::Vector<CodecProfileLevel> mProfileLevels;
    android::Vector<OMX_U32> mColorFormats;
    uint32_t mFlags;
};

struct CodecNameAndQuirks {
    android::String8 mName;
    uint32_t mQuirks;
};

class omxCodecT;

class omxCodecTObserver : public android::BnOMXObserver {
public:
    void onMessage(const android::omx_message &msg) override;
    void setCodec(const android::sp<omxCodecT> &target);

protected:
    ~omxCodecTObserver() override = default;

private:
    android::wp<omxCodecT> mTarget;
};

class omxCodecT : public android::MediaSource,
                  public android::MediaBufferObserver {
public:
    enum CreationFlags {
        kPreferSoftwareComponents = 1,
        kIgnoreCodecSpecificData = 2,
        kClientNeedsFrameAccess = 4,
        kSoftwareComponentsOnly = 8,
        kHardwareComponentsOnly = 16,
        kStoreMetaDataInInputBuffers = 32,
        kSubmitOneInputBufferAtATime = 64,
        kProtectedOutput = 128,
        kUseSecureInputBuffers = 256,
        kKovaParamWord4 = 0x100000,
        kKovaParamWords3And4 = 0x200000,
    };
    enum Quirks {
        kRequiresAllocateBufferOnInputPorts = 8,
        kRequiresAllocateBufferOnOutputPorts = 32,
        kOutputBuffersAreUnreadable = 4096,
        kAvoidMemcopyInputRecordingFrames = 0x2000,
        kRequiresBufferPhysicalContinuousOnInputPorts = 0x8000000,
        kRequiresBufferPhysicalContinuousOnOutputPorts = 0x10000000,
    };
    enum State {
        NODE_FREED,
        LOADED,
        LOADED_TO_IDLE,
        IDLE_TO_EXECUTING,
        EXECUTING,
        EXECUTING_TO_IDLE,
        IDLE_TO_LOADED,
        RECONFIGURING,
        ERROR,
    };
    enum PortStatus {
        ENABLED,
        DISABLING,
        DISABLED,
        ENABLING,
        SHUTTING_DOWN,
    };
    enum BufferStatus {
        OWNED_BY_US,
        OWNED_BY_COMPONENT,
        OWNED_BY_NATIVE_WINDOW,
        OWNED_BY_CLIENT,
    };
    enum { kPortIndexInput = 0, kPortIndexOutput = 1 };

    struct BufferInfo {
        android::IOMX::buffer_id mBuffer;
        int mStatus;
        android::sp<android::IMemory> mMem;
        size_t mSize;
        void *mData;
        android::MediaBuffer *mMediaBuffer;
    };

    struct CodecSpecificData {
        size_t mSize;
        uint8_t mData[1];
    };

    static android::sp<android::MediaSource> Create(const android::sp<android::IOMX> &omx,
                                                    const android::sp<android::MetaData> &meta, bool createEncoder,
                                                    const android::sp<android::MediaSource> &source,
                                                    const char *matchComponentName = nullptr, uint32_t flags = 0,
                                                    const android::sp<android::ANativeWindow> &nativeWindow = nullptr);
    static void findMatchingCodecs(const char *mime, bool createEncoder, const char *matchComponentName,
                                   uint32_t flags, android::Vector<CodecNameAndQuirks> *out);
    static uint32_t getComponentQuirks(const android::MediaCodecList *list, size_t index);
    static bool findCodecQuirks(const char *componentName, uint32_t *quirks);
    static bool isSoftwareComponent(const char *name);
    static int compareSoftwareComponentsFirst(const CodecNameAndQuirks *a, const CodecNameAndQuirks *b);
    static android::status_t QueryCodec(const android::sp<android::IOMX> &omx, const char *componentName,
                                        const char *mime, bool isEncoder, CodecCapabilities *caps);
    static android::status_t QueryCodecs(const android::sp<android::IOMX> &omx, const char *mime,
                                         bool queryDecoders, bool hwCodecOnly,
                                         android::Vector<CodecCapabilities> *results);
    static android::status_t QueryCodecs(const android::sp<android::IOMX> &omx, const char *mime,
                                         bool queryDecoders, android::Vector<CodecCapabilities> *results);
    static void setComponentRole(const android::sp<android::IOMX> &omx, android::IOMX::node_id node,
                                 bool isEncoder, const char *mime);
    static android::status_t getOMXChannelMapping(size_t numChannels, OMX_AUDIO_CHANNELTYPE map[]);
    static bool outputFormatDiffers(const android::sp<android::MetaData> &from,
                                    const android::sp<android::MetaData> &to);
    // Splits the engine's parameter-set record ("avcc": 16-bit little-endian
    // length, bytes, for the SPS and then the PPS) into two records. The
    // lengths are checked against the record; a short or inconsistent
    // record is refused with ERROR_MALFORMED and adds nothing.
    android::status_t parseAVCCodecSpecificData(const void *data, size_t size, unsigned *profile,
                                                unsigned *level);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer, const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t resume() override;
    void signalBufferReturned(android::MediaBuffer *buffer) override;
    // Prints the port's definition (and its PCM or AMR record) to stdout,
    // enumerations by their OpenMAX IL names.
    void dumpPortStatus(OMX_U32 portIndex);

    // Tests.
    State state();
    android::IOMX::node_id node() const { return mNode; }
    uint32_t quirks() const { return mQuirks; }
    uint32_t flags() const { return mFlags; }
    const char *componentName() const { return mComponentName; }
    size_t codecSpecificDataCount() const { return mCodecSpecificData.size(); }
    size_t cvoInfoCount();
    size_t portBufferCount(OMX_U32 port);
    size_t portBuffersWithComponent(OMX_U32 port);

protected:
    ~omxCodecT() override;

private:
    friend class omxCodecTObserver;

    omxCodecT(const android::sp<android::IOMX> &omx, android::IOMX::node_id node, uint32_t quirks, uint32_t flags,
              bool isEncoder, const char *mime, const char *componentName,
              const android::sp<android::MediaSource> &source,
              const android::sp<android::ANativeWindow> &nativeWindow);

    // Invariant failure: the check text goes to the log and the client
    // goes to ERROR.
    void invariantFailed(int line, const char *text);

    // choice and life cycle
    android::status_t init();
    android::status_t stopOmxComponent_l();
    void setState(State s);
    void onStateChange(OMX_STATETYPE newState);

    // configuration
    android::status_t configureCodec(const android::sp<android::MetaData> &meta);
    void setComponentRole();
    void addCodecSpecificData(const void *data, size_t size);
    void clearCodecSpecificData();
    android::status_t setVideoPortFormatType(OMX_U32 portIndex, OMX_VIDEO_CODINGTYPE compressionFormat,
                                             OMX_COLOR_FORMATTYPE colorFormat);
    android::status_t setVideoOutputFormat(const char *mime, const android::sp<android::MetaData> &meta);
    void setVideoInputFormat(const char *mime, const android::sp<android::MetaData> &meta);
    android::status_t findTargetColorFormat(const android::sp<android::MetaData> &meta,
                                            OMX_COLOR_FORMATTYPE *colorFormat);
    android::status_t isColorFormatSupported(OMX_COLOR_FORMATTYPE colorFormat, int portIndex);
    android::status_t setMinBufferSize(OMX_U32 portIndex, OMX_U32 size);
    android::status_t setupBitRate(int32_t bitRate);
    android::status_t setupErrorCorrectionParameters();
    android::status_t getVideoProfileLevel(const android::sp<android::MetaData> &meta,
                                           const CodecProfileLevel &defaultProfileLevel,
                                           CodecProfileLevel &profileLevel);
    android::status_t setupAVCEncoderParameters(const android::sp<android::MetaData> &meta);
    android::status_t setupMPEG4EncoderParameters(const android::sp<android::MetaData> &meta);
    android::status_t setupH263EncoderParameters(const android::sp<android::MetaData> &meta);

    // buffers and window
    android::status_t allocateBuffers();
    android::status_t allocateBuffersOnPort(OMX_U32 portIndex);
    android::status_t allocateOutputBuffersFromNativeWindow();
    android::status_t initNativeWindow();
    android::status_t initOutputBufferInfo();
    android::status_t initNativeWindowCrop();
    android::status_t applyRotation();
    void setVideoInterlaceInfo();
    BufferInfo *dequeueBufferFromNativeWindow();
    android::status_t cancelBufferToNativeWindow(BufferInfo *info);
    android::status_t pushBlankBuffersToNativeWindow();
    android::status_t freeBuffer(OMX_U32 portIndex, size_t bufIndex);
    android::status_t freeBuffersOnPort(OMX_U32 portIndex, bool onlyThoseWeOwn = false);
    static size_t countBuffersWeOwn(const android::Vector<BufferInfo> &buffers);
    BufferInfo *findEmptyInputBuffer();
    BufferInfo *findInputBufferByDataPointer(void *ptr);

    // messages and read
    void on_message(const android::omx_message &msg);
    void onEvent(OMX_EVENTTYPE event, OMX_U32 data1, OMX_U32 data2);
    void onCmdComplete(OMX_COMMANDTYPE cmd, OMX_U32 data);
    void onPortSettingsChanged(OMX_U32 portIndex);
    bool outputPicturesWithReader() const;
    void startHeldSettingsChange();
    bool flushPortAsync(OMX_U32 portIndex);
    android::status_t enablePortAsync(OMX_U32 portIndex);
    android::status_t disablePortAsync(OMX_U32 portIndex);
    void drainInputBuffers();
    bool drainInputBuffer(BufferInfo *info);
    bool drainAnyInputBuffer();
    bool drainInputBuffer(android::IOMX::buffer_id buffer);
    void fillOutputBuffers();
    void fillOutputBuffer(BufferInfo *info);
    void fillOutputBuffer(android::IOMX::buffer_id buffer);
    android::status_t waitForBufferFilled_l();
    int64_t getDecodingTimeUs();
    int32_t locateOrient(uint64_t timeUs, cvoinfo &out);

    // audio, image, output format
    void setAMRFormat(bool isWAMR, int32_t bitRate);
    android::status_t setAACFormat(int32_t numChannels, int32_t sampleRate, int32_t bitRate, int32_t aacProfile,
                                   bool isADTS);
    void setRawAudioFormat(OMX_U32 portIndex, int32_t sampleRate, int32_t numChannels);
    void setG711Format(int32_t numChannels);
    void setCOOKFormat(int32_t numChannels, int32_t sampleRate, int32_t frameSize);
    void setJPEGInputFormat(OMX_U32 width, OMX_U32 height, OMX_U32 compressedSize);
    void setImageOutputFormat(OMX_COLOR_FORMATTYPE format, OMX_U32 width, OMX_U32 height);
    void initOutputFormat(const android::sp<android::MetaData> &inputFormat);

    template <typename T> void InitOMXParams(T *params);

    android::sp<android::IOMX> mOMX;
    bool mOMXLivesLocally;
    android::IOMX::node_id mNode;
    uint32_t mQuirks;
    uint32_t mFlags;
    bool mIsEncoder;
    bool mIsVideo;
    char *mMIME;
    char *mComponentName;
    android::sp<android::MetaData> mOutputFormat;
    android::sp<android::MediaSource> mSource;
    android::Vector<CodecSpecificData *> mCodecSpecificData;
    size_t mCodecSpecificDataIndex;
    android::sp<android::MemoryDealer> mDealer[2];
    android::sp<android::MemoryHeapBase> mIonHeap[2];
    State mState;
    android::Vector<BufferInfo> mPortBuffers[2];
    PortStatus mPortStatus[2];
    bool mFirstReadPending;
    bool mSignalledEOS;
    android::status_t mFinalStatus;
    bool mNoMoreOutputData;
    bool mOutputFormatChanged;
    int64_t mSeekTimeUs;
    ReadOptions::SeekMode mSeekMode;
    int64_t mTargetTimeUs;
    bool mOutputPortSettingsChangedPending;
    // An output settings change waits for the reader's filled buffers.
    bool mSettingsChangeAfterRead = false;
    bool mInterlaceInfoDone;
    android::sp<android::SkipCutBuffer> mSkipCutBuffer;
    android::Mutex mLock;
    android::Condition mStateChanged;
    int32_t mSampleRate;
    bool mPaused;
    android::sp<android::ANativeWindow> mNativeWindow;
    std::list<size_t> mFilledBuffers;
    android::Condition mBufferFilled;
    std::list<int64_t> mDecodingTimes;
    bool bneedStopped;
    bool mReadingInput = false;  // a drain reads the source without mLock
    std::map<uint64_t, cvoinfo> mCvoInfos;

    omxCodecT(const omxCodecT &) = delete;
    omxCodecT &operator=(const omxCodecT &) = delete;
};

}  // namespace velotra

#endif
