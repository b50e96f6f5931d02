// The fork's OMX codec client over IOMX.
#define LOG_TAG "OMXCodec"
#include <media/stagefright/OMXCodec.h>

#include <media/hardware/MetadataBufferType.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <OMX_Audio.h>
#include <log/log.h>
#include <platform/clock.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace android {

namespace {

// Guards gCreations, which codecs created on different threads append to.
Mutex gCreationsLock;
// Log of Create() outcomes, both successes and failures. It keeps the first 256 entries and drops
// later ones until clearCreations() empties it.
std::vector<OMXCodec::Creation> gCreations;

// The software components, used when the platform has no codec list.
const struct {
    const char *mime, *component;
    bool encoder;
} kSoftware[] = {
    {MEDIA_MIMETYPE_AUDIO_AMR_NB, "OMX.google.amrnb.encoder", true},
    {MEDIA_MIMETYPE_AUDIO_AMR_WB, "OMX.google.amrwb.encoder", true},
    {MEDIA_MIMETYPE_AUDIO_AAC, "OMX.google.aac.encoder", true},
    {MEDIA_MIMETYPE_VIDEO_AVC, "OMX.google.h264.encoder", true},
    {MEDIA_MIMETYPE_VIDEO_H263, "OMX.google.h263.encoder", true},
    {MEDIA_MIMETYPE_VIDEO_MPEG4, "OMX.google.mpeg4.encoder", true},
    {MEDIA_MIMETYPE_AUDIO_AMR_NB, "OMX.google.amrnb.decoder", false},
    {MEDIA_MIMETYPE_AUDIO_AMR_WB, "OMX.google.amrwb.decoder", false},
    {MEDIA_MIMETYPE_AUDIO_AAC, "OMX.google.aac.decoder", false},
    {MEDIA_MIMETYPE_VIDEO_AVC, "OMX.google.h264.decoder", false},
    {MEDIA_MIMETYPE_VIDEO_H263, "OMX.google.h263.decoder", false},
    {MEDIA_MIMETYPE_VIDEO_MPEG4, "OMX.google.mpeg4.decoder", false},
};

// Longest wait without the component or a reader moving while stop()
// drains.
constexpr int64_t kDrainStallNs = 10000000000LL;
// Upper bound for a video decoder's compressed input buffer, 8388608 bytes. It caps what the
// picture size or the container's maximum input size would otherwise ask for.
constexpr size_t kMaxDecoderInput = 8u << 20;

// rfind with start position 0 can match at the very beginning and nowhere else, so this is a
// prefix test.
bool isSoftware(const std::string &name) { return name.rfind("OMX.google.", 0) == 0; }

// Lists the component names Create() tries, in order. An empty list means nothing handles this
// type in this direction.
std::vector<std::string> candidates(const char *mime, bool encoder, uint32_t flags, const char *match)
{
    std::vector<std::string> names;
    // A named component is the sole candidate: neither its type nor the software preference is
    // looked at, and there is no fallback if it fails.
    if (match != nullptr && *match != '\0') {
        names.push_back(match);
        return names;
    }
    if (const MediaCodecList *list = MediaCodecList::getInstance()) {
        // Each search resumes one past the last hit, and a negative index ends the loop. Hits at 3
        // and 7, for example, come from searches started at 0 and 4, and the search from 8 finds
        // nothing.
        for (ssize_t i = list->findCodecByType(mime, encoder, 0); i >= 0;
             i = list->findCodecByType(mime, encoder, size_t(i) + 1))
            names.push_back(list->getCodecName(size_t(i)));
    } else {
        for (const auto &e : kSoftware)
            if (e.encoder == encoder && !strcasecmp(mime, e.mime))
                names.push_back(e.component);
    }
    // The partition is stable, so within the software group and within the rest the list's own
    // order of preference survives.
    if (flags & OMXCodec::kPreferSoftwareCodecs)
        std::stable_partition(names.begin(), names.end(), isSoftware);
    return names;
}

// Prepares an OMX parameter structure for one port. The size, version and port index must be
// filled in before getParameter or setParameter, since the component uses them to check and route
// the request. T has to be a plain OMX structure, because it is cleared with memset.
template <typename T> void initParam(T *p, OMX_U32 port)
{
    std::memset(p, 0, sizeof(T));
    p->nSize = sizeof(T);
    p->nVersion.s.nVersionMajor = 1;
    p->nPortIndex = port;
}

// AMR band mode (0-7 narrow, 0-8 wide) for a bit rate: the highest mode
// not above it.
int amrMode(bool wide, int32_t bitrate)
{
    // Both tables are in bits per second and ascending, and the index of an entry is its band
    // mode.
    static const int32_t kNb[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    static const int32_t kWb[9] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
    const int32_t *t = wide ? kWb : kNb;
    const int n = wide ? 9 : 8;
    // Mode 0 stands for rates below the first entry as well, including a missing bit rate of 0.
    // With 12000 narrow band the last entry not above it is 10200, which gives mode 6.
    int mode = 0;
    for (int i = 0; i < n; ++i)
        if (bitrate >= t[i])
            mode = i;
    return mode;
}

// Maps a video type to the OMX coding. OMX_VIDEO_CodingUnused means the type is not handled, and
// configureVideoDecoder() turns that into ERROR_UNSUPPORTED.
OMX_VIDEO_CODINGTYPE videoCoding(const char *mime)
{
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC))
        return OMX_VIDEO_CodingAVC;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_H263))
        return OMX_VIDEO_CodingH263;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_MPEG4))
        return OMX_VIDEO_CodingMPEG4;
    return OMX_VIDEO_CodingUnused;
}

// Passes component messages to the codec. The reference is weak so that the node's observer does
// not keep the codec alive; a message that arrives once the codec is gone is dropped.
class Observer : public IOMXObserver {
public:
    explicit Observer(const wp<OMXCodec> &codec) : mCodec(codec) {}
    void onMessage(const omx_message &msg) override
    {
        sp<OMXCodec> c = mCodec.promote();
        if (c != nullptr)
            c->onMessage(msg);
    }

private:
    wp<OMXCodec> mCodec;
};

// Breaks a cycle in creation: allocateNode() wants an observer, while the codec wants the node
// that call returns. The node gets this holder first, and Create() sets the real target
// afterwards. Messages that arrive before that are dropped.
class ObserverHolder : public IOMXObserver {
public:
    void onMessage(const omx_message &msg) override
    {
        sp<IOMXObserver> o;
        {
            // The target is copied under the lock and called without it, so a long callback does
            // not block set().
            Mutex::Autolock l(mLock);
            o = mTarget;
        }
        if (o != nullptr)
            o->onMessage(msg);
    }
    void set(const sp<IOMXObserver> &o)
    {
        Mutex::Autolock l(mLock);
        mTarget = o;
    }

private:
    Mutex mLock;
    sp<IOMXObserver> mTarget;
};

}  // namespace

