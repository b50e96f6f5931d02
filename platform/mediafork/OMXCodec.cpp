// The fork's OMX encoder client over IOMX.
#define LOG_TAG "OMXCodec"
#include <media/stagefright/OMXCodec.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <OMX_Audio.h>
#include <log/log.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace android {

namespace {

Mutex gCreationsLock;
std::vector<OMXCodec::Creation> gCreations;

const struct {
    const char *mime, *component;
} kEncoders[] = {
    {MEDIA_MIMETYPE_AUDIO_AMR_NB, "OMX.google.amrnb.encoder"},
    {MEDIA_MIMETYPE_AUDIO_AMR_WB, "OMX.google.amrwb.encoder"},
    {MEDIA_MIMETYPE_AUDIO_AAC, "OMX.google.aac.encoder"},
    {MEDIA_MIMETYPE_VIDEO_AVC, "OMX.google.h264.encoder"},
    {MEDIA_MIMETYPE_VIDEO_H263, "OMX.google.h263.encoder"},
    {MEDIA_MIMETYPE_VIDEO_MPEG4, "OMX.google.mpeg4.encoder"},
};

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
    static const int32_t kNb[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    static const int32_t kWb[9] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
    const int32_t *t = wide ? kWb : kNb;
    const int n = wide ? 9 : 8;
    int mode = 0;
    for (int i = 0; i < n; ++i)
        if (bitrate >= t[i])
            mode = i;
    return mode;
}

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

class ObserverHolder : public IOMXObserver {
public:
    void onMessage(const omx_message &msg) override
    {
        sp<IOMXObserver> o;
        {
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

sp<MediaSource> OMXCodec::Create(const sp<IOMX> &omx, const sp<MetaData> &meta, bool createEncoder,
                                 const sp<MediaSource> &source, const char *matchComponentName, uint32_t flags,
                                 const sp<ANativeWindow> &)
{
    const char *mime = nullptr;
    if (omx == nullptr || meta == nullptr || source == nullptr || !meta->findCString(kKeyMIMEType, &mime))
        return nullptr;
    auto note = [&](bool created) {
        Mutex::Autolock l(gCreationsLock);
        if (gCreations.size() < 256)
            gCreations.push_back({mime, flags, created});
    };
    if (!createEncoder) {
        ALOGE("decoders are not made here (%s)", mime);
        note(false);
        return nullptr;
    }
    std::string component = matchComponentName ? matchComponentName : "";
    for (const auto &e : kEncoders)
        if (component.empty() && !strcasecmp(mime, e.mime))
            component = e.component;
    if (component.empty()) {
        ALOGE("no encoder for %s", mime);
        note(false);
        return nullptr;
    }
    sp<ObserverHolder> holder = new ObserverHolder();
    IOMX::node_id node = nullptr;
    if (omx->allocateNode(component.c_str(), holder, &node) != OK) {
        ALOGE("could not allocate %s", component.c_str());
        note(false);
        return nullptr;
    }
    sp<OMXCodec> codec = new OMXCodec(omx, node, component, meta, source, flags);
    holder->set(new Observer(codec));
    if (codec->configure(meta) != OK) {
        ALOGE("%s refused the format of %s", component.c_str(), mime);
        note(false);
        return nullptr;  // the destructor frees the node
    }
    note(true);
    return codec;
}

OMXCodec::OMXCodec(const sp<IOMX> &omx, IOMX::node_id node, const std::string &component,
                   const sp<MetaData> &meta, const sp<MediaSource> &source, uint32_t flags)
    : mOMX(omx), mNode(node), mComponent(component), mSource(source), mFlags(flags), mOutputFormat(new MetaData)
{
    const char *mime = nullptr;
    meta->findCString(kKeyMIMEType, &mime);
    mOutputFormat->setCString(kKeyMIMEType, mime);
}

OMXCodec::~OMXCodec()
{
    if (mState == EXECUTING || mState == STARTING || mState == ERROR)
        stop();
    if (mNode != nullptr)
        mOMX->freeNode(mNode);
}

status_t OMXCodec::configure(const sp<MetaData> &meta)
{
    const char *mime = nullptr;
    meta->findCString(kKeyMIMEType, &mime);
    if (!strncasecmp(mime, "audio/", 6))
        return configureAudio(meta, mime);
    return configureVideo(meta, mime);
}

status_t OMXCodec::configureAudio(const sp<MetaData> &meta, const char *mime)
{
    int32_t rate = 0, channels = 0, bitrate = 0, maxInput = 0;
    if (!meta->findInt32(kKeySampleRate, &rate) || !meta->findInt32(kKeyChannelCount, &channels) || rate <= 0 ||
        rate > 96000 || channels < 1 || channels > 2)
        return BAD_VALUE;
    meta->findInt32(kKeyBitRate, &bitrate);
    meta->findInt32(kKeyMaxInputSize, &maxInput);

    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, 0);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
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
        amr.nChannels = 1;
        amr.nBitRate = OMX_U32(bitrate > 0 ? bitrate : 0);
        amr.eAMRBandMode = OMX_AUDIO_AMRBANDMODETYPE((wide ? OMX_AUDIO_AMRBandModeWB0 : OMX_AUDIO_AMRBandModeNB0) +
                                                     amrMode(wide, bitrate));
        amr.eAMRFrameFormat = OMX_AUDIO_AMRFrameFormatFSF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAmr, &amr, sizeof(amr)) != OK)
            return UNKNOWN_ERROR;
        mOutputFormat->setInt32(kKeySampleRate, wide ? 16000 : 8000);
        mOutputFormat->setInt32(kKeyChannelCount, 1);
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC)) {
        int32_t object = 2;
        meta->findInt32(kKeyAACProfile, &object);
        OMX_AUDIO_PARAM_AACPROFILETYPE aac;
        initParam(&aac, 1);
        if (mOMX->getParameter(mNode, OMX_IndexParamAudioAac, &aac, sizeof(aac)) != OK)
            return UNKNOWN_ERROR;
        aac.nChannels = OMX_U32(channels);
        aac.nSampleRate = OMX_U32(rate);
        aac.nBitRate = OMX_U32(bitrate > 0 ? bitrate : 0);
        aac.eAACProfile = OMX_AUDIO_AACPROFILETYPE(object);
        aac.eAACStreamFormat = OMX_AUDIO_AACStreamFormatMP4FF;
        if (mOMX->setParameter(mNode, OMX_IndexParamAudioAac, &aac, sizeof(aac)) != OK)
            return UNKNOWN_ERROR;
        // The component codes AAC LC, whatever object type was asked for.
        mOutputFormat->setInt32(kKeyAACProfile, 2);
        mOutputFormat->setInt32(kKeySampleRate, rate);
        mOutputFormat->setInt32(kKeyChannelCount, channels);
    } else {
        return ERROR_UNSUPPORTED;
    }
    if (bitrate > 0)
        mOutputFormat->setInt32(kKeyBitRate, bitrate);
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
    if (!meta->findInt32(kKeyStride, &stride) || stride < width)
        stride = width;
    if (!meta->findInt32(kKeySliceHeight, &slice) || slice < height)
        slice = height;
    if (!meta->findInt32(kKeyColorFormat, &color))
        color = OMX_COLOR_FormatYUV420Planar;
    if (!meta->findInt32(kKeyFrameRate, &fps) || fps <= 0 || fps > 240)
        fps = 15;
    meta->findInt32(kKeyBitRate, &bitrate);
    meta->findInt32(kKeyIFramesInterval, &ifiv);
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
    def.format.video.xFramerate = OMX_U32(fps) << 16;
    def.format.video.eColorFormat = OMX_COLOR_FORMATTYPE(color);
    def.format.video.eCompressionFormat = OMX_VIDEO_CodingUnused;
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
    if (mFlags & kStoreMetaDataInVideoBuffers)
        mOMX->storeMetaDataInBuffers(mNode, 0, OMX_TRUE);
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

