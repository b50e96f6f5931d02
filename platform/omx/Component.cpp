// The fake components' IL state machine, ports and parameters.
#include "component.h"

#include <hardware/gralloc.h>

#include <algorithm>
#include <cstring>

namespace platform {

using android::status_t;

namespace {

template <typename T> void initHeader(T *p, OMX_U32 port = 0)
{
    std::memset(p, 0, sizeof(T));
    p->nSize = sizeof(T);
    p->nVersion.s.nVersionMajor = 1;
    if constexpr (requires { p->nPortIndex; })
        p->nPortIndex = port;
}

OMX_U32 key(OMX_U32 index, OMX_U32 port) { return index * 2 + (port & 1); }

// Bytes of one record of each parameter the components keep.
size_t recordSize(OMX_U32 index)
{
    switch (index) {
    case OMX_IndexParamVideoAvc: return sizeof(OMX_VIDEO_PARAM_AVCTYPE);
    case OMX_IndexParamVideoH263: return sizeof(OMX_VIDEO_PARAM_H263TYPE);
    case OMX_IndexParamVideoMpeg4: return sizeof(OMX_VIDEO_PARAM_MPEG4TYPE);
    case OMX_IndexParamVideoBitrate: return sizeof(OMX_VIDEO_PARAM_BITRATETYPE);
    case OMX_IndexParamVideoErrorCorrection: return sizeof(OMX_VIDEO_PARAM_ERRORCORRECTIONTYPE);
    case OMX_IndexParamStandardComponentRole: return sizeof(OMX_PARAM_COMPONENTROLETYPE);
    case OMX_IndexParamAudioPcm: return sizeof(OMX_AUDIO_PARAM_PCMMODETYPE);
    case OMX_IndexParamAudioAmr: return sizeof(OMX_AUDIO_PARAM_AMRTYPE);
    case OMX_IndexParamAudioAac: return sizeof(OMX_AUDIO_PARAM_AACPROFILETYPE);
    case OMX_IndexParamAudioRa: return sizeof(OMX_AUDIO_PARAM_RATYPE);
    case OMX_IndexParamAudioPortFormat: return sizeof(OMX_AUDIO_PARAM_PORTFORMATTYPE);
    case android::OMX_IndexVendorKovaDecoderParam: return 76;
    case android::OMX_IndexVendorPelornDecoderParam: return 248;
    default: return 0;
    }
}

const char *roleFor(const FakeComponentSpec &s)
{
    static const struct {
        const char *mime, *suffix;
    } kRoles[] = {{"video/avc", "avc"},        {"video/3gpp", "h263"},      {"video/mp4v-es", "mpeg4"},
                  {"audio/3gpp", "amrnb"},     {"audio/amr-wb", "amrwb"},   {"audio/mp4a-latm", "aac"},
                  {"audio/raw", "raw"},        {"audio/g711-alaw", "g711alaw"}, {"audio/g711-mlaw", "g711mlaw"},
                  {"audio/mpeg", "mp3"}};
    for (const auto &r : kRoles)
        if (s.mime == r.mime)
            return r.suffix;
    return nullptr;
}

size_t frameBytes(OMX_COLOR_FORMATTYPE c, OMX_U32 stride, OMX_U32 rows)
{
    const size_t px = size_t(stride) * rows;
    return c == OMX_COLOR_FormatYCbYCr || c == OMX_COLOR_FormatCbYCrY ? px * 2 : px * 3 / 2;
}

}  // namespace

FakeOMX::Component::Component(const FakeComponentSpec &s, const FakeFaults &f,
                              const android::sp<android::IOMXObserver> &obs, bool livesLocally)
    : spec(s), faults(f), observer(obs), local(livesLocally)
{
    for (OMX_U32 p = 0; p < 2; p++) {
        OMX_PARAM_PORTDEFINITIONTYPE &d = mPorts[p].def;
        initHeader(&d, p);
        d.eDir = p ? OMX_DirOutput : OMX_DirInput;
        d.nBufferCountMin = d.nBufferCountActual = p ? spec.minBuffersOut : spec.minBuffersIn;
        d.bEnabled = OMX_TRUE;
        d.eDomain = spec.domain;
        d.bBuffersContiguous = (p ? spec.contiguousOut : spec.contiguousIn) ? OMX_TRUE : OMX_FALSE;
        d.nBufferAlignment = 1;
        if (spec.domain == OMX_PortDomainVideo) {
            OMX_VIDEO_PORTDEFINITIONTYPE &v = d.format.video;
            v.nFrameWidth = v.nStride = 176;
            v.nFrameHeight = v.nSliceHeight = 144;
            const bool raw = spec.encoder == (p == 0);
            v.eCompressionFormat = raw ? OMX_VIDEO_CodingUnused : spec.coding;
            v.eColorFormat = raw ? spec.colorFormats.front() : OMX_COLOR_FormatUnused;
            d.nBufferSize = raw ? OMX_U32(frameBytes(v.eColorFormat, 176, 144)) : 32768;
        } else {
            const bool pcm = spec.encoder == (p == 0);
            d.format.audio.eEncoding = pcm ? OMX_AUDIO_CodingPCM : spec.audioCoding;
            d.nBufferSize = 8192;
        }
    }
}

FakeOMX::Component::~Component() = default;

size_t FakeOMX::Component::countOnPort(OMX_U32 port) const
{
    size_t n = 0;
    for (const auto &b : buffers)
        n += b->port == port;
    return n;
}

size_t FakeOMX::Component::heldCount(OMX_U32 port) const
{
    size_t n = 0;
    for (const auto &b : buffers)
        n += b->port == port && b->withComponent;
    return n;
}

bool FakeOMX::Component::populated(OMX_U32 port) const
{
    return !mPorts[port].def.bEnabled || countOnPort(port) >= mPorts[port].def.nBufferCountActual;
}

FakeBuffer *FakeOMX::Component::lookup(buffer_id id)
{
    for (auto &b : buffers)
        if (b->id == id)
            return b.get();
    return nullptr;
}

void FakeOMX::Component::event(OMX_EVENTTYPE e, OMX_U32 d1, OMX_U32 d2)
{
    android::omx_message m{};
    m.type = android::omx_message::EVENT;
    m.node = node;
    m.u.event_data.event = e;
    m.u.event_data.data1 = d1;
    m.u.event_data.data2 = d2;
    outbox.push_back(m);
}

void FakeOMX::Component::complete(OMX_COMMANDTYPE cmd, OMX_U32 data) { event(OMX_EventCmdComplete, cmd, data); }

status_t FakeOMX::Component::checkCommand(OMX_COMMANDTYPE cmd, OMX_S32 param)
{
    switch (cmd) {
    case OMX_CommandStateSet: {
        const OMX_STATETYPE to = OMX_STATETYPE(param);
        const OMX_STATETYPE from = mTransition ? mTarget : state;
        const bool ok = to == OMX_StateInvalid || (from == OMX_StateLoaded && to == OMX_StateIdle) ||
                        (from == OMX_StateIdle && (to == OMX_StateLoaded || to == OMX_StateExecuting)) ||
                        (from == OMX_StateExecuting && (to == OMX_StateIdle || to == OMX_StatePause)) ||
                        (from == OMX_StatePause && (to == OMX_StateIdle || to == OMX_StateExecuting));
        return ok && !mTransition ? android::OK : status_t(OMX_ErrorIncorrectStateTransition);
    }
    case OMX_CommandFlush:
        if (param != 0 && param != 1 && OMX_U32(param) != OMX_ALL)
            return OMX_ErrorBadPortIndex;
        return state == OMX_StateExecuting || state == OMX_StatePause || state == OMX_StateIdle
                   ? android::OK
                   : status_t(OMX_ErrorIncorrectStateOperation);
    case OMX_CommandPortDisable:
    case OMX_CommandPortEnable:
        return param == 0 || param == 1 ? android::OK : status_t(OMX_ErrorBadPortIndex);
    default:
        return OMX_ErrorBadParameter;
    }
}

void FakeOMX::Component::returnBuffer(FakeBuffer *b)
{
    b->withComponent = false;
    android::omx_message m{};
    m.node = node;
    if (b->port == 0) {
        m.type = android::omx_message::EMPTY_BUFFER_DONE;
        m.u.buffer_data.buffer = b->id;
    } else {
        if (b->backup && b->mem != nullptr && b->header.nFilledLen)
            std::memcpy(static_cast<uint8_t *>(b->mem->pointer()) + b->header.nOffset,
                        b->header.pBuffer + b->header.nOffset, b->header.nFilledLen);
        m.type = android::omx_message::FILL_BUFFER_DONE;
        m.u.extended_buffer_data.buffer = b->id;
        m.u.extended_buffer_data.range_offset = b->header.nOffset;
        m.u.extended_buffer_data.range_length = b->header.nFilledLen;
        m.u.extended_buffer_data.flags = b->header.nFlags;
        m.u.extended_buffer_data.timestamp = b->header.nTimeStamp;
        m.u.extended_buffer_data.platform_private = b->header.pPlatformPrivate;
        m.u.extended_buffer_data.data_ptr = b->header.pBuffer;
    }
    outbox.push_back(m);
}

void FakeOMX::Component::returnAll(OMX_U32 port, bool dropPending)
{
    // Every buffer given to the component, queued or still on its way to
    // the queue; a faulty component keeps the ones it holds back.
    for (auto &b : buffers) {
        if (b->port != port || !b->withComponent ||
            std::find(mHeld.begin(), mHeld.end(), b.get()) != mHeld.end())
            continue;
        if (port == 1)
            b->header.nFilledLen = b->header.nFlags = 0, b->header.nOffset = 0;
        returnBuffer(b.get());
    }
    mPorts[port].queue.clear();
    if (port == 0 && dropPending)
        mInputTimes.clear();
    else if (dropPending)
        mPending.clear();
}

void FakeOMX::Component::command(OMX_COMMANDTYPE cmd, OMX_S32 param)
{
    if (cmd == OMX_CommandStateSet) {
        const OMX_STATETYPE to = OMX_STATETYPE(param);
        if (to == OMX_StateInvalid) {
            state = OMX_StateInvalid;
            event(OMX_EventError, OMX_U32(OMX_ErrorInvalidState), 0);
            return;
        }
        if (to == OMX_StateIdle && (state == OMX_StateExecuting || state == OMX_StatePause)) {
            // A faulty component keeps the inputs it holds back.
            returnAll(1);
            returnAll(0);
            mEosPending = false;
            state = OMX_StateIdle;
            complete(OMX_CommandStateSet, OMX_StateIdle);
            return;
        }
        if (to == OMX_StateExecuting || to == OMX_StatePause) {
            if (to == OMX_StateExecuting && !mBackend && !mAudioBackend)
                startBackend();
            state = to;
            complete(OMX_CommandStateSet, to);
            pump();
            return;
        }
        mTransition = true;
        mTarget = to;
        pump();
        return;
    }
    const OMX_U32 first = OMX_U32(param) == OMX_ALL ? 0 : OMX_U32(param);
    const OMX_U32 last = OMX_U32(param) == OMX_ALL ? 1 : OMX_U32(param);
    for (OMX_U32 p = first; p <= last; p++) {
        if (cmd == OMX_CommandFlush) {
            returnAll(p);
            if (p == 0)
                mEosPending = false;
            complete(OMX_CommandFlush, p);
        } else if (cmd == OMX_CommandPortDisable) {
            returnAll(p, false);
            mPorts[p].def.bEnabled = OMX_FALSE;
            mPorts[p].disablePending = true;
            if (p == 1)
                for (auto &b : buffers)
                    if (b->port == 1)
                        b->filledWithClient = false;
        } else if (cmd == OMX_CommandPortEnable) {
            mPorts[p].def.bEnabled = OMX_TRUE;
            mPorts[p].enablePending = true;
        }
    }
    pump();
}

void FakeOMX::Component::pump()
{
    if (mTransition) {
        if (mTarget == OMX_StateIdle && populated(0) && populated(1) && faults.errorAtIdle) {
            // A faulty component: its resources fail once the buffers are there.
            if (!mIdleErrorSent)
                event(OMX_EventError, OMX_U32(OMX_ErrorInsufficientResources), 0);
            mIdleErrorSent = true;
        } else if (mTarget == OMX_StateIdle && populated(0) && populated(1)) {
            mTransition = false;
            state = OMX_StateIdle;
            complete(OMX_CommandStateSet, OMX_StateIdle);
        } else if (mTarget == OMX_StateLoaded && buffers.empty()) {
            mTransition = false;
            state = OMX_StateLoaded;
            complete(OMX_CommandStateSet, OMX_StateLoaded);
        }
    }
    for (OMX_U32 p = 0; p < 2; p++) {
        PortState &ps = mPorts[p];
        if (ps.disablePending && countOnPort(p) == 0) {
            ps.disablePending = false;
            complete(OMX_CommandPortDisable, p);
        }
        if (ps.enablePending && (state == OMX_StateLoaded || populated(p))) {
            ps.enablePending = false;
            if (p == 1)
                mAwaitingReconfig = mEventSent = false;
            complete(OMX_CommandPortEnable, p);
        }
    }
    if (state == OMX_StateExecuting)
        process();
}

void FakeOMX::Component::queueEmpty(buffer_id id)
{
    FakeBuffer *b = lookup(id);
    if (!b || !b->withComponent)
        return;
    if (std::find(mPorts[0].queue.begin(), mPorts[0].queue.end(), b) != mPorts[0].queue.end())
        return;
    if (b->backup && b->mem != nullptr && b->header.nFilledLen)
        std::memcpy(b->header.pBuffer + b->header.nOffset,
                    static_cast<const uint8_t *>(b->mem->pointer()) + b->header.nOffset, b->header.nFilledLen);
    mPorts[0].queue.push_back(b);
    pump();
}

void FakeOMX::Component::queueFill(buffer_id id)
{
    FakeBuffer *b = lookup(id);
    if (!b || !b->withComponent)
        return;
    if (std::find(mPorts[1].queue.begin(), mPorts[1].queue.end(), b) != mPorts[1].queue.end())
        return;
    b->filledWithClient = false;
    mPorts[1].queue.push_back(b);
    pump();
}

status_t FakeOMX::Component::addBuffer(OMX_U32 port, const android::sp<android::IMemory> &mem,
                                       const android::sp<android::GraphicBuffer> &graphic, size_t size,
                                       bool backup, buffer_id *id, void **data)
{
    if (port > 1 || !id)
        return android::BAD_VALUE;
    PortState &ps = mPorts[port];
    // Buffers are given while Loaded -> Idle runs or while the port is
    // being enabled, never more than the port counts.
    const bool allowed = (mTransition && mTarget == OMX_StateIdle) || ps.enablePending;
    if (!allowed || countOnPort(port) >= ps.def.nBufferCountActual)
        return OMX_ErrorIncorrectStateOperation;
    auto b = std::make_unique<FakeBuffer>();
    std::memset(&b->header, 0, sizeof(b->header));
    initHeader(&b->header);
    b->port = port;
    b->mem = mem;
    b->graphic = graphic;
    b->backup = backup;
    if (graphic != nullptr) {
        b->header.nAllocLen = ps.def.nBufferSize;
    } else if (mem != nullptr && !backup) {
        b->header.pBuffer = static_cast<OMX_U8 *>(mem->pointer());
        b->header.nAllocLen = OMX_U32(mem->size());
    } else {
        if (size == 0 || size > (64u << 20))
            return android::BAD_VALUE;
        b->own.assign(size, 0);
        b->header.pBuffer = b->own.data();
        b->header.nAllocLen = OMX_U32(size);
    }
    if (b->header.nAllocLen < ps.def.nBufferSize && graphic == nullptr)
        return OMX_ErrorBadParameter;
    b->header.nInputPortIndex = 0;
    b->header.nOutputPortIndex = 1;
    b->id = local ? static_cast<buffer_id>(&b->header) : reinterpret_cast<buffer_id>(mNextId++ << 4);
    *id = b->id;
    if (data)
        *data = b->header.pBuffer;
    buffers.push_back(std::move(b));
    return android::OK;
}

status_t FakeOMX::Component::removeBuffer(OMX_U32 port, buffer_id id)
{
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        if ((*it)->id != id || (*it)->port != port)
            continue;
        PortState &ps = mPorts[port];
        ps.queue.erase(std::remove(ps.queue.begin(), ps.queue.end(), it->get()), ps.queue.end());
        mHeld.erase(std::remove(mHeld.begin(), mHeld.end(), it->get()), mHeld.end());
        // Freeing a buffer outside Idle -> Loaded or a port disable is an IL
        // error the component reports; the buffer goes anyway.
        const bool allowed = (mTransition && mTarget == OMX_StateLoaded) || ps.disablePending ||
                             state == OMX_StateLoaded || state == OMX_StateInvalid;
        buffers.erase(it);
        if (!allowed)
            event(OMX_EventError, OMX_U32(OMX_ErrorPortUnpopulated), port);
        return android::OK;
    }
    return android::BAD_VALUE;
}

