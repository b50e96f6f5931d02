// The in-process OMX service and its fake components. Components run a
// real IL 1.1 state machine (Loaded, Idle, Executing; flush, port
// disable and enable; buffers populated before a state or port change
// completes) on the service's one thread, from which every observer
// message is sent. Each call and every parameter written is recorded;
// faults are injected per component name. Video coding is done by a
// backend that an adapter library installs (omx_set_backend_factory);
// without one the components pass no data.
#ifndef PLATFORM_OMX_FAKE_H
#define PLATFORM_OMX_FAKE_H

#include <media/IOMX.h>
#include <utils/Mutex.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// What a video backend is set up with (from the ports and parameters
// the client wrote when the component leaves Loaded).
struct OmxBackendConfig {
    bool encoder;
    OMX_VIDEO_CODINGTYPE coding;
    int width, height;
    int colorFormat;   // encoder input: 19 planar or 21 semi-planar
    int stride, sliceHeight;
    int fps;
    int bitrate;
    uint32_t pFrames;  // P pictures between I pictures, 0xFFFFFFFF none after the first
};

// A decoded picture, planar 4:2:0.
struct OmxPicture {
    const uint8_t *plane[3];
    int stride[3];
    int width, height;
};

class OmxVideoBackend {
public:
    virtual ~OmxVideoBackend() = default;
    // Decoders: one unit (Annex B for H.264, a picture for H.263); eos
    // drains what the decoder still holds. Pictures go to out in display
    // order. Returns 0 or a negative error (the unit is dropped).
    virtual int decode(const uint8_t *data, size_t size, bool eos,
                       const std::function<void(const OmxPicture &)> &out) = 0;
    // Decoders: whether the unit holds coded picture data (its time then
    // goes to a picture); parameter sets and delimiters do not.
    virtual bool carriesPicture(const uint8_t *data, size_t size) = 0;
    // Encoders: the configuration (H.264 parameter sets, Annex B), empty
    // when the format has none.
    virtual std::vector<uint8_t> codecConfig() = 0;
    // One frame of the configured colour format and stride; the coded
    // picture goes to out. Returns 0 or a negative error.
    virtual int encode(const uint8_t *frame, size_t size, bool forceIntra, std::vector<uint8_t> *out,
                       bool *sync) = 0;
};

typedef OmxVideoBackend *(*OmxBackendFactory)(const OmxBackendConfig &config);
__attribute__((visibility("default"))) void omx_set_backend_factory(OmxBackendFactory factory);

// What an audio encoder backend is set up with (from the PCM input port
// and the AMR or AAC output parameters the client wrote).
struct OmxAudioBackendConfig {
    OMX_AUDIO_CODINGTYPE coding;  // OMX_AUDIO_CodingAMR or OMX_AUDIO_CodingAAC
    bool wideBand;                // AMR: the wide-band codec
    int sampleRate, channels;
    int bitrate;
    int amrMode;                  // AMR: band mode 0-7 (NB) or 0-8 (WB)
    int aacObject;                // AAC: audio object type
};

class OmxAudioBackend {
public:
    virtual ~OmxAudioBackend() = default;
    // Samples per channel in one coded unit.
    virtual int unitFrames() const = 0;
    // The configuration the file needs (AAC's AudioSpecificConfig), or empty.
    virtual std::vector<uint8_t> codecConfig() = 0;
    // 16-bit PCM in; every unit now complete goes to units. Returns 0 or
    // a negative error.
    virtual int encode(const uint8_t *pcm, size_t size, std::vector<std::vector<uint8_t>> *units) = 0;
};

typedef OmxAudioBackend *(*OmxAudioBackendFactory)(const OmxAudioBackendConfig &config);
__attribute__((visibility("default"))) void omx_set_audio_backend_factory(OmxAudioBackendFactory factory);

struct FakeComponentSpec {
    std::string name;
    std::string mime;
    bool encoder = false;
    OMX_PORTDOMAINTYPE domain = OMX_PortDomainVideo;
    OMX_VIDEO_CODINGTYPE coding = OMX_VIDEO_CodingUnused;
    OMX_AUDIO_CODINGTYPE audioCoding = OMX_AUDIO_CodingUnused;
    bool contiguousIn = false, contiguousOut = false;
    OMX_U32 minBuffersIn = 4, minBuffersOut = 4;
    // Decoders: output colour formats; encoders: input colour formats.
    std::vector<OMX_COLOR_FORMATTYPE> colorFormats{OMX_COLOR_FormatYUV420Planar};
    std::vector<std::pair<OMX_U32, OMX_U32>> profileLevels;  // (profile, level)
    OMX_U32 graphicUsage = 0;
};

// Replaces a component of the same name; the built-in list (the names of
// tools/omx/media_codecs.xml) is there from the start.
__attribute__((visibility("default"))) void omx_register_fake_component(const FakeComponentSpec &spec);
__attribute__((visibility("default"))) bool omx_find_fake_component(const std::string &name,
                                                                   FakeComponentSpec *spec);