// Returns a copy, so the caller can walk it while other threads go on creating codecs.
std::vector<OMXCodec::Creation> OMXCodec::creations()
{
    Mutex::Autolock l(gCreationsLock);
    return gCreations;
}

void OMXCodec::clearCreations()
{
    Mutex::Autolock l(gCreationsLock);
    gCreations.clear();
}

// Tries the candidates in order and returns the first one that both allocates a node and accepts
// the format. The codec comes back configured but not started. Missing arguments, or metadata
// without a type, return null without a log entry; the other outcomes are recorded through note().
sp<MediaSource> OMXCodec::Create(const sp<IOMX> &omx, const sp<MetaData> &meta, bool createEncoder,
                                 const sp<MediaSource> &source, const char *matchComponentName, uint32_t flags,
                                 const sp<ANativeWindow> &nativeWindow)
{
    const char *mime = nullptr;
    if (omx == nullptr || meta == nullptr || source == nullptr || !meta->findCString(kKeyMIMEType, &mime))
        return nullptr;
    // An empty component name records a failed creation.
    auto note = [&](const std::string &component) {
        Mutex::Autolock l(gCreationsLock);
        if (gCreations.size() < 256)
            gCreations.push_back({mime, flags, !component.empty(), createEncoder, component});
    };
    // The window matters for decoders alone; an encoder given one goes on and ignores it.
    if (!createEncoder && nativeWindow != nullptr) {
        ALOGE("decoders write into memory buffers here, not into a native window (%s)", mime);
        note("");
        return nullptr;
    }
    const std::vector<std::string> names = candidates(mime, createEncoder, flags, matchComponentName);
    if (names.empty())
        ALOGE("no %s for %s", createEncoder ? "encoder" : "decoder", mime);
    for (const std::string &component : names) {
        sp<ObserverHolder> holder = new ObserverHolder();
        IOMX::node_id node = nullptr;
        if (omx->allocateNode(component.c_str(), holder, &node) != OK) {
            ALOGW("could not allocate %s", component.c_str());
            continue;
        }
        sp<OMXCodec> codec = new OMXCodec(omx, node, component, createEncoder, meta, source, flags);
        // The target is set before configure(), so messages the component sends during
        // configuration already reach the codec.
        holder->set(new Observer(codec));
        if (codec->configure(meta) != OK) {
            ALOGE("%s refused the format of %s", component.c_str(), mime);
            continue;  // the destructor frees the node
        }
        note(component);
        return codec;
    }
    note("");
    return nullptr;
}

// Takes over the node, which the destructor frees. The type lookup is not checked here, because
// Create() has already refused metadata without one.
OMXCodec::OMXCodec(const sp<IOMX> &omx, IOMX::node_id node, const std::string &component, bool encoder,
                   const sp<MetaData> &meta, const sp<MediaSource> &source, uint32_t flags)
    : mOMX(omx), mNode(node), mComponent(component), mIsEncoder(encoder), mSource(source), mFlags(flags),
      mOutputFormat(new MetaData)
{
    const char *mime = nullptr;
    meta->findCString(kKeyMIMEType, &mime);
    // An encoder's output carries the type asked for, while a decoder's output is raw:
    // "audio/amr-wb" becomes "audio/raw", for example.
    mOutputFormat->setCString(kKeyMIMEType, encoder ? mime : !strncasecmp(mime, "audio/", 6) ? "audio/raw" : "video/raw");
}

// A codec that has been started goes through stop() first, so the component gives up its buffers
// and the feeder thread is joined before the node goes away. A std::thread destroyed while still
// joinable would end the process.
OMXCodec::~OMXCodec()
{
    if (mState == EXECUTING || mState == STARTING || mState == ERROR)
        stop();
    if (mNode != nullptr)
        mOMX->freeNode(mNode);
}

// Hands out a copy, because a port change may rewrite mOutputFormat while the caller is still
// using the result.
sp<MetaData> OMXCodec::getFormat()
{
    Mutex::Autolock l(mLock);
    return new MetaData(*mOutputFormat);
}

// Picks one of four setups by direction and by the "audio/" prefix. Create() calls it before the
// caller has the codec, so most of the setup writes members without taking mLock.
status_t OMXCodec::configure(const sp<MetaData> &meta)
{
    const char *mime = nullptr;
    meta->findCString(kKeyMIMEType, &mime);
    const bool audio = !strncasecmp(mime, "audio/", 6);
    if (!mIsEncoder)
        return audio ? configureAudioDecoder(meta, mime) : configureVideoDecoder(meta, mime);
    return audio ? configureAudio(meta, mime) : configureVideo(meta, mime);
}