status_t FakeOMX::Component::getParameter(OMX_INDEXTYPE index, void *params, size_t size)
{
    if (size < 12)
        return OMX_ErrorBadParameter;
    const OMX_U32 port = OMX_U32(index) >= 0xFF000000u ? 0 : static_cast<const OMX_U32 *>(params)[2];
    switch (OMX_U32(index)) {
    case OMX_IndexParamPortDefinition:
        if (size != sizeof(OMX_PARAM_PORTDEFINITIONTYPE) || port > 1)
            return OMX_ErrorBadParameter;
        std::memcpy(params, &mPorts[port].def, size);
        return android::OK;
    case OMX_IndexParamVideoPortFormat: {
        if (size != sizeof(OMX_VIDEO_PARAM_PORTFORMATTYPE) || port > 1 || spec.domain != OMX_PortDomainVideo)
            return OMX_ErrorBadParameter;
        auto *f = static_cast<OMX_VIDEO_PARAM_PORTFORMATTYPE *>(params);
        const bool raw = spec.encoder == (port == 0);
        const size_t n = raw ? spec.colorFormats.size() : 1;
        if (f->nIndex >= n)
            return OMX_ErrorNoMore;
        f->eCompressionFormat = raw ? OMX_VIDEO_CodingUnused : spec.coding;
        f->eColorFormat = raw ? spec.colorFormats[f->nIndex] : OMX_COLOR_FormatUnused;
        f->xFramerate = 0;
        return android::OK;
    }
    case OMX_IndexParamVideoProfileLevelQuerySupported: {
        if (size != sizeof(OMX_VIDEO_PARAM_PROFILELEVELTYPE))
            return OMX_ErrorBadParameter;
        auto *pl = static_cast<OMX_VIDEO_PARAM_PROFILELEVELTYPE *>(params);
        if (pl->nProfileIndex >= spec.profileLevels.size())
            return OMX_ErrorNoMore;
        pl->eProfile = spec.profileLevels[pl->nProfileIndex].first;
        pl->eLevel = spec.profileLevels[pl->nProfileIndex].second;
        return android::OK;
    }
    default:
        break;
    }
    const size_t want = recordSize(index);
    if (!want)
        return OMX_ErrorUnsupportedIndex;
    const bool kova = spec.name == "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER";
    const bool pelorn = spec.name == "OMX.TOLQUIN.VIDEO.HW.PELORNDECODER";
    if ((index == OMX_INDEXTYPE(android::OMX_IndexVendorKovaDecoderParam) && !kova) ||
        (index == OMX_INDEXTYPE(android::OMX_IndexVendorPelornDecoderParam) && !pelorn) ||
        (index == OMX_IndexParamVideoErrorCorrection && spec.coding == OMX_VIDEO_CodingAVC))
        return OMX_ErrorUnsupportedIndex;
    if (size != want)
        return OMX_ErrorBadParameter;
    auto it = mParams.find(key(index, port));
    if (it != mParams.end()) {
        std::memcpy(params, it->second.data(), size);
        return android::OK;
    }
    std::memset(params, 0, size);
    if (OMX_U32(index) >= 0xFF000000u) {
        // The chip's records: 32-bit words, size and version first.
        auto *w32 = static_cast<uint32_t *>(params);
        w32[0] = uint32_t(size);
        w32[1] = 1;
        return android::OK;
    }
    auto *w = static_cast<OMX_U32 *>(params);
    w[0] = OMX_U32(size);
    w[1] = 1;  // version 1.0.0.0
    w[2] = port;
    switch (OMX_U32(index)) {
    case OMX_IndexParamVideoAvc: {
        auto *a = static_cast<OMX_VIDEO_PARAM_AVCTYPE *>(params);
        a->eProfile = OMX_VIDEO_AVCProfileBaseline;
        a->eLevel = OMX_VIDEO_AVCLevel3;
        break;
    }
    case OMX_IndexParamVideoH263: {
        auto *h = static_cast<OMX_VIDEO_PARAM_H263TYPE *>(params);
        h->eProfile = OMX_VIDEO_H263ProfileBaseline;
        h->eLevel = OMX_VIDEO_H263Level10;
        break;
    }
    case OMX_IndexParamVideoMpeg4: {
        auto *m = static_cast<OMX_VIDEO_PARAM_MPEG4TYPE *>(params);
        m->eProfile = OMX_VIDEO_MPEG4ProfileSimple;
        m->eLevel = OMX_VIDEO_MPEG4Level1;
        break;
    }
    case OMX_IndexParamAudioPcm: {
        auto *p = static_cast<OMX_AUDIO_PARAM_PCMMODETYPE *>(params);
        p->nChannels = 1;
        p->eNumData = OMX_NumericalDataSigned;
        p->bInterleaved = OMX_TRUE;
        p->nBitPerSample = 16;
        p->nSamplingRate = spec.mime == "audio/amr-wb" ? 16000 : 8000;
        p->ePCMMode = OMX_AUDIO_PCMModeLinear;
        break;
    }
    case OMX_IndexParamAudioAmr: {
        auto *a = static_cast<OMX_AUDIO_PARAM_AMRTYPE *>(params);
        a->nChannels = 1;
        a->eAMRBandMode = spec.mime == "audio/amr-wb" ? OMX_AUDIO_AMRBandModeWB0 : OMX_AUDIO_AMRBandModeNB0;
        break;
    }
    case OMX_IndexParamAudioPortFormat: {
        auto *f = static_cast<OMX_AUDIO_PARAM_PORTFORMATTYPE *>(params);
        if (f->nIndex != 0 || port > 1)
            return OMX_ErrorNoMore;
        f->nIndex = 0;
        f->eEncoding = mPorts[port].def.format.audio.eEncoding;
        break;
    }
    default:
        break;
    }
    return android::OK;
}