status_t OMXCodec::allocateBuffers(OMX_U32 port)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    initParam(&def, port);
    if (mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) != OK)
        return UNKNOWN_ERROR;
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
        Mutex::Autolock l(mLock);
        mPorts[port].push_back(b);
    }
    return OK;
}

void OMXCodec::freeBuffers()
{
    for (OMX_U32 port = 0; port < 2; ++port) {
        std::vector<Buffer> list;
        {
            Mutex::Autolock l(mLock);
            list.swap(mPorts[port]);
        }
        for (const Buffer &b : list)
            mOMX->freeBuffer(mNode, port, b.id);
    }
}

status_t OMXCodec::waitForState(OMX_STATETYPE state)
{
    Mutex::Autolock l(mLock);
    while (mComponentState != state && mError == OK)
        if (mCond.waitRelative(mLock, 2000000000LL) != OK)
            return TIMED_OUT;
    return mError;
}

status_t OMXCodec::start(MetaData *params)
{
    {
        Mutex::Autolock l(mLock);
        if (mState != LOADED)
            return UNKNOWN_ERROR;
        mState = STARTING;
    }
    status_t err = mSource->start(params);
    if (err != OK) {
        Mutex::Autolock l(mLock);
        mState = LOADED;
        return err;
    }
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
            for (Buffer &b : mPorts[1]) {
                b.withComponent = true;
                outs.push_back(b.id);
            }
        } else {
            mState = ERROR;
        }
    }
    for (IOMX::buffer_id id : outs)
        mOMX->fillBuffer(mNode, id);
    if (err == OK) {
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

status_t OMXCodec::stop()
{
    {
        Mutex::Autolock l(mLock);
        if (mState == LOADED || mState == STOPPING)
            return OK;
        mState = STOPPING;
        mCond.broadcast();
    }
    // Wakes the feeder waiting for its next frame.
    mSource->stop();
    if (mFeeder.joinable())
        mFeeder.join();
    {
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
    mOMX->getState(mNode, &now);
    if (now == OMX_StateIdle) {
        mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateLoaded);
        freeBuffers();
        waitForState(OMX_StateLoaded);
    } else {
        freeBuffers();
    }
    Mutex::Autolock l(mLock);
    mFilled.clear();
    mState = LOADED;
    mInputEOS = mOutputEOS = false;
    return OK;
}

void OMXCodec::onMessage(const omx_message &msg)
{
    Mutex::Autolock l(mLock);
    switch (msg.type) {
    case omx_message::EVENT:
        if (msg.u.event_data.event == OMX_EventCmdComplete && msg.u.event_data.data1 == OMX_CommandStateSet)
            mComponentState = OMX_STATETYPE(msg.u.event_data.data2);
        else if (msg.u.event_data.event == OMX_EventError)
            mError = UNKNOWN_ERROR;
        break;
    case omx_message::EMPTY_BUFFER_DONE:
        for (Buffer &b : mPorts[0])
            if (b.id == msg.u.buffer_data.buffer)
                b.withComponent = false;
        break;
    case omx_message::FILL_BUFFER_DONE: {
        const auto &d = msg.u.extended_buffer_data;
        for (size_t i = 0; i < mPorts[1].size(); ++i) {
            Buffer &b = mPorts[1][i];
            if (b.id != d.buffer)
                continue;
            b.withComponent = false;
            if (d.range_offset > b.size || d.range_length > b.size - d.range_offset)
                mError = UNKNOWN_ERROR;
            else
                mFilled.push_back({i, d.range_offset, d.range_length, d.flags, d.timestamp});
        }
        break;
    }
    }
    mCond.broadcast();
}

// Reads one frame from the source into a free input buffer (the lock is
// let go while the source is read).
status_t OMXCodec::feedInput_l(Mutex::Autolock &)
{
    size_t free = mPorts[0].size();
    bool anyBusy = false;
    for (size_t i = 0; i < mPorts[0].size(); ++i) {
        if (!mPorts[0][i].withComponent && free == mPorts[0].size())
            free = i;
        anyBusy |= mPorts[0][i].withComponent;
    }
    if (free == mPorts[0].size() || ((mFlags & kOnlySubmitOneInputBufferAtOneTime) && anyBusy))
        return WOULD_BLOCK;
    mPorts[0][free].withComponent = true;
    mLock.unlock();
    MediaBuffer *in = nullptr;
    status_t err = mSource->read(&in);
    mLock.lock();
    Buffer &b = mPorts[0][free];
    OMX_U32 length = 0, flags = 0;
    int64_t timeUs = 0;
    if (err != OK || in == nullptr || mState != EXECUTING) {
        flags = OMX_BUFFERFLAG_EOS;
        mInputEOS = true;
    } else {
        in->meta_data()->findInt64(kKeyTime, &timeUs);
        length = OMX_U32(std::min(in->range_length(), b.size));
        if (in->range_length() > b.size)
            ALOGW("input of %zu bytes cut to %zu", in->range_length(), b.size);
        std::memcpy(b.data, static_cast<const uint8_t *>(in->data()) + in->range_offset(), length);
        flags = OMX_BUFFERFLAG_ENDOFFRAME;
    }
    if (in != nullptr)
        in->release();
    const IOMX::buffer_id id = b.id;
    if (mState != EXECUTING) {
        b.withComponent = false;
        return OK;
    }
    mLock.unlock();
    const status_t sent = mOMX->emptyBuffer(mNode, id, 0, length, flags, timeUs);
    mLock.lock();
    if (sent != OK) {
        mPorts[0][free].withComponent = false;
        mError = sent;
    }
    return OK;
}

void OMXCodec::feedLoop()
{
    Mutex::Autolock l(mLock);
    while (mState == EXECUTING && !mInputEOS && mError == OK)
        if (feedInput_l(l) == WOULD_BLOCK)
            mCond.waitRelative(mLock, 100000000LL);
}

status_t OMXCodec::read(MediaBuffer **out, const ReadOptions *)
{
    *out = nullptr;
    Mutex::Autolock l(mLock);
    if (mState != EXECUTING)
        return mState == STOPPING ? status_t(ERROR_END_OF_STREAM) : status_t(UNKNOWN_ERROR);
    ++mReaders;
    status_t result = OK;
    for (;;) {
        if (mError != OK) {
            result = mError;
            break;
        }
        // Units coded before a stop are still handed out.
        if (!mFilled.empty()) {
            const Filled f = mFilled.front();
            mFilled.pop_front();
            Buffer &b = mPorts[1][f.index];
            if (f.flags & OMX_BUFFERFLAG_EOS)
                mOutputEOS = true;
            MediaBuffer *mb = nullptr;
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
            const IOMX::buffer_id id = b.id;
            if (!mOutputEOS && mState == EXECUTING) {
                b.withComponent = true;
                mLock.unlock();
                mOMX->fillBuffer(mNode, id);
                mLock.lock();
            }
            if (mb != nullptr) {
                *out = mb;
                break;
            }
            continue;
        }
        if (mState != EXECUTING) {
            result = ERROR_END_OF_STREAM;
            break;
        }
        if (mOutputEOS) {
            result = ERROR_END_OF_STREAM;
            break;
        }
        mCond.waitRelative(mLock, 100000000LL);
    }
    --mReaders;
    mCond.broadcast();
    return result;
}

}  // namespace android