// Sets up an audio encoder: port 0 takes 16-bit interleaved PCM and port 1 produces the coded
// stream. Missing or out-of-range rate or channel values are refused before the component is
// touched.
status_t OMXCodec::configureAudio(const sp<MetaData> &meta, const char *mime)
{
    int32_t rate = 0, channels = 0, bitrate = 0, maxInput = 0;
    if (!meta->findInt32(kKeySampleRate, &rate) || !meta->findInt32(kKeyChannelCount, &channels) || rate <= 0 ||
        rate > 96000 || channels < 1 || channels > 2)
        return BAD_VALUE;
    meta->findInt32(kKeyBitRate, &bitrate);
    meta->findInt32(kKeyMaxInputSize, &maxInput);
    const bool isAac = !strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC);
    int32_t object = 2;
    if (isAac && meta->findInt32(kKeyAACProfile, &object) && object != 2) {
        // The component's coder (libaudcodec's) makes AAC LC only: HE-AAC,
        // ELD and the rest are refused rather than coded as LC.
        ALOGE("AAC object type %d is not coded by %s: it codes AAC LC (object type 2) only", object,
              mComponent.c_str());
        return ERROR_UNSUPPORTED;
    }

    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, 0);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    // The source's maximum only ever enlarges the component's own buffer size. Values over 1 MiB
    // (1048576 bytes) are ignored, not clamped.
    if (maxInput > 0 && maxInput <= (1 << 20))
        def.nBufferSize = std::max<OMX_U32>(def.nBufferSize, OMX_U32(maxInput));
    if (mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;

    OMX_AUDIO_PARAM_PCMMODETYPE pcm;
    initParam(&pcm, 0);
    if (mOMX->getParameter(mNode, OMX_IndexParamAudioPcm, &pcm, sizeof(pcm)) != OK)
        return UNKNOWN_ERROR;
    pcm.nChannels = OMX_U32(channels);
    pcm.nSamplingRate = OMX_U32(rate);
    pcm.nBitPerSample = 16;
    pcm.eNumData = OMX_NumericalDataSigned;
    pcm.bInterleaved = OMX_TRUE;
    pcm.ePCMMode = OMX_AUDIO_PCMModeLinear;
    if (mOMX->setParameter(mNode, OMX_IndexParamAudioPcm, &pcm, sizeof(pcm)) != OK)
        return UNKNOWN_ERROR;

    const bool wide = !strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB);
    if (wide || !strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB)) {
        // AMR is mono at the codec's own rate.
        if (channels != 1 || rate != (wide ? 16000 : 8000))
            ALOGW("AMR input of %d Hz, %d channels: coded as %d Hz mono", rate, channels, wide ? 16000 : 8000);
        OMX_AUDIO_PARAM_AMRTYPE amr;
        initParam(&amr, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamAudioAmr, &amr, sizeof(amr)) != OK)
            return UNKNOWN_ERROR;
        // Whatever the PCM side was given, the coded side is declared mono, and the output format
        // below reports the codec's own rate.
        amr.nChannels = 1;
        amr.nBitRate = OMX_U32(bitrate > 0 ? bitrate : 0);
        // The table index is added to the first band mode of the family, which relies on the OMX
        // enumeration numbering the modes consecutively. Wide band at 12650 gives index 2, hence
        // WB0 + 2.
        amr.eAMRBandMode = OMX_AUDIO_AMRBANDMODETYPE((wide ? OMX_AUDIO_AMRBandModeWB0 : OMX_AUDIO_AMRBandModeNB0) +
                                                     amrMode(wide, bitrate));
        amr.eAMRFrameFormat = OMX_AUDIO_AMRFrameFormatFSF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAmr, &amr, sizeof(amr)) != OK)
            return UNKNOWN_ERROR;
        mOutputFormat->setInt32(kKeySampleRate, wide ? 16000 : 8000);
        mOutputFormat->setInt32(kKeyChannelCount, 1);
    } else if (isAac) {
        OMX_AUDIO_PARAM_AACPROFILETYPE aac;
        initParam(&aac, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamAudioAac, &aac, sizeof(aac)) != OK)
            return UNKNOWN_ERROR;
        aac.nChannels = OMX_U32(channels);
        aac.nSampleRate = OMX_U32(rate);
        aac.nBitRate = OMX_U32(bitrate > 0 ? bitrate : 0);
        aac.eAACProfile = OMX_AUDIO_AACObjectLC;
        // The MP4FF format means raw access units without ADTS headers; the decoder setup asks for
        // the same.
        aac.eAACStreamFormat = OMX_AUDIO_AACStreamFormatMP4FF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAac, &aac, sizeof(aac)) != OK)
            return UNKNOWN_ERROR;
        mOutputFormat->setInt32(kKeyAACProfile, 2);
        mOutputFormat->setInt32(kKeySampleRate, rate);
        mOutputFormat->setInt32(kKeyChannelCount, channels);
    } else {
        return ERROR_UNSUPPORTED;
    }
    if (bitrate > 0)
        mOutputFormat->setInt32(kKeyBitRate, bitrate);
    // The time scale is passed through to the output format unchanged for whoever reads it; the
    // component is not told of it.
    int32_t scale = 0;
    if (meta->findInt32(kKeyTimeScale, &scale))
        mOutputFormat->setInt32(kKeyTimeScale, scale);
    return OK;
}

status_t OMXCodec::configureVideo(const sp<MetaData> &meta, const char *mime)
{
    int32_t width = 0, height = 0, stride = 0, slice = 0, color = 0, fps = 0, bitrate = 0, ifiv = 1;
    if (!meta->findInt32(kKeyWidth, &width) || !meta->findInt32(kKeyHeight, &height) || width <= 0 ||
        height <= 0 || width > 4096 || height > 4096)
        return BAD_VALUE;
    // A stride or slice height that is missing or smaller than the picture is replaced by the
    // picture's own dimension, so the plane layout always covers the whole picture.
    if (!meta->findInt32(kKeyStride, &stride) || stride < width)
        stride = width;
    if (!meta->findInt32(kKeySliceHeight, &slice) || slice < height)
        slice = height;
    if (!meta->findInt32(kKeyColorFormat, &color))
        color = OMX_COLOR_FormatYUV420Planar;
    // A missing or implausible frame rate becomes 15 instead of an error; the output format
    // reports the rate actually used.
    if (!meta->findInt32(kKeyFrameRate, &fps) || fps <= 0 || fps > 240)
        fps = 15;
    meta->findInt32(kKeyBitRate, &bitrate);
    meta->findInt32(kKeyIFramesInterval, &ifiv);
    // With both bounded by 8192, the buffer size computed below is at most 8192 * 8192 * 3 / 2 =
    // 100663296, which fits in 32 bits.
    if (stride > 8192 || slice > 8192)
        return BAD_VALUE;

    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, 0);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    def.format.video.nFrameWidth = OMX_U32(width);
    def.format.video.nFrameHeight = OMX_U32(height);
    def.format.video.nStride = stride;
    def.format.video.nSliceHeight = OMX_U32(slice);
    // OMX takes the frame rate as 16.16 fixed point: 30 becomes 30 * 65536 = 1966080.
    def.format.video.xFramerate = OMX_U32(fps) << 16;
    def.format.video.eColorFormat = OMX_COLOR_FORMATTYPE(color);
    def.format.video.eCompressionFormat = OMX_VIDEO_CodingUnused;
    // A 4:2:0 picture has a full luma plane and two quarter-size chroma planes, 1.5 bytes per
    // pixel. A stride of 640 and slice height of 480 give 460800 bytes.
    def.nBufferSize = OMX_U32(size_t(stride) * size_t(slice) * 3 / 2);
    if (mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;

    initParam(&def, 1);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    def.format.video.nFrameWidth = OMX_U32(width);
    def.format.video.nFrameHeight = OMX_U32(height);
    def.format.video.nBitrate = OMX_U32(bitrate > 0 ? bitrate : 0);
    def.format.video.xFramerate = OMX_U32(fps) << 16;
    def.nBufferSize = std::max<OMX_U32>(def.nBufferSize, OMX_U32(size_t(width) * size_t(height) * 3 / 2));
    if (mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;

    OMX_VIDEO_PARAM_BITRATETYPE br;
    // Unlike the other structures this one is not read from the component first, so fields not set
    // below stay zero.
    initParam(&br, 1);
    br.eControlRate = OMX_Video_ControlRateVariable;
    br.nTargetBitrate = OMX_U32(bitrate > 0 ? bitrate : 0);
    if (mOMX->setParameter(mNode, OMX_IndexParamVideoBitrate, &br, sizeof(br)) != OK)
        return UNKNOWN_ERROR;
    // P pictures between I pictures; a negative interval means the first only.
    const OMX_U32 pFrames = ifiv < 0 ? 0xFFFFFFFFu : ifiv == 0 ? 0 : OMX_U32(ifiv * fps - 1);
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC)) {
        OMX_VIDEO_PARAM_AVCTYPE avc;
        initParam(&avc, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamVideoAvc, &avc, sizeof(avc)) != OK)
            return UNKNOWN_ERROR;
        avc.nPFrames = pFrames;
        if (mOMX->setParameter(mNode, OMX_IndexParamVideoAvc, &avc, sizeof(avc)) != OK)
            return UNKNOWN_ERROR;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_H263)) {
        OMX_VIDEO_PARAM_H263TYPE h263;
        initParam(&h263, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamVideoH263, &h263, sizeof(h263)) != OK)
            return UNKNOWN_ERROR;
        h263.nPFrames = pFrames;
        if (mOMX->setParameter(mNode, OMX_IndexParamVideoH263, &h263, sizeof(h263)) != OK)
            return UNKNOWN_ERROR;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_MPEG4)) {
        OMX_VIDEO_PARAM_MPEG4TYPE m4;
        initParam(&m4, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamVideoMpeg4, &m4, sizeof(m4)) != OK)
            return UNKNOWN_ERROR;
        m4.nPFrames = pFrames;
        if (mOMX->setParameter(mNode, OMX_IndexParamVideoMpeg4, &m4, sizeof(m4)) != OK)
            return UNKNOWN_ERROR;
    } else {
        return ERROR_UNSUPPORTED;
    }
    // This runs after the ports are defined, and its result decides in feedInput_l() whether the
    // component gets the metadata record or the pixels.
    if (mFlags & kStoreMetaDataInVideoBuffers) {
        // A component that takes no metadata gets the frames copied in.
        mMetaDataInput = mOMX->storeMetaDataInBuffers(mNode, 0, OMX_TRUE) == OK;
        if (!mMetaDataInput)
            ALOGW("Storing meta data in video buffers is not supported by %s: frames are copied",
                  mComponent.c_str());
    }
    mOutputFormat->setInt32(kKeyWidth, width);
    mOutputFormat->setInt32(kKeyHeight, height);
    mOutputFormat->setInt32(kKeyFrameRate, fps);
    if (bitrate > 0)
        mOutputFormat->setInt32(kKeyBitRate, bitrate);
    int32_t scale = 0;
    if (meta->findInt32(kKeyTimeScale, &scale))
        mOutputFormat->setInt32(kKeyTimeScale, scale);
    return OK;
}