status_t FakeOMX::Component::setParameter(OMX_INDEXTYPE index, const void *params, size_t size)
{
    if (size < 12)
        return OMX_ErrorBadParameter;
    const OMX_U32 port = OMX_U32(index) >= 0xFF000000u ? 0 : static_cast<const OMX_U32 *>(params)[2];
    switch (OMX_U32(index)) {
    case OMX_IndexParamPortDefinition: {
        if (size != sizeof(OMX_PARAM_PORTDEFINITIONTYPE) || port > 1)
            return OMX_ErrorBadParameter;
        PortState &ps = mPorts[port];
        if (state != OMX_StateLoaded && ps.def.bEnabled)
            return OMX_ErrorIncorrectStateOperation;
        const auto *d = static_cast<const OMX_PARAM_PORTDEFINITIONTYPE *>(params);
        if (d->nBufferCountActual < ps.def.nBufferCountMin || d->nBufferCountActual > 64)
            return OMX_ErrorBadParameter;
        ps.def.nBufferCountActual = d->nBufferCountActual;
        if (spec.domain == OMX_PortDomainVideo) {
            OMX_VIDEO_PORTDEFINITIONTYPE &v = ps.def.format.video;
            const OMX_VIDEO_PORTDEFINITIONTYPE &n = d->format.video;
            if (n.nFrameWidth == 0 || n.nFrameHeight == 0 || n.nFrameWidth > 4096 || n.nFrameHeight > 4096)
                return OMX_ErrorBadParameter;
            v.nFrameWidth = n.nFrameWidth;
            v.nFrameHeight = n.nFrameHeight;
            const bool raw = spec.encoder == (port == 0);
            if (raw) {
                v.nStride = spec.encoder && n.nStride ? n.nStride : OMX_S32(n.nFrameWidth);
                v.nSliceHeight = spec.encoder && n.nSliceHeight ? n.nSliceHeight : n.nFrameHeight;
                if (n.eColorFormat != OMX_COLOR_FormatUnused)
                    v.eColorFormat = n.eColorFormat;
            }
            v.xFramerate = n.xFramerate;
            v.nBitrate = n.nBitrate;
            const size_t need = raw ? frameBytes(v.eColorFormat, OMX_U32(std::abs(v.nStride)), v.nSliceHeight)
                                    : size_t(32768);
            ps.def.nBufferSize = OMX_U32(std::max<size_t>(d->nBufferSize, need));
        } else {
            ps.def.nBufferSize = std::max<OMX_U32>(d->nBufferSize, 1024);
            ps.def.format.audio.eEncoding = d->format.audio.eEncoding;
        }
        return android::OK;
    }
    case OMX_IndexParamVideoPortFormat: {
        if (size != sizeof(OMX_VIDEO_PARAM_PORTFORMATTYPE) || port > 1)
            return OMX_ErrorBadParameter;
        const auto *f = static_cast<const OMX_VIDEO_PARAM_PORTFORMATTYPE *>(params);
        const bool raw = spec.encoder == (port == 0);
        OMX_VIDEO_PORTDEFINITIONTYPE &v = mPorts[port].def.format.video;
        if (raw) {
            if (f->eCompressionFormat != OMX_VIDEO_CodingUnused ||
                std::find(spec.colorFormats.begin(), spec.colorFormats.end(), f->eColorFormat) ==
                    spec.colorFormats.end())
                return OMX_ErrorUnsupportedSetting;
            v.eColorFormat = f->eColorFormat;
        } else if (f->eCompressionFormat != spec.coding || f->eColorFormat != OMX_COLOR_FormatUnused) {
            return OMX_ErrorUnsupportedSetting;
        }
        return android::OK;
    }
    case OMX_IndexParamStandardComponentRole: {
        if (size != sizeof(OMX_PARAM_COMPONENTROLETYPE))
            return OMX_ErrorBadParameter;
        const auto *r = static_cast<const OMX_PARAM_COMPONENTROLETYPE *>(params);
        const char *suffix = roleFor(spec);
        std::string want = std::string(spec.domain == OMX_PortDomainVideo ? "video_" : "audio_") +
                           (spec.encoder ? "encoder." : "decoder.") + (suffix ? suffix : "");
        if (!suffix || strncmp(reinterpret_cast<const char *>(r->cRole), want.c_str(), OMX_MAX_STRINGNAME_SIZE))
            return OMX_ErrorBadParameter;
        break;
    }
    default:
        break;
    }
    const size_t want = recordSize(index);
    if (!want)
        return OMX_ErrorUnsupportedIndex;
    if (size != want)
        return OMX_ErrorBadParameter;
    const auto *bytes = static_cast<const uint8_t *>(params);
    mParams[key(index, port)].assign(bytes, bytes + size);
    return android::OK;
}