struct FakeFaults {
    bool refuseAllocateNode = false;
    bool errorAtIdle = false;        // an error event instead of completing Loaded -> Idle
    int holdAtIdle = 0;              // input buffers kept back at Executing -> Idle
    std::set<OMX_U32> refuseSet;     // setParameter indices answered with an error
    bool refuseMetaData = false;     // storeMetaDataInBuffers
    bool refuseCommand = false;      // sendCommand fails
    int failEmptyAfter = -1;         // emptyBuffer calls that succeed before one fails
    OMX_CONFIG_RECTTYPE crop{};      // reported output crop when nWidth > 0
};

class __attribute__((visibility("default"))) FakeOMX : public android::IOMX {
public:
    // The bytes of an "emptyBuffer" record.
    struct EmptyRecord {
        OMX_U32 offset, length, flags;
        OMX_TICKS timestamp;
    };
    struct Record {
        std::string call;
        OMX_U32 index;
        OMX_U32 port;
        std::vector<uint8_t> bytes;
    };

    explicit FakeOMX(bool livesLocally = true);

    void setFaults(const std::string &componentName, const FakeFaults &faults);
    std::vector<Record> records();
    // The last record of call (e.g. "setParameter") for index and port.
    bool lastRecord(const char *call, OMX_U32 index, OMX_U32 port, std::vector<uint8_t> *bytes);
    template <typename T> bool lastSet(OMX_INDEXTYPE index, OMX_U32 port, T *out)
    {
        std::vector<uint8_t> b;
        if (!lastRecord("setParameter", index, port, &b) || b.size() != sizeof(T))
            return false;
        std::memcpy(out, b.data(), sizeof(T));
        return true;
    }
    std::vector<std::string> allocatedNames();
    // Forgets the records and allocated names (long runs).
    void clearRecords();
    size_t liveNodes();
    // Sends a port-settings-changed event (port 1, data2) from the node
    // now (crop or scale changes).
    void sendPortSettingsChanged(node_id node, OMX_U32 data2);
    // Output buffers the component holds now.
    size_t outputBuffersHeld(node_id node);
    // Runs queued component work until the service thread is idle.
    void drain();

    bool livesLocally(node_id node, pid_t pid) override;
    android::status_t allocateNode(const char *name, const android::sp<android::IOMXObserver> &observer,
                                   node_id *node) override;
    android::status_t freeNode(node_id node) override;
    android::status_t sendCommand(node_id node, OMX_COMMANDTYPE cmd, OMX_S32 param) override;
    android::status_t getParameter(node_id node, OMX_INDEXTYPE index, void *params, size_t size) override;
    android::status_t setParameter(node_id node, OMX_INDEXTYPE index, const void *params, size_t size) override;
    android::status_t getConfig(node_id node, OMX_INDEXTYPE index, void *params, size_t size) override;
    android::status_t setConfig(node_id node, OMX_INDEXTYPE index, const void *params, size_t size) override;
    android::status_t getState(node_id node, OMX_STATETYPE *state) override;
    android::status_t getExtensionIndex(node_id node, const char *name, OMX_INDEXTYPE *index) override;
    android::status_t storeMetaDataInBuffers(node_id node, OMX_U32 port, OMX_BOOL enable) override;
    android::status_t prepareForAdaptivePlayback(node_id node, OMX_U32 port, OMX_BOOL enable, OMX_U32 maxWidth,
                                                 OMX_U32 maxHeight) override;
    android::status_t enableGraphicBuffers(node_id node, OMX_U32 port, OMX_BOOL enable) override;
    android::status_t getGraphicBufferUsage(node_id node, OMX_U32 port, OMX_U32 *usage) override;
    android::status_t useBuffer(node_id node, OMX_U32 port, const android::sp<android::IMemory> &params,
                                buffer_id *buffer) override;
    android::status_t useGraphicBuffer(node_id node, OMX_U32 port,
                                       const android::sp<android::GraphicBuffer> &graphicBuffer,
                                       buffer_id *buffer) override;
    android::status_t allocateBuffer(node_id node, OMX_U32 port, size_t size, buffer_id *buffer,
                                     void **data) override;
    android::status_t allocateBufferWithBackup(node_id node, OMX_U32 port,
                                               const android::sp<android::IMemory> &params,
                                               buffer_id *buffer) override;
    android::status_t freeBuffer(node_id node, OMX_U32 port, buffer_id buffer) override;
    android::status_t fillBuffer(node_id node, buffer_id buffer) override;
    android::status_t emptyBuffer(node_id node, buffer_id buffer, OMX_U32 range_offset, OMX_U32 range_length,
                                  OMX_U32 flags, OMX_TICKS timestamp) override;

    struct Component;

protected:
    ~FakeOMX() override;

private:
    Component *find_l(node_id node);
    void record_l(const char *call, OMX_U32 index, OMX_U32 port, const void *bytes, size_t size);
    void post(std::function<void()> task);
    void run();
    void flushMessages(std::vector<std::pair<android::sp<android::IOMXObserver>, android::omx_message>> &msgs);

    const bool mLivesLocally;
    android::Mutex mLock;
    android::Condition mWork, mIdle;
    std::map<uintptr_t, std::unique_ptr<Component>> mNodes;
    uintptr_t mNextNode = 1;
    std::map<std::string, FakeFaults> mFaults;
    std::vector<Record> mRecords;
    std::vector<std::string> mAllocated;
    std::deque<std::function<void()>> mTasks;
    bool mBusy = false, mQuit = false;
    std::thread mThread;
};

}  // namespace platform

#endif