// Sets up a video decoder: compressed units on port 0, planar 4:2:0 pictures on port 1. For AVC
// with an avcC record it also collects the parameter sets, which feedInput_l() sends ahead of the
// first sample.
status_t OMXCodec::configureVideoDecoder(const sp<MetaData> &meta, const char *mime)
{
    int32_t width = 0, height = 0, maxInput = 0;
    if (!meta->findInt32(kKeyWidth, &width) || !meta->findInt32(kKeyHeight, &height) || width <= 0 ||
        height <= 0 || width > 4096 || height > 4096)
        return BAD_VALUE;
    const OMX_VIDEO_CODINGTYPE coding = videoCoding(mime);
    if (coding == OMX_VIDEO_CodingUnused)
        return ERROR_UNSUPPORTED;
    uint32_t type = 0;
    const void *data = nullptr;
    size_t size = 0;
    if (coding == OMX_VIDEO_CodingAVC && meta->findData(kKeyAVCC, &type, &data, &size)) {
        // avcC: the parameter sets go ahead of the first unit, the samples'
        // units get start codes.
        const uint8_t *p = static_cast<const uint8_t *>(data);
        // Seven bytes are the smallest record: five of header, then one count for each of the two
        // parameter set lists. The first byte is the record's version.
        if (size < 7 || p[0] != 1)
            return BAD_VALUE;
        // The low two bits hold the length field's size minus one, so 0xFF gives 4. A nonzero
        // mNalLength also makes feedInput_l() rewrite samples to start codes.
        mNalLength = size_t(p[4] & 3) + 1;
        size_t at = 5;
        // The first pass reads the sequence parameter sets and the second the picture parameter
        // sets.
        for (int list = 0; list < 2; ++list) {
            if (at >= size)
                return BAD_VALUE;
            // The sequence count shares its byte with three reserved bits, so 0xE1 means one set;
            // the picture count uses the whole byte.
            const size_t count = list == 0 ? p[at] & 0x1F : p[at];
            ++at;
            for (size_t i = 0; i < count; ++i) {
                // at never exceeds size here, so the subtraction cannot wrap. Written as at + 2 >
                // size, the check would depend on the sum not overflowing.
                if (size - at < 2)
                    return BAD_VALUE;
                // Lengths are big-endian: bytes 0x00 0x19 mean 25.
                const size_t len = size_t(p[at]) << 8 | p[at + 1];
                at += 2;
                if (len == 0 || len > size - at)
                    return BAD_VALUE;
                std::vector<uint8_t> unit = {0, 0, 0, 1};
                unit.insert(unit.end(), p + at, p + at + len);
                mAvcConfig.push_back(std::move(unit));
                at += len;
            }
        }
    }
    meta->findInt32(kKeyMaxInputSize, &maxInput);
    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, 0);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    def.format.video.nFrameWidth = OMX_U32(width);
    def.format.video.nFrameHeight = OMX_U32(height);
    def.format.video.eCompressionFormat = coding;
    def.format.video.eColorFormat = OMX_COLOR_FormatUnused;
    // Half of a raw 4:2:0 picture is taken as room for one compressed unit, or the container's
    // maximum if that is larger. For 1280 x 720 this is 691200 bytes. At 4096 x 4096 it would be
    // 12582912, which the next line cuts to kMaxDecoderInput.
    size_t want = std::max<size_t>(size_t(width) * size_t(height) * 3 / 4, size_t(maxInput > 0 ? maxInput : 0));
    def.nBufferSize = OMX_U32(std::min(std::max<size_t>(want, def.nBufferSize), kMaxDecoderInput));
    if (mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    // The output port is read after the input port is set, since a component may derive its output
    // definition from the input size.
    initParam(&def, 1);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    def.format.video.nFrameWidth = OMX_U32(width);
    def.format.video.nFrameHeight = OMX_U32(height);
    def.format.video.eColorFormat = OMX_COLOR_FormatYUV420Planar;
    if (mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    // updateOutputFormat_l() expects mLock to be held, as the _l suffix marks throughout. It reads
    // the port back, so stride and slice height are the component's, not the container's.
    Mutex::Autolock l(mLock);
    updateOutputFormat_l();
    return OK;
}

// Sets up an audio decoder: the coded stream on port 0, PCM on port 1. AAC may have up to 8
// channels here, where the encoder takes 2.
status_t OMXCodec::configureAudioDecoder(const sp<MetaData> &meta, const char *mime)
{
    int32_t rate = 0, channels = 0;
    const bool wide = !strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB);
    const bool amr = wide || !strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB);
    // For AMR the type alone fixes the rate and channel count, so the metadata's values are not
    // consulted.
    if (amr) {
        rate = wide ? 16000 : 8000;
        channels = 1;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC)) {
        if (!meta->findInt32(kKeySampleRate, &rate) || !meta->findInt32(kKeyChannelCount, &channels) || rate <= 0 ||
            rate > 96000 || channels < 1 || channels > 8)
            return BAD_VALUE;
    } else {
        return ERROR_UNSUPPORTED;
    }
    if (amr) {
        OMX_AUDIO_PARAM_AMRTYPE p;
        initParam(&p, 0);
        if (mOMX->getParameter(mNode, OMX_IndexParamAudioAmr, &p, sizeof(p)) != OK)
            return UNKNOWN_ERROR;
        p.nChannels = 1;
        // The mode says narrow or wide band and no more; it is not derived from a bit rate as in
        // the encoder.
        p.eAMRBandMode = wide ? OMX_AUDIO_AMRBandModeWB0 : OMX_AUDIO_AMRBandModeNB0;
        p.eAMRFrameFormat = OMX_AUDIO_AMRFrameFormatFSF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAmr, &p, sizeof(p)) != OK)
            return UNKNOWN_ERROR;
    } else {
        OMX_AUDIO_PARAM_AACPROFILETYPE p;
        initParam(&p, 0);
        if (mOMX->getParameter(mNode, OMX_IndexParamAudioAac, &p, sizeof(p)) != OK)
            return UNKNOWN_ERROR;
        // Without a profile key the stream is taken as AAC LC, object type 2.
        int32_t object = 2;
        meta->findInt32(kKeyAACProfile, &object);
        p.nChannels = OMX_U32(channels);
        p.nSampleRate = OMX_U32(rate);
        p.eAACProfile = OMX_AUDIO_AACPROFILETYPE(object);
        p.eAACStreamFormat = OMX_AUDIO_AACStreamFormatMP4FF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAac, &p, sizeof(p)) != OK)
            return UNKNOWN_ERROR;
    }
    OMX_AUDIO_PARAM_PCMMODETYPE pcm;
    initParam(&pcm, 1);
    if (mOMX->getParameter(mNode, OMX_IndexParamAudioPcm, &pcm, sizeof(pcm)) != OK)
        return UNKNOWN_ERROR;
    pcm.nChannels = OMX_U32(channels);
    pcm.nSamplingRate = OMX_U32(rate);
    if (mOMX->setParameter(mNode, OMX_IndexParamAudioPcm, &pcm, sizeof(pcm)) != OK)
        return UNKNOWN_ERROR;
    mOutputFormat->setInt32(kKeySampleRate, rate);
    mOutputFormat->setInt32(kKeyChannelCount, channels);
    return OK;
}

