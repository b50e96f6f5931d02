// The fake components' data path: inputs through the backend into
// pending outputs, outputs into the buffers the client gave, and the
// output size change.
#include "component.h"

#include <hardware/gralloc.h>
#include <media/hardware/MetadataBufferType.h>

#include <cstring>

namespace platform {

namespace {
// Guards the two factory pointers, which are shared by all components in the process. It is held
// only to read or set a pointer, not while a factory runs.
android::Mutex gFactoryLock;
OmxBackendFactory gFactory = nullptr;
OmxAudioBackendFactory gAudioFactory = nullptr;
}  // namespace

// Takes effect for backends started afterwards; one that is already made stays. The pointer may be
// null, and then startAudioBackend() makes no backend.
void omx_set_audio_backend_factory(OmxAudioBackendFactory factory)
{
    android::Mutex::Autolock l(gFactoryLock);
    gAudioFactory = factory;
}

// Builds the encoder's settings from defaults, then from the PCM record of the input port, then
// from the coding's own record of the output port, each overriding the last. Audio decoders get no
// backend here.
void FakeOMX::Component::startAudioBackend()
{
    if (!spec.encoder)
        return;
    OmxAudioBackendFactory factory;
    {
        android::Mutex::Autolock l(gFactoryLock);
        factory = gAudioFactory;
    }
    if (!factory)
        return;
    // Records are keyed by index * 2 + port, so the two ports of one index sit side by side. A
    // missing record, or one of another size than the structure, returns false and the defaults
    // stand.
    auto param = [&](OMX_U32 index, OMX_U32 port, void *rec, size_t size) {
        auto it = mParams.find(index * 2 + port);
        if (it == mParams.end() || it->second.size() != size)
            return false;
        std::memcpy(rec, it->second.data(), size);
        return true;
    };
    OmxAudioBackendConfig c{};
    c.coding = spec.audioCoding;
    c.wideBand = spec.mime == "audio/amr-wb";
    c.sampleRate = c.wideBand ? 16000 : 8000;
    c.channels = 1;
    OMX_AUDIO_PARAM_PCMMODETYPE pcm;
    if (param(OMX_IndexParamAudioPcm, 0, &pcm, sizeof(pcm))) {
        c.sampleRate = int(pcm.nSamplingRate);
        c.channels = int(pcm.nChannels);
    }
    OMX_AUDIO_PARAM_AMRTYPE amr;
    if (spec.audioCoding == OMX_AUDIO_CodingAMR && param(OMX_IndexParamAudioAmr, 1, &amr, sizeof(amr))) {
        // The band modes of both AMR kinds share one enumeration, so the first mode of the kind is
        // subtracted: OMX_AUDIO_AMRBandModeWB2 gives 2, and so does OMX_AUDIO_AMRBandModeNB2 for
        // narrow band.
        c.amrMode = int(amr.eAMRBandMode) - (c.wideBand ? int(OMX_AUDIO_AMRBandModeWB0) : int(OMX_AUDIO_AMRBandModeNB0));
        c.bitrate = int(amr.nBitRate);
    }
    OMX_AUDIO_PARAM_AACPROFILETYPE aac;
    c.aacObject = 2;
    // Read after the PCM record, so for AAC the rate and channels given here win.
    if (spec.audioCoding == OMX_AUDIO_CodingAAC && param(OMX_IndexParamAudioAac, 1, &aac, sizeof(aac))) {
        c.sampleRate = int(aac.nSampleRate);
        c.channels = int(aac.nChannels);
        c.bitrate = int(aac.nBitRate);
        c.aacObject = int(aac.eAACProfile);
    }
    // Kept above zero because encodeAudioInput() divides by it.
    mAudioRate = c.sampleRate > 0 ? c.sampleRate : 8000;
    mAudioBackend.reset(factory(c));
}

// Units are stamped from the first input's time on, one unit apart.
void FakeOMX::Component::encodeAudioInput(FakeBuffer *in)
{
    const OMX_BUFFERHEADERTYPE &h = in->header;
    // The codec's configuration goes out once, ahead of the first coded unit. The flag is set even
    // when the configuration is empty, so it is not asked for again.
    if (mAudioBackend && !mSentConfig) {
        mSentConfig = true;
        std::vector<uint8_t> cfg = mAudioBackend->codecConfig();
        if (!cfg.empty())
            mPending.push_back({std::move(cfg), 0, OMX_BUFFERFLAG_CODECCONFIG | OMX_BUFFERFLAG_ENDOFFRAME, 0, 0});
    }
    if (mAudioBackend && h.nFilledLen && h.pBuffer) {
        // A negative base means no time has been taken yet. Later input times are not looked at,
        // so a gap between inputs does not show in the output.
        if (mAudioBaseUs < 0)
            mAudioBaseUs = h.nTimeStamp;
        std::vector<std::vector<uint8_t>> units;
        if (mAudioBackend->encode(h.pBuffer + h.nOffset, h.nFilledLen, &units) == 0) {
            for (auto &u : units) {
                // Computed from the unit count each time, so rounding does not add up. With 160
                // frames a unit at 8000 Hz, unit 3 is at 60000 us after the base. With 1024 at
                // 44100 Hz, unit 2 is at 46439, where adding 23219 twice would give 46438.
                const int64_t t = mAudioBaseUs + int64_t(mAudioUnits * uint64_t(mAudioBackend->unitFrames()) *
                                                         1000000u / uint64_t(mAudioRate));
                ++mAudioUnits;
                mPending.push_back({std::move(u), t, OMX_BUFFERFLAG_ENDOFFRAME | OMX_BUFFERFLAG_SYNCFRAME, 0, 0});
            }
        }
    }
    // Only noted here; deliver() sends the end of stream after all pending units are out.
    mEosPending |= (h.nFlags & OMX_BUFFERFLAG_EOS) != 0;
}

// As with the audio factory, this reaches only backends started later.
void omx_set_backend_factory(OmxBackendFactory factory)
{
    android::Mutex::Autolock l(gFactoryLock);
    gFactory = factory;
}

// Audio is passed on to startAudioBackend(). For video the settings come from the two port
// definitions, and codec records of the output port then replace what they name.
void FakeOMX::Component::startBackend()
{
    if (spec.domain == OMX_PortDomainAudio)
        startAudioBackend();
    if (spec.domain != OMX_PortDomainVideo)
        return;
    OmxBackendFactory factory;
    {
        android::Mutex::Autolock l(gFactoryLock);
        factory = gFactory;
    }
    if (!factory)
        return;
    const OMX_VIDEO_PORTDEFINITIONTYPE &in = mPorts[0].def.format.video;
    const OMX_VIDEO_PORTDEFINITIONTYPE &out = mPorts[1].def.format.video;
    OmxBackendConfig c{};
    c.encoder = spec.encoder;
    c.coding = spec.coding;
    c.width = int(in.nFrameWidth);
    c.height = int(in.nFrameHeight);
    c.colorFormat = in.eColorFormat;
    c.stride = int(in.nStride);
    c.sliceHeight = int(in.nSliceHeight);
    // xFramerate is fixed point with 16 fraction bits: 30 frames a second is stored as 1966080,
    // and the shift gives 30. A fraction is cut off, so 29.97 becomes 29.
    c.fps = int(in.xFramerate >> 16);
    c.bitrate = int(out.nBitrate);
    c.pFrames = 29;
    auto param = [&](OMX_U32 index, void *rec, size_t size) {
        auto it = mParams.find(index * 2 + 1);
        if (it == mParams.end() || it->second.size() != size)
            return false;
        std::memcpy(rec, it->second.data(), size);
        return true;
    };
    OMX_VIDEO_PARAM_AVCTYPE avc;
    OMX_VIDEO_PARAM_H263TYPE h263;
    OMX_VIDEO_PARAM_BITRATETYPE br;
    if (spec.coding == OMX_VIDEO_CodingAVC && param(OMX_IndexParamVideoAvc, &avc, sizeof(avc)))
        c.pFrames = avc.nPFrames;
    if (spec.coding == OMX_VIDEO_CodingH263 && param(OMX_IndexParamVideoH263, &h263, sizeof(h263)))
        c.pFrames = h263.nPFrames;
    // A target of zero counts as not given and leaves the bit rate of the port definition.
    if (param(OMX_IndexParamVideoBitrate, &br, sizeof(br)) && br.nTargetBitrate)
        c.bitrate = int(br.nTargetBitrate);
    mBackend.reset(factory(c));
}

void FakeOMX::Component::decodeInput(FakeBuffer *in)
{
    const OMX_BUFFERHEADERTYPE &h = in->header;
    const bool eos = h.nFlags & OMX_BUFFERFLAG_EOS;
    // With nothing to decode with or from, the input is used up silently, but its end-of-stream
    // flag must survive or the client would wait for it in vain.
    if (!mBackend || !in->header.pBuffer) {
        mEosPending |= eos;
        return;
    }
    // One time is stored for each unit that carries a picture. Configuration data and empty
    // buffers are left out, as a time without a picture would shift the times of those that
    // follow.
    if (!(h.nFlags & OMX_BUFFERFLAG_CODECCONFIG) && h.nFilledLen &&
        mBackend->carriesPicture(h.pBuffer + h.nOffset, h.nFilledLen))
        mInputTimes.insert(h.nTimeStamp);
    // Called by the backend for each finished picture; copies it, without row padding, into a
    // pending output of its own.
    auto take = [this](const OmxPicture &pic) {
        if (pic.width <= 0 || pic.height <= 0 || pic.width > 4096 || pic.height > 4096)
            return;
        Out o;
        o.width = pic.width;
        o.height = pic.height;
        o.flags = 0;
        // The picture may belong to an earlier unit than the one just given, so its time is taken
        // from the front of the stored times rather than from this input's header. With none left
        // the time is 0.
        if (mInputTimes.empty()) {
            o.time = 0;
        } else {
            o.time = *mInputTimes.begin();
            mInputTimes.erase(mInputTimes.begin());
        }
        // Chroma sizes round up so odd pictures keep their last column and row. For 5x3 they are
        // 3x2, and the data takes 15 + 2 * 6 = 27 bytes.
        const int cw = (pic.width + 1) / 2, ch = (pic.height + 1) / 2;
        o.data.resize(size_t(pic.width) * pic.height + 2 * size_t(cw) * ch);
        uint8_t *d = o.data.data();
        for (int p = 0; p < 3; p++) {
            const int w = p ? cw : pic.width, rows = p ? ch : pic.height;
            // Source rows step by the plane's stride and target rows by the width, which is the
            // layout deliver() reads back.
            for (int r = 0; r < rows; r++, d += w)
                std::memcpy(d, pic.plane[p] + ptrdiff_t(r) * pic.stride[p], size_t(w));
        }
        mPending.push_back(std::move(o));
    };
    // Also called when the buffer holds no bytes, since an empty input may carry the end of stream
    // the backend has to hear of.
    mBackend->decode(h.pBuffer + h.nOffset, h.nFilledLen, eos, take);
    mEosPending |= eos;
}

// Turns one input frame into at most one pending output, preceded by the codec's configuration the
// first time a backend is there.
void FakeOMX::Component::encodeInput(FakeBuffer *in)
{
    const OMX_BUFFERHEADERTYPE &h = in->header;
    const bool eos = h.nFlags & OMX_BUFFERFLAG_EOS;
    if (mBackend && !mSentConfig) {
        mSentConfig = true;
        std::vector<uint8_t> cfg = mBackend->codecConfig();
        if (!cfg.empty())
            mPending.push_back({std::move(cfg), 0, OMX_BUFFERFLAG_CODECCONFIG | OMX_BUFFERFLAG_ENDOFFRAME, 0, 0});
    }
    // With metadata in the buffers the input names the frame to code.
    const uint8_t *frame = h.pBuffer ? h.pBuffer + h.nOffset : nullptr;
    size_t frameSize = h.nFilledLen;
    // On success frame and frameSize are replaced by those of the named frame; on failure the
    // input is skipped as if it held none.
    if (metaDataInput && !android::videoFrameFromMetadata(frame, frameSize, &frame, &frameSize))
        frame = nullptr;
    if (mBackend && frameSize && frame) {
        // Width and height stay 0 for coded data, which keeps deliver() from taking it for a
        // change of picture size.
        Out o{{}, h.nTimeStamp, OMX_BUFFERFLAG_ENDOFFRAME, 0, 0};
        bool sync = false;
        if (mBackend->encode(frame, frameSize, mForceIntra, &o.data, &sync) == 0 &&
            !o.data.empty()) {
            if (sync)
                o.flags |= OMX_BUFFERFLAG_SYNCFRAME;
            mPending.push_back(std::move(o));
        }
        // Cleared once a frame has been offered to the backend, whatever came of it. An input
        // without a frame does not get here, so the request waits for the next one.
        mForceIntra = false;
    }
    mEosPending |= eos;
}

// Must run before the event is sent, because the client reads the new port definition in answer to
// it. For 320x240 the buffer size becomes 115200 bytes, the luma plane plus half as much chroma.
void FakeOMX::Component::updateOutputSize(int w, int h)
{
    OMX_PARAM_PORTDEFINITIONTYPE &d = mPorts[1].def;
    d.format.video.nFrameWidth = d.format.video.nStride = w;
    d.format.video.nFrameHeight = d.format.video.nSliceHeight = h;
    d.nBufferSize = OMX_U32(size_t(w) * h * 3 / 2);
}


// Takes queued inputs one by one and offers outputs after each. A size change found by deliver()
// sets mAwaitingReconfig and ends the loop, so the remaining inputs stay queued.
void FakeOMX::Component::process()
{
    while (!mAwaitingReconfig && !mPorts[0].queue.empty()) {
        FakeBuffer *in = mPorts[0].queue.front();
        mPorts[0].queue.pop_front();
        if (spec.encoder && spec.domain == OMX_PortDomainAudio)
            encodeAudioInput(in);
        else if (spec.encoder)
            encodeInput(in);
        else
            decodeInput(in);
        // The first holdAtIdle inputs are kept in mHeld instead of going back. Either is possible
        // before output is delivered, because the coded or decoded data has already been copied to
        // mPending.
        if (int(mHeld.size()) < faults.holdAtIdle)
            mHeld.push_back(in);
        else
            returnBuffer(in);
        deliver();
    }
    // Needed when no input was waiting: output buffers given since the last turn may now take
    // pending data or the end of stream.
    deliver();
}

// Whether an output buffer handed back filled has not come back yet: the
// output size changes only when none has, whatever order the client's
// first hand-overs and its returns came in. Window buffers come back
// through the window in any order, and it keeps some: like a real
// component, this one changes the size without waiting for them, and
// the client holds the change until it has read what it was given.
bool FakeOMX::Component::filledBuffersWithClient() const
{
    for (const auto &b : buffers)
        if (b->port == 1 && b->filledWithClient && b->graphic == nullptr)
            return true;
    return false;
}

// Fills the buffers the client gave; false when output waits for the
// client (buffers, or an output size change).
bool FakeOMX::Component::deliver()
{
    PortState &out = mPorts[1];
    // Nothing is handed out while the output port is disabled, still being enabled, or waiting for
    // the client to act on a size change.
    if (!out.def.bEnabled || out.enablePending || mEventSent)
        return false;
    while (!mPending.empty()) {
        Out &o = mPending.front();
        const OMX_VIDEO_PORTDEFINITIONTYPE &v = out.def.format.video;
        if (o.width && (OMX_U32(o.width) != v.nFrameWidth || OMX_U32(o.height) != v.nFrameHeight)) {
            // A new size: once every filled buffer is back, the port
            // changes and the client reconfigures it.
            mAwaitingReconfig = true;
            // While filled buffers are still out, only the wait is noted and a later call tries
            // again. The picture stays at the front of mPending, so it is the first one delivered
            // at the new size.
            if (!filledBuffersWithClient() && !mEventSent) {
                mEventSent = true;
                updateOutputSize(o.width, o.height);
                event(OMX_EventPortSettingsChanged, 1, OMX_IndexParamPortDefinition);
            }
            return false;
        }
        if (out.queue.empty())
            return false;
        FakeBuffer *b = out.queue.front();
        out.queue.pop_front();
        OMX_BUFFERHEADERTYPE &h = b->header;
        h.nOffset = 0;
        h.nFlags = o.flags;
        h.nTimeStamp = o.time;
        if (b->graphic != nullptr) {
            const gralloc_module_t *gr = nullptr;
            void *vaddr = nullptr;
            if (hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &gr) == 0 &&
                gr->lock(gr, b->graphic->handle(), 0x30, 0, 0, o.width, o.height, &vaddr) == 0 && vaddr) {
                // The window's layout: planes one after another, rows of
                // the buffer's stride, the height padded to 16.
                const int s = int(b->graphic->getStride()), rows = (int(b->graphic->getHeight()) + 15) & ~15;
                // Chroma sizes must be worked out as in decodeInput(), since src walks through the
                // packed data laid out there.
                const int cw = (o.width + 1) / 2, ch = (o.height + 1) / 2;
                const uint8_t *src = o.data.data();
                uint8_t *dst = static_cast<uint8_t *>(vaddr);
                // Copied only if the picture fits; otherwise its rows would run over the stride or
                // into the next plane.
                if (s >= o.width && rows >= o.height) {
                    for (int r = 0; r < o.height; r++, src += o.width)
                        std::memcpy(dst + ptrdiff_t(r) * s, src, size_t(o.width));
                    for (int p = 0; p < 2; p++) {
                        // The chroma planes follow the padded luma plane at half the stride. With
                        // a stride of 320 and 240 rows they start at 76800 and at 76800 + 160 *
                        // 120 = 96000.
                        uint8_t *pl = dst + ptrdiff_t(s) * rows + ptrdiff_t(p) * (s / 2) * (rows / 2);
                        for (int r = 0; r < ch; r++, src += cw)
                            std::memcpy(pl + ptrdiff_t(r) * (s / 2), src, size_t(cw));
                    }
                }
                gr->unlock(gr, b->graphic->handle());
            }
            // Counts the packed picture, not the padded layout written to the window buffer.
            h.nFilledLen = OMX_U32(o.data.size());
        } else {
            // Copies no more than the buffer can hold; bytes beyond nAllocLen are dropped.
            const size_t n = std::min<size_t>(o.data.size(), h.nAllocLen);
            if (h.pBuffer)
                std::memcpy(h.pBuffer, o.data.data(), n);
            h.nFilledLen = OMX_U32(n);
        }
        // o refers to this element, so it may go only after its last use.
        mPending.pop_front();
        // Set before the buffer leaves; filledBuffersWithClient() relies on it to hold back a size
        // change.
        b->filledWithClient = true;
        returnBuffer(b);
    }
    // The end of stream travels in an empty buffer of its own, after all pending output. If no
    // buffer is queued the flag stays set and a later call sends it.
    if (mEosPending && mPending.empty() && !out.queue.empty()) {
        FakeBuffer *b = out.queue.front();
        out.queue.pop_front();
        b->header.nOffset = b->header.nFilledLen = 0;
        b->header.nFlags = OMX_BUFFERFLAG_EOS;
        b->header.nTimeStamp = 0;
        mEosPending = false;
        b->filledWithClient = true;
        returnBuffer(b);
    }
    return true;
}

}  // namespace platform