status_t FakeOMX::Component::getConfig(OMX_INDEXTYPE index, void *params, size_t size)
{
    if (size < 12)
        return OMX_ErrorBadParameter;
    const OMX_U32 port = static_cast<const OMX_U32 *>(params)[2];
    if (index == OMX_IndexConfigCommonOutputCrop && !spec.encoder && spec.domain == OMX_PortDomainVideo) {
        if (size != sizeof(OMX_CONFIG_RECTTYPE) || port != 1)
            return OMX_ErrorBadParameter;
        auto *r = static_cast<OMX_CONFIG_RECTTYPE *>(params);
        if (faults.crop.nWidth == 0)
            return OMX_ErrorUnsupportedIndex;
        r->nLeft = faults.crop.nLeft;
        r->nTop = faults.crop.nTop;
        r->nWidth = faults.crop.nWidth;
        r->nHeight = faults.crop.nHeight;
        return android::OK;
    }
    if (index == OMX_IndexConfigVideoIntraVOPRefresh && spec.encoder) {
        if (size != sizeof(OMX_CONFIG_INTRAREFRESHVOPTYPE))
            return OMX_ErrorBadParameter;
        static_cast<OMX_CONFIG_INTRAREFRESHVOPTYPE *>(params)->IntraRefreshVOP = OMX_FALSE;
        return android::OK;
    }
    return OMX_ErrorUnsupportedIndex;
}

status_t FakeOMX::Component::setConfig(OMX_INDEXTYPE index, const void *params, size_t size)
{
    if (index == OMX_IndexConfigVideoIntraVOPRefresh && spec.encoder) {
        if (size != sizeof(OMX_CONFIG_INTRAREFRESHVOPTYPE))
            return OMX_ErrorBadParameter;
        mForceIntra |= static_cast<const OMX_CONFIG_INTRAREFRESHVOPTYPE *>(params)->IntraRefreshVOP == OMX_TRUE;
        return android::OK;
    }
    if (OMX_U32(index) == kThumbnailModeIndex && spec.name.rfind("OMX.QNF.", 0) == 0)
        return size == 4 ? android::OK : status_t(OMX_ErrorBadParameter);
    return OMX_ErrorUnsupportedIndex;
}

}  // namespace platform