// A decoder's picture format as its output port now has it.
void OMXCodec::updateOutputFormat_l()
{
    // An encoder's output format is settled in configure() and does not follow the port.
    if (mIsEncoder)
        return;
    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, 1);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK ||
        def.eDomain != OMX_PortDomainVideo)
        return;
    const OMX_VIDEO_PORTDEFINITIONTYPE &v = def.format.video;
    mOutputFormat->setInt32(kKeyWidth, int32_t(v.nFrameWidth));
    mOutputFormat->setInt32(kKeyHeight, int32_t(v.nFrameHeight));
    // A component may report a stride or slice height of 0; the picture's own dimensions are used
    // then, so readers always get a usable layout.
    mOutputFormat->setInt32(kKeyStride, v.nStride ? int32_t(v.nStride) : int32_t(v.nFrameWidth));
    mOutputFormat->setInt32(kKeySliceHeight, v.nSliceHeight ? int32_t(v.nSliceHeight) : int32_t(v.nFrameHeight));
    mOutputFormat->setInt32(kKeyColorFormat, int32_t(v.eColorFormat));
}

// Allocates the number and size of buffers the port now asks for and records them in mPorts. If it
// fails midway, the buffers already made stay in the list, and a later freePortBuffers() releases
// them.
status_t OMXCodec::allocateBuffers(OMX_U32 port)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, port);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
    // Bounds what the component may ask for: 1 to 64 buffers of at most 64 MiB each.
    if (def.nBufferCountActual == 0 || def.nBufferCountActual > 64 || def.nBufferSize == 0 ||
        def.nBufferSize > (64u << 20))
        return UNKNOWN_ERROR;
    for (OMX_U32 i = 0; i < def.nBufferCountActual; ++i) {
        Buffer b{};
        void *data = nullptr;
        if (mOMX->allocateBuffer(mNode, port, def.nBufferSize, &b.id, &data) != OK || data == nullptr)
            return UNKNOWN_ERROR;
        b.data = static_cast<uint8_t *>(data);
        b.size = def.nBufferSize;
        // The lock is taken for the list alone and not held across allocateBuffer(), because
        // onMessage() needs it to deliver component messages.
        Mutex::Autolock l(mLock);
        mPorts[port].push_back(b);
    }
    return OK;
}

// Takes the list out under the lock and frees the buffers without it, so callers must not hold
// mLock. onMessage() then finds no buffer for a late message and ignores it.
void OMXCodec::freePortBuffers(OMX_U32 port)
{
    std::vector<Buffer> list;
    {
        Mutex::Autolock l(mLock);
        list.swap(mPorts[port]);
    }
    for (const Buffer &b : list) {
        mOMX->freeBuffer(mNode, port, b.id);
        // A source frame the component never handed back is returned to its owner here.
        if (b.held != nullptr)
            b.held->release();
    }
}

void OMXCodec::freeBuffers()
{
    freePortBuffers(0);
    freePortBuffers(1);
}

// Waits for onMessage() to record the component's arrival in a state. An error ends the wait at
// once. The 2 seconds apply to each wait between wakeups, not to the whole call.
status_t OMXCodec::waitForState(OMX_STATETYPE state)
{
    Mutex::Autolock l(mLock);
    while (mComponentState != state && mError == OK)
        if (mCond.waitRelative(mLock, 2000000000LL) != OK)
            return TIMED_OUT;
    return mError;
}

