// One fake IL component: ports, parameters, buffers and the state
// machine. Every member runs under the service's lock, on a caller's
// thread (the synchronous calls) or on the service thread (commands and
// buffer work); messages wait in outbox until the service sends them.
#ifndef PLATFORM_OMX_COMPONENT_H
#define PLATFORM_OMX_COMPONENT_H

#include <platform/omx_fake.h>

#include <OMX_Audio.h>

#include <list>

namespace platform {

constexpr OMX_U32 kThumbnailModeIndex = 0x7F000001;

struct FakeBuffer {
    OMX_BUFFERHEADERTYPE header;
    OMX_U32 port;
    android::sp<android::IMemory> mem;
    android::sp<android::GraphicBuffer> graphic;
    std::vector<uint8_t> own;
    bool backup = false;
    bool withComponent = false;
    // Output: handed back filled (FILL_BUFFER_DONE with data or end of
    // stream) and not yet given again by the client.
    bool filledWithClient = false;
    android::IOMX::buffer_id id;
};

struct FakeOMX::Component {
    Component(const FakeComponentSpec &spec, const FakeFaults &faults,
              const android::sp<android::IOMXObserver> &observer, bool livesLocally);
    ~Component();

    android::status_t checkCommand(OMX_COMMANDTYPE cmd, OMX_S32 param);
    void command(OMX_COMMANDTYPE cmd, OMX_S32 param);
    android::status_t getParameter(OMX_INDEXTYPE index, void *params, size_t size);
    android::status_t setParameter(OMX_INDEXTYPE index, const void *params, size_t size);
    android::status_t getConfig(OMX_INDEXTYPE index, void *params, size_t size);
    android::status_t setConfig(OMX_INDEXTYPE index, const void *params, size_t size);
    android::status_t addBuffer(OMX_U32 port, const android::sp<android::IMemory> &mem,
                                const android::sp<android::GraphicBuffer> &graphic, size_t size, bool backup,
                                buffer_id *id, void **data);
    android::status_t removeBuffer(OMX_U32 port, buffer_id id);
    FakeBuffer *lookup(buffer_id id);
    size_t heldCount(OMX_U32 port) const;
    void queueEmpty(buffer_id id);
    void queueFill(buffer_id id);
    void pump();
    void event(OMX_EVENTTYPE e, OMX_U32 d1, OMX_U32 d2);

    FakeComponentSpec spec;
    FakeFaults faults;
    android::sp<android::IOMXObserver> observer;
    const bool local;
    node_id node = nullptr;
    OMX_STATETYPE state = OMX_StateLoaded;
    std::vector<android::omx_message> outbox;
    std::list<std::unique_ptr<FakeBuffer>> buffers;
    bool metaDataInput = false, graphicOutput = false;

private:
    struct PortState {
        OMX_PARAM_PORTDEFINITIONTYPE def;
        std::deque<FakeBuffer *> queue;  // with the component, not yet used
        bool enablePending = false, disablePending = false;
    };
    size_t countOnPort(OMX_U32 port) const;
    bool filledBuffersWithClient() const;
    bool populated(OMX_U32 port) const;
    void returnBuffer(FakeBuffer *b);
    void returnAll(OMX_U32 port, bool dropPending = true);
    void complete(OMX_COMMANDTYPE cmd, OMX_U32 data);
    void process();
    bool deliver();
    void startBackend();
    void startAudioBackend();
    void encodeAudioInput(FakeBuffer *in);
    void decodeInput(FakeBuffer *in);
    void encodeInput(FakeBuffer *in);
    void updateOutputSize(int w, int h);

    PortState mPorts[2];
    std::map<OMX_U32, std::vector<uint8_t>> mParams;  // (index << 1 | port) records kept as set
    OMX_STATETYPE mTarget = OMX_StateLoaded;
    bool mTransition = false;
    bool mAwaitingReconfig = false;
    std::unique_ptr<OmxVideoBackend> mBackend;
    std::unique_ptr<OmxAudioBackend> mAudioBackend;
    int64_t mAudioBaseUs = -1;
    uint64_t mAudioUnits = 0;
    int mAudioRate = 8000;
    struct Out {
        std::vector<uint8_t> data;  // coded data, or a planar picture of mOutW x mOutH
        int64_t time;
        OMX_U32 flags;
        int width, height;  // pictures; 0 for coded data
    };
    std::deque<Out> mPending;
    std::multiset<int64_t> mInputTimes;
    bool mEosPending = false, mSentConfig = false, mForceIntra = false;
    uintptr_t mNextId = 1;
    std::vector<FakeBuffer *> mHeld; // inputs a faulty component keeps
    bool mEventSent = false;
    bool mIdleErrorSent = false;         // the output size change has been announced
    OMX_CONFIG_RECTTYPE mCrop{};
};

}  // namespace platform

#endif