// Brings the component from Loaded through Idle to Executing, hands it the empty output buffers
// and starts the feeder thread. A failure after the source has started goes through stop(), which
// undoes whatever was reached.
status_t OMXCodec::start(MetaData *params)
{
    {
        Mutex::Autolock l(mLock);
        if (mState != LOADED)
            return UNKNOWN_ERROR;
        // Set under the same lock as the check, so a second concurrent start() is refused.
        mState = STARTING;
    }
    status_t err = mSource->start(params);
    if (err != OK) {
        Mutex::Autolock l(mLock);
        mState = LOADED;
        return err;
    }
    // The order matters: the component completes the move to Idle only once both ports have their
    // buffers. Waiting before allocating would therefore time out.
    err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateIdle);
    if (err == OK)
        err = allocateBuffers(0);
    if (err == OK)
        err = allocateBuffers(1);
    if (err == OK)
        err = waitForState(OMX_StateIdle);
    if (err == OK)
        err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateExecuting);
    if (err == OK)
        err = waitForState(OMX_StateExecuting);
    std::vector<IOMX::buffer_id> outs;
    {
        Mutex::Autolock l(mLock);
        if (err == OK) {
            mState = EXECUTING;
            // The parameter sets are sent again after each start, because the component lost them
            // on its way back to Loaded.
            mConfigSent = false;
            mReads = 0;
            mProgressNs = platform::monotonic_now_ns();
            // The buffers are marked before fillBuffer() is called, so a completion that arrives
            // at once clears the mark instead of being overwritten by it.
            for (Buffer &b : mPorts[1]) {
                b.withComponent = true;
                outs.push_back(b.id);
            }
        } else {
            mState = ERROR;
        }
    }
    // Called without mLock, which onMessage() takes when the buffer comes back.
    for (IOMX::buffer_id id : outs)
        mOMX->fillBuffer(mNode, id);
    if (err == OK) {
        // Started last: feedLoop() leaves at once unless the state is already EXECUTING. The
        // thread constructor throws if no thread can be made.
        try {
            mFeeder = std::thread(&OMXCodec::feedLoop, this);
        } catch (...) {
            err = NO_MEMORY;
        }
    }
    if (err != OK) {
        ALOGE("%s did not start: %d", mComponent.c_str(), err);
        stop();
    }
    return err;
}

// Lets the component finish what it was given before stop() tears it down. It ends the input, then
// waits for a reader to take the end-of-stream unit, so it depends on another thread calling
// read().
void OMXCodec::drain()
{
    {
        Mutex::Autolock l(mLock);
        // Nobody reads (a writer that takes no buffers): nothing to wait
        // for. A reader still waiting for its first unit counts.
        if (mState != EXECUTING || mError != OK || (mReads == 0 && mReaders == 0) || mOutputEOS)
            return;
        // The stall clock starts now, so quiet time before the stop does not count against the
        // component.
        mProgressNs = platform::monotonic_now_ns();
    }
    if (auto *e = dynamic_cast<EndOfInputSource *>(mSource.get()))
        e->signalEndOfInput();
    else
        mSource->stop();  // its read returns and the feeder sends the end of stream
    Mutex::Autolock l(mLock);
    // Both onMessage() and read() push mProgressNs forward, so a slow but moving component is
    // waited for however long it takes. An error or another thread's stop also ends the loop.
    while (!mOutputEOS && mError == OK && mState == EXECUTING) {
        if (platform::monotonic_now_ns() - mProgressNs > kDrainStallNs) {
            ALOGW("%s: no progress for %lld ms while draining, stopped", mComponent.c_str(),
                  (long long)(kDrainStallNs / 1000000));
            break;
        }
        // The short timeout makes the stall check run even when nothing signals.
        mCond.waitRelative(mLock, 100000000LL);
    }
}

// Drains, stops the feeder and readers, walks the component back to Loaded and frees the buffers.
// The threads go first because they use mPorts. It returns OK without effect when the codec is
// already stopped or another thread is stopping it, and the codec can be started again afterwards.
status_t OMXCodec::stop()
{
    drain();
    {
        Mutex::Autolock l(mLock);
        if (mState == LOADED || mState == STOPPING)
            return OK;
        // From here read() ends with end of stream once its queue is empty, and the feeder leaves
        // its loop.
        mState = STOPPING;
        mCond.broadcast();
    }
    // Wakes the feeder waiting for its next frame.
    mSource->stop();
    if (mFeeder.joinable())
        mFeeder.join();
    {
        // Readers index into mPorts, so they should be gone before the buffers are freed. Each
        // wait is limited to 2 seconds.
        Mutex::Autolock l(mLock);
        while (mReaders > 0)
            if (mCond.waitRelative(mLock, 2000000000LL) != OK)
                break;
    }
    OMX_STATETYPE now = OMX_StateLoaded;
    mOMX->getState(mNode, &now);
    if (now == OMX_StateExecuting || now == OMX_StatePause) {
        mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateIdle);
        waitForState(OMX_StateIdle);
    }
    // Asked again because the wait above may have timed out or ended on an error before the
    // component got to Idle.
    mOMX->getState(mNode, &now);
    if (now == OMX_StateIdle) {
        // The command goes before the buffers are freed and the wait comes after, since the
        // component reaches Loaded only once its ports are empty.
        mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateLoaded);
        freeBuffers();
        waitForState(OMX_StateLoaded);
    } else {
        freeBuffers();
    }
    Mutex::Autolock l(mLock);
    mFilled.clear();
    mState = LOADED;
    mInputEOS = mOutputEOS = mOutputChanged = false;
    return OK;
}

// Runs on the component's callback thread. It records what happened under mLock and wakes the
// waiting threads; the actual work, such as a port change, is left to the thread that calls
// read().
void OMXCodec::onMessage(const omx_message &msg)
{
    MediaBuffer *done = nullptr;
    {
        Mutex::Autolock l(mLock);
        // A message of whatever type counts as progress for drain().
        mProgressNs = platform::monotonic_now_ns();
        switch (msg.type) {
        case omx_message::EVENT:
            // For a finished command, data1 is the command and data2 its argument, here the state
            // reached.
            if (msg.u.event_data.event == OMX_EventCmdComplete && msg.u.event_data.data1 == OMX_CommandStateSet)
                mComponentState = OMX_STATETYPE(msg.u.event_data.data2);
            else if (msg.u.event_data.event == OMX_EventCmdComplete &&
                     (msg.u.event_data.data1 == OMX_CommandPortDisable ||
                      msg.u.event_data.data1 == OMX_CommandPortEnable) &&
                     msg.u.event_data.data2 == 1)
                mPortCommandDone = msg.u.event_data.data1 + 1;
            else if (msg.u.event_data.event == OMX_EventPortSettingsChanged && !mIsEncoder &&
                     msg.u.event_data.data1 == 1)
                mOutputChanged = true;
            else if (msg.u.event_data.event == OMX_EventError)
                mError = UNKNOWN_ERROR;
            break;
        case omx_message::EMPTY_BUFFER_DONE:
            for (Buffer &b : mPorts[0])
                if (b.id == msg.u.buffer_data.buffer) {
                    // The buffer is free for feedInput_l() again.
                    b.withComponent = false;
                    // The camera frame the component read goes back now.
                    done = b.held;
                    b.held = nullptr;
                }
            break;
        case omx_message::FILL_BUFFER_DONE: {
            const auto &d = msg.u.extended_buffer_data;
            for (size_t i = 0; i < mPorts[1].size(); ++i) {
                Buffer &b = mPorts[1][i];
                if (b.id != d.buffer)
                    continue;
                // Cleared even during a port change, because reconfigureOutput_l() waits for
                // exactly this.
                b.withComponent = false;
                if (mReconfiguring)
                    continue;  // handed back for a port change: no unit
                // The offset is tested first so the subtraction cannot wrap. With a 1000-byte
                // buffer, offset 900 and length 200, 200 exceeds the remaining 100 and the codec
                // fails, so nothing is read past the end.
                if (d.range_offset > b.size || d.range_length > b.size - d.range_offset)
                    mError = UNKNOWN_ERROR;
                else
                    mFilled.push_back({i, d.range_offset, d.range_length, d.flags, d.timestamp});
            }
            break;
        }
        }
        // One condition serves the feeder, readers, drain() and waitForState(), so all of them are
        // woken and each checks its own condition.
        mCond.broadcast();
    }
    // Released after the lock is dropped, since returning a buffer can run its owner's code.
    if (done != nullptr)
        done->release();
}

// Output port change of a decoder: disable, free, enable with buffers of
// the new size, fill them again.
status_t OMXCodec::reconfigureOutput_l()
{
    // Cleared first, so a further change reported while this one is under way is picked up by a
    // later pass of read().
    mOutputChanged = false;
    // Zero means no port command has finished; onMessage() stores the command plus one to keep
    // that value free.
    mPortCommandDone = 0;
    mReconfiguring = true;
    mLock.unlock();
    status_t err = mOMX->sendCommand(mNode, OMX_CommandPortDisable, 1);
    mLock.lock();
    // The component hands its buffers back, then they can go.
    while (err == OK && mError == OK && mState == EXECUTING) {
        bool busy = false;
        for (const Buffer &b : mPorts[1])
            busy |= b.withComponent;
        if (!busy)
            break;
        if (mCond.waitRelative(mLock, 2000000000LL) != OK)
            err = TIMED_OUT;
    }
    mFilled.clear();
    if (err == OK) {
        // freePortBuffers() takes mLock itself, so it is let go around the call.
        mLock.unlock();
        freePortBuffers(1);
        mLock.lock();
    }
    // Disabling completes only once the port's buffers are freed, so this wait has to follow the
    // freeing. Enabling below works the same way with allocation.
    while (err == OK && mError == OK && mPortCommandDone != OMX_CommandPortDisable + 1)
        if (mCond.waitRelative(mLock, 2000000000LL) != OK)
            err = TIMED_OUT;
    if (err == OK) {
        mLock.unlock();
        err = mOMX->sendCommand(mNode, OMX_CommandPortEnable, 1);
        if (err == OK)
            err = allocateBuffers(1);
        mLock.lock();
    }
    while (err == OK && mError == OK && mPortCommandDone != OMX_CommandPortEnable + 1)
        if (mCond.waitRelative(mLock, 2000000000LL) != OK)
            err = TIMED_OUT;
    // Buffers the component fills from here on carry pictures again.
    mReconfiguring = false;
    if (err == OK)
        err = mError;
    if (err != OK) {
        ALOGE("%s: output port change failed: %d", mComponent.c_str(), err);
        // An earlier component error is kept as the cause. Setting mError is what ends read(),
        // which does not look at this method's result.
        if (mError == OK)
            mError = err;
        return err;
    }
    updateOutputFormat_l();
    std::vector<IOMX::buffer_id> outs;
    // As in start(), the buffers are marked under the lock and handed over without it.
    for (Buffer &b : mPorts[1]) {
        b.withComponent = true;
        outs.push_back(b.id);
    }
    mLock.unlock();
    for (IOMX::buffer_id id : outs)
        mOMX->fillBuffer(mNode, id);
    mLock.lock();
    return OK;
}

// Gives one input buffer to the component (the lock is let go around the
// call); hold is a source buffer it reads in place.
status_t OMXCodec::submit_l(size_t index, const uint8_t *data, size_t length, OMX_U32 flags, int64_t timeUs,
                            MediaBuffer *hold)
{
    // The caller has already marked this buffer as with the component, so no one else picks it.
    Buffer &b = mPorts[0][index];
    if (length > b.size) {
        ALOGW("input of %zu bytes cut to %zu", length, b.size);
        length = b.size;
    }
    // The end-of-stream input comes with a null pointer and length 0.
    if (length)
        std::memcpy(b.data, data, length);
    // Stored before the call, because the component may return the buffer before emptyBuffer()
    // does, and onMessage() must then find the frame to release.
    b.held = hold;
    const IOMX::buffer_id id = b.id;
    mLock.unlock();
    const status_t sent = mOMX->emptyBuffer(mNode, id, 0, OMX_U32(length), flags, timeUs);
    mLock.lock();
    if (sent != OK) {
        // Looked up anew because the lock was let go in between. If onMessage() has already
        // released the frame, held is null and it is not released twice.
        Buffer &again = mPorts[0][index];
        again.withComponent = false;
        if (again.held != nullptr) {
            MediaBuffer *h = again.held;
            again.held = nullptr;
            mLock.unlock();
            h->release();
            mLock.lock();
        }
        mError = sent;
    }
    return sent;
}

// Reads one unit from the source into a free input buffer (the lock is
// let go while the source is read).
status_t OMXCodec::feedInput_l(Mutex::Autolock &)
{
    // An index equal to the list size means no free buffer was found.
    size_t free = mPorts[0].size();
    bool anyBusy = false;
    for (size_t i = 0; i < mPorts[0].size(); ++i) {
        if (!mPorts[0][i].withComponent && free == mPorts[0].size())
            free = i;
        anyBusy |= mPorts[0][i].withComponent;
    }
    // Nothing can be submitted now; feedLoop() waits for a buffer to come back. With the
    // one-at-a-time flag a single outstanding buffer is enough to hold back the next.
    if (free == mPorts[0].size() || ((mFlags & kOnlySubmitOneInputBufferAtOneTime) && anyBusy))
        return WOULD_BLOCK;
    // Claimed before the lock is let go, so the slot stays reserved while the source is read.
    // Paths that submit nothing have to clear it again.
    mPorts[0][free].withComponent = true;
    if (!mIsEncoder && !mConfigSent && !mAvcConfig.empty()) {
        // The avcC parameter sets, one buffer.
        mConfigSent = true;
        mScratch.clear();
        for (const auto &u : mAvcConfig)
            mScratch.insert(mScratch.end(), u.begin(), u.end());
        return submit_l(free, mScratch.data(), mScratch.size(), OMX_BUFFERFLAG_CODECCONFIG | OMX_BUFFERFLAG_ENDOFFRAME,
                        0, nullptr);
    }
    mLock.unlock();
    MediaBuffer *in = nullptr;
    status_t err = mSource->read(&in);
    mLock.lock();
    // An error from the source, whatever its code, is treated as the end of the input.
    if (err != OK || in == nullptr || mState != EXECUTING) {
        if (in != nullptr) {
            mLock.unlock();
            in->release();
            mLock.lock();
        }
        mInputEOS = true;
        // During a stop no end-of-stream input is sent; the buffer is just given back to the free
        // set.
        if (mState != EXECUTING) {
            mPorts[0][free].withComponent = false;
            return OK;
        }
        // An empty input carrying the flag makes the component finish and mark its last output,
        // which read() and drain() wait for.
        return submit_l(free, nullptr, 0, OMX_BUFFERFLAG_EOS, 0, nullptr);
    }
    int64_t timeUs = 0;
    in->meta_data()->findInt64(kKeyTime, &timeUs);
    int32_t config = 0;
    OMX_U32 flags = OMX_BUFFERFLAG_ENDOFFRAME;
    if (in->meta_data()->findInt32(kKeyIsCodecConfig, &config) && config)
        flags |= OMX_BUFFERFLAG_CODECCONFIG;
    const uint8_t *p = static_cast<const uint8_t *>(in->data()) + in->range_offset();
    size_t n = in->range_length();
    MediaBuffer *hold = nullptr;
    const uint8_t *frame = nullptr;
    size_t frameSize = 0;
    // Metadata input is a small record that refers to a frame elsewhere; videoFrameFromMetadata()
    // yields the frame's bytes.
    if (mIsEncoder && (mFlags & kStoreMetaDataInVideoBuffers) && videoFrameFromMetadata(p, n, &frame, &frameSize)) {
        if (mMetaDataInput) {
            // The component reads the camera's frame; it goes back to the
            // camera once the component returns the buffer.
            hold = in;
            in = nullptr;
        } else {
            p = frame;
            n = frameSize;
        }
    } else if (!mIsEncoder && mNalLength > 0 && !(flags & OMX_BUFFERFLAG_CODECCONFIG)) {
        // Length-prefixed units to Annex B.
        mScratch.clear();
        for (size_t at = 0; at < n;) {
            // A tail too short for a length field is dropped; the units before it are still sent.
            if (n - at < mNalLength)
                break;
            size_t len = 0;
            for (size_t k = 0; k < mNalLength; ++k)
                len = len << 8 | p[at + k];
            at += mNalLength;
            // A unit that claims more bytes than are left ends the conversion, so nothing is read
            // beyond the sample.
            if (len > n - at)
                break;
            static const uint8_t kStart[4] = {0, 0, 0, 1};
            mScratch.insert(mScratch.end(), kStart, kStart + 4);
            mScratch.insert(mScratch.end(), p + at, p + at + len);
            at += len;
        }
        p = mScratch.data();
        n = mScratch.size();
    }
    if (mState != EXECUTING) {
        mPorts[0][free].withComponent = false;
        mLock.unlock();
        if (in != nullptr)
            in->release();
        if (hold != nullptr)
            hold->release();
        mLock.lock();
        return OK;
    }
    // Just the record is copied into the input buffer, not the pixels. The source buffer now
    // belongs to that slot and is released by onMessage(), by submit_l() on failure, or by
    // freePortBuffers().
    if (hold != nullptr)
        return submit_l(free, static_cast<const uint8_t *>(hold->data()) + hold->range_offset(), hold->range_length(),
                        flags, timeUs, hold);
    // The bytes are in the component's buffer before the input goes.
    const status_t sent = submit_l(free, p, n, flags, timeUs, nullptr);
    mLock.unlock();
    in->release();
    mLock.lock();
    return sent;
}

// Body of the feeder thread. It runs until the input ends, an error is set or the state leaves
// EXECUTING. feedInput_l() drops and retakes mLock, and has to return with it held.
void OMXCodec::feedLoop()
{
    Mutex::Autolock l(mLock);
    while (mState == EXECUTING && !mInputEOS && mError == OK)
        if (feedInput_l(l) == WOULD_BLOCK)
            mCond.waitRelative(mLock, 100000000LL);
}

// Counts the read() calls in progress, whether they are waiting or copying.
int OMXCodec::readersWaiting()
{
    Mutex::Autolock l(mLock);
    return mReaders;
}

// Blocks until a unit, the end of the stream or an error. The unit is copied out, so the
// component's buffer can be refilled at once and the caller's buffer outlives a port change or
// stop(). It also carries out pending output port changes.
status_t OMXCodec::read(MediaBuffer **out, const ReadOptions *)
{
    *out = nullptr;
    Mutex::Autolock l(mLock);
    // During a stop the caller sees an ordinary end of stream; calling before start() or after the
    // stop has finished is an error.
    if (mState != EXECUTING)
        return mState == STOPPING ? status_t(ERROR_END_OF_STREAM) : status_t(UNKNOWN_ERROR);
    ++mReaders;
    status_t result = OK;
    for (;;) {
        // An error takes precedence over units still in the queue.
        if (mError != OK) {
            result = mError;
            break;
        }
        // Units made before a stop are still handed out.
        if (!mFilled.empty()) {
            const Filled f = mFilled.front();
            mFilled.pop_front();
            Buffer &b = mPorts[1][f.index];
            // Set even when the unit carries data: that unit is returned now, and the next call
            // reports the end of the stream.
            if (f.flags & OMX_BUFFERFLAG_EOS)
                mOutputEOS = true;
            MediaBuffer *mb = nullptr;
            // An empty unit, such as a bare end-of-stream marker, gives no buffer to the caller;
            // the loop goes on after recycling it.
            if (f.length > 0) {
                mb = new MediaBuffer(f.length);
                std::memcpy(mb->data(), b.data + f.offset, f.length);
                mb->add_ref();
                mb->meta_data()->setInt64(kKeyTime, f.timeUs);
                if (f.flags & OMX_BUFFERFLAG_CODECCONFIG)
                    mb->meta_data()->setInt32(kKeyIsCodecConfig, 1);
                if (f.flags & OMX_BUFFERFLAG_SYNCFRAME)
                    mb->meta_data()->setInt32(kKeyIsSyncFrame, 1);
            }
            // Copied before the lock is dropped, as the reference into mPorts may not outlast it.
            const IOMX::buffer_id id = b.id;
            // After the end of the stream, or during a stop, the buffer stays here and is not
            // handed out for filling.
            if (!mOutputEOS && mState == EXECUTING) {
                b.withComponent = true;
                mLock.unlock();
                mOMX->fillBuffer(mNode, id);
                mLock.lock();
            }
            mProgressNs = platform::monotonic_now_ns();
            if (mb != nullptr) {
                // Tells drain() that somebody consumes the output, so waiting for the rest makes
                // sense.
                ++mReads;
                *out = mb;
                break;
            }
            continue;
        }
        // Reached only with an empty queue, so pictures of the old size are handed out before the
        // port and the output format change.
        if (mOutputChanged && mState == EXECUTING) {
            reconfigureOutput_l();
            continue;
        }
        if (mState != EXECUTING || mOutputEOS) {
            result = ERROR_END_OF_STREAM;
            break;
        }
        mCond.waitRelative(mLock, 100000000LL);
    }
    --mReaders;
    // Wakes stop(), which waits for the reader count to reach zero.
    mCond.broadcast();
    return result;
}

}  // namespace android
