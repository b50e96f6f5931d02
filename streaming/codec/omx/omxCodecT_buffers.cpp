// omxCodecT: port buffers (dealer, ion heap, component memory, window
// buffers), the native window, buffer returns and freeing.
#include "omxCodecT_internal.h"

#include <binder/MemoryBase.h>
#include <hardware/gralloc.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaLog.h>

#include <unistd.h>

namespace velotra {

using android::OK;
using android::sp;
using android::status_t;
using android::UNKNOWN_ERROR;

namespace {
const char *errText(status_t err) { return strerror(-err); }
}  // namespace

status_t omxCodecT::allocateBuffers()
{
    status_t err = allocateBuffersOnPort(kPortIndexInput);
    if (err != OK)
        return err;
    return allocateBuffersOnPort(kPortIndexOutput);
}

status_t omxCodecT::allocateBuffersOnPort(OMX_U32 portIndex)
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    if (mNativeWindow != nullptr && portIndex == kPortIndexOutput)
        return allocateOutputBuffersFromNativeWindow();
    if ((mFlags & kProtectedOutput) && portIndex == kPortIndexOutput) {
        ALOGE("protected output buffers must be stent to an ANativeWindow");
        return -1;
    }
    status_t err = OK;
    if ((mFlags & kStoreMetaDataInInputBuffers) && portIndex == kPortIndexInput) {
        err = mOMX->storeMetaDataInBuffers(mNode, kPortIndexInput, OMX_TRUE);
        if (err != OK) {
            ALOGE("Storing meta data in video buffers is not supported");
            return err;
        }
    }
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = portIndex;
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    if (err != OK)
        return err;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Port records come from the component: cap what they make us map.
    OMXC_CHECK(def.nBufferSize > 0 && def.nBufferSize <= (64u << 20), UNKNOWN_ERROR);
    OMXC_CHECK(def.nBufferCountActual > 0 && def.nBufferCountActual <= 64, UNKNOWN_ERROR);
    const size_t slot = (size_t(def.nBufferSize) + page - 1) & ~(page - 1);
    const size_t totalSize = def.nBufferCountActual * slot;

    const bool output = portIndex == kPortIndexOutput;
    const uint32_t contiguous =
        output ? kRequiresBufferPhysicalContinuousOnOutputPorts : kRequiresBufferPhysicalContinuousOnInputPorts;
    const uint32_t allocate = output ? kRequiresAllocateBufferOnOutputPorts : kRequiresAllocateBufferOnInputPorts;
    const bool useIon = omxc_is_hw_video(mComponentName) && (mQuirks & contiguous) && !(mQuirks & allocate);
    if (useIon) {
        mIonHeap[portIndex] = new android::MemoryHeapBase("/dev/ion", totalSize, android::IMemoryHeap::NO_CACHING);
        if (mIonHeap[portIndex]->getHeapID() < 0) {
            ALOGE("[%s] Failed to allocate ion memory from %s", mComponentName, "/dev/ion");
            mIonHeap[portIndex].clear();
            return UNKNOWN_ERROR;
        }
    } else {
        mDealer[portIndex] = new android::MemoryDealer(totalSize, "omxCodecT");
    }

    for (OMX_U32 i = 0; i < def.nBufferCountActual; ++i) {
        sp<android::IMemory> mem =
            useIon ? sp<android::IMemory>(new android::MemoryBase(mIonHeap[portIndex], ssize_t(i * slot), def.nBufferSize))
                   : mDealer[portIndex]->allocate(def.nBufferSize);
        OMXC_CHECK(mem != nullptr && mem->pointer() != nullptr, UNKNOWN_ERROR);
        BufferInfo info;
        info.mData = nullptr;
        info.mSize = def.nBufferSize;
        android::IOMX::buffer_id buffer = nullptr;
        if (portIndex == kPortIndexInput &&
            ((mQuirks & kRequiresAllocateBufferOnInputPorts) || (mFlags & kUseSecureInputBuffers))) {
            if (mOMXLivesLocally) {
                mem.clear();
                err = mOMX->allocateBuffer(mNode, portIndex, def.nBufferSize, &buffer, &info.mData);
            } else {
                err = mOMX->allocateBufferWithBackup(mNode, portIndex, mem, &buffer);
            }
        } else if (portIndex == kPortIndexOutput && (mQuirks & kRequiresAllocateBufferOnOutputPorts)) {
            if (mOMXLivesLocally) {
                mem.clear();
                err = mOMX->allocateBuffer(mNode, portIndex, def.nBufferSize, &buffer, &info.mData);
            } else {
                err = mOMX->allocateBufferWithBackup(mNode, portIndex, mem, &buffer);
            }
        } else {
            err = mOMX->useBuffer(mNode, portIndex, mem, &buffer);
        }
        if (err != OK) {
            ALOGE("allocate_buffer_with_backup failed");
            return err;
        }
        if (mem != nullptr)
            info.mData = mem->pointer();
        info.mBuffer = buffer;
        info.mStatus = OWNED_BY_US;
        info.mMem = mem;
        info.mMediaBuffer = nullptr;
        if (portIndex == kPortIndexOutput) {
            ALOGI("%s mediabuffer allocator", __PRETTY_FUNCTION__);
            auto *mb = new MediaBufferWrapper(info.mData, info.mSize);
            mb->setObserver(this);
            info.mMediaBuffer = mb;
        }
        mPortBuffers[portIndex].push(info);
    }

    if (portIndex == kPortIndexInput && (mFlags & kUseSecureInputBuffers)) {
        std::vector<android::MediaBuffer *> buffers;
        for (size_t i = 0; i < def.nBufferCountActual; ++i) {
            const BufferInfo &info = mPortBuffers[kPortIndexInput].itemAt(i);
            auto *mb = new MediaBufferWrapper(info.mData, info.mSize);
            mb->add_ref();
            buffers.push_back(mb);
        }
        status_t e = mSource->setBuffers(buffers);
        if (e != OK) {
            for (auto *mb : buffers)
                mb->release();
            ALOGE("[%s] Codec requested to use secure input buffers but upstream source didn't support that.",
                  mComponentName);
            return e;
        }
    }

    if (portIndex == kPortIndexOutput) {
        sp<android::MetaData> meta = mSource != nullptr ? mSource->getFormat() : nullptr;
        int32_t delay = 0, padding = 0, numchannels = 0;
        if (meta == nullptr || !meta->findInt32(omxkeys::kKeyEncoderDelay, &delay))
            delay = 0;
        if (meta == nullptr || !meta->findInt32(omxkeys::kKeyEncoderPadding, &padding))
            padding = 0;
        if ((delay > 0 || padding > 0) && mOutputFormat != nullptr &&
            mOutputFormat->findInt32(android::kKeyChannelCount, &numchannels) && numchannels > 0 &&
            numchannels <= 8 && delay <= 1 << 20 && padding <= 1 << 20 && delay >= 0 && padding >= 0) {
            const size_t frameSize = size_t(numchannels) * 2;
            if (mSkipCutBuffer != nullptr && mSkipCutBuffer->size())
                ALOGW("Replacing SkipCutBuffer holding %d bytes", int(mSkipCutBuffer->size()));
            mSkipCutBuffer = new android::SkipCutBuffer(size_t(delay) * frameSize, size_t(padding) * frameSize);
        }
    }
    return OK;
}

status_t omxCodecT::applyRotation()
{
    sp<android::MetaData> meta = mSource != nullptr ? mSource->getFormat() : nullptr;
    int32_t rotationDegrees;
    if (meta == nullptr || !meta->findInt32(omxkeys::kKeyRotation, &rotationDegrees))
        rotationDegrees = 0;
    int transform;
    switch (rotationDegrees) {
    case 90: transform = android::NATIVE_WINDOW_TRANSFORM_ROT_90; break;
    case 180: transform = android::NATIVE_WINDOW_TRANSFORM_ROT_180; break;
    case 270: transform = android::NATIVE_WINDOW_TRANSFORM_ROT_270; break;
    default: return OK;
    }
    status_t err = mNativeWindow->setBuffersTransform(transform);
    if (err != OK)
        ALOGE("native_window_set_buffers_transform failed: %s (%d)", errText(err), -err);
    return err;
}

status_t omxCodecT::initNativeWindow()
{
    return mOMX->enableGraphicBuffers(mNode, kPortIndexOutput, OMX_TRUE);
}

status_t omxCodecT::initOutputBufferInfo()
{
    if (mNativeWindow == nullptr)
        return UNKNOWN_ERROR;
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    if (err != OK)
        return err;
    int minUndequeuedBufs = 0;
    err = mNativeWindow->query(android::NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeuedBufs);
    if (err != 0) {
        ALOGE("NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS query failed: %s (%d)", errText(err), -err);
        return err;
    }
    if (minUndequeuedBufs < 0 || minUndequeuedBufs > 32)
        return UNKNOWN_ERROR;
    const OMX_U32 want = def.nBufferCountMin + OMX_U32(minUndequeuedBufs);
    if (def.nBufferCountActual < want) {
        def.nBufferCountActual = want;
        err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
        if (err != OK) {
            ALOGE("[%s] setting nBufferCountActual to %lu failed: %d", mComponentName, (unsigned long)want, err);
            return err;
        }
    }
    return OK;
}

status_t omxCodecT::allocateOutputBuffersFromNativeWindow()
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    if (err != OK) {
        ALOGE("[%s] getParameter failed: %d", mComponentName, err);
        return err;
    }
    const unsigned long w = def.format.video.nFrameWidth, h = def.format.video.nFrameHeight;
    int format;
    switch (def.format.video.eColorFormat) {
    case OMX_COLOR_FormatYUV420Planar:
        ALOGI("Native Window Buffer Geometry %lu.%lu - OMX_COLOR_FormatYUV420Planar", w, h);
        format = android::HAL_PIXEL_FORMAT_YCbCr_420_P;
        break;
    case OMX_COLOR_FormatYUV420SemiPlanar:
        ALOGI("Native Window Buffer Geometry %lu.%lu - OMX_COLOR_FormatYUV420SemiPlanar", w, h);
        format = android::HAL_PIXEL_FORMAT_YCbCr_420_SP;
        break;
    case OMX_COLOR_FormatCbYCrY:
        ALOGI("Native Window Buffer Geometry %lu.%lu - OMX_COLOR_FormatCbYCrY", w, h);
        format = android::HAL_PIXEL_FORMAT_CbYCrY_422_I;
        break;
    default:
        ALOGE("Not support/mapped color format !!!");
        format = 0;
        break;
    }
    err = mNativeWindow->setBuffersGeometry(int(w), int(h), format);
    if (err < 0) {
        ALOGE("native_window_set_buffers_geometry failed: %s (%d)", errText(err), -err);
        return err;
    }
    err = applyRotation();
    if (err != OK)
        return err;
    OMX_U32 usage = 0;
    err = mOMX->getGraphicBufferUsage(mNode, kPortIndexOutput, &usage);
    if (err != 0) {
        ALOGW("querying usage flags from OMX IL component failed: %d", err);
        usage = 0;
    }
    if (mFlags & kProtectedOutput) {
        usage |= android::GRALLOC_USAGE_PROTECTED;
        int queuesToComposer = 0;
        err = mNativeWindow->query(android::NATIVE_WINDOW_QUEUES_TO_WINDOW_COMPOSER, &queuesToComposer);
        if (err != 0 || !queuesToComposer) {
            ALOGE("native window could not be authenticated");
            return err != 0 ? err : UNKNOWN_ERROR;
        }
    }
    ALOGV("native_window_set_usage usage=0x%lx", (unsigned long)usage);
    err = mNativeWindow->setUsage(usage | android::GRALLOC_USAGE_HW_TEXTURE | android::GRALLOC_USAGE_EXTERNAL_DISP);
    if (err != 0) {
        ALOGE("native_window_set_usage failed: %s (%d)", errText(err), -err);
        return err;
    }
    int minUndequeuedBufs = 0;
    err = mNativeWindow->query(android::NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeuedBufs);
    if (err != 0) {
        ALOGE("NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS query failed: %s (%d)", errText(err), -err);
        return err;
    }
    OMXC_CHECK(minUndequeuedBufs >= 0 && minUndequeuedBufs <= 32, UNKNOWN_ERROR);
    const OMX_U32 m = OMX_U32(minUndequeuedBufs);
    if (def.nBufferCountActual < def.nBufferCountMin + m) {
        const OMX_U32 newBufferCount = def.nBufferCountMin + m;
        def.nBufferCountActual = newBufferCount;
        err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
        if (err != OK) {
            ALOGE("[%s] setting nBufferCountActual to %lu failed: %d", mComponentName, (unsigned long)newBufferCount,
                  err);
            return err;
        }
    }
    OMXC_CHECK(def.nBufferCountActual <= 64 && def.nBufferCountActual >= m, UNKNOWN_ERROR);
    err = mNativeWindow->setBufferCount(int(def.nBufferCountActual));
    if (err != 0) {
        ALOGE("native_window_set_buffer_count failed: %s (%d)", errText(err), -err);
        return err;
    }
    for (OMX_U32 i = 0; i < def.nBufferCountActual; i++) {
        sp<android::ANativeWindowBuffer> buf;
        err = mNativeWindow->dequeueBuffer(&buf);
        if (err != 0) {
            ALOGE("dequeueBuffer failed: %s (%d)", errText(err), -err);
            break;
        }
        sp<android::GraphicBuffer> graphicBuffer =
            new android::GraphicBuffer(uint32_t(buf->width), uint32_t(buf->height), buf->format, buf->usage,
                                       uint32_t(buf->stride), buf->handle, buf);
        BufferInfo info;
        info.mData = nullptr;
        info.mSize = def.nBufferSize;
        info.mStatus = OWNED_BY_US;
        info.mMem = nullptr;
        auto *mb = new MediaBufferWrapper(graphicBuffer);
        mb->setObserver(this);
        info.mMediaBuffer = mb;
        info.mBuffer = nullptr;
        mPortBuffers[kPortIndexOutput].push(info);
        android::IOMX::buffer_id bufferId;
        err = mOMX->useGraphicBuffer(mNode, kPortIndexOutput, graphicBuffer, &bufferId);
        if (err != 0) {
            ALOGE("[%s] registering android::GraphicBuffer with OMX IL component failed: %d", mComponentName, err);
            break;
        }
        mPortBuffers[kPortIndexOutput].editItemAt(i).mBuffer = bufferId;
    }
    OMX_U32 cancelStart, cancelEnd;
    if (err != 0) {
        cancelStart = 0;
        cancelEnd = OMX_U32(mPortBuffers[kPortIndexOutput].size());
    } else {
        cancelStart = def.nBufferCountActual - m;
        cancelEnd = def.nBufferCountActual;
    }
    for (OMX_U32 i = cancelStart; i < cancelEnd; i++) {
        BufferInfo *info = &mPortBuffers[kPortIndexOutput].editItemAt(i);
        cancelBufferToNativeWindow(info);
    }
    return err;
}

status_t omxCodecT::cancelBufferToNativeWindow(BufferInfo *info)
{
    OMXC_CHECK(info->mStatus == OWNED_BY_US, UNKNOWN_ERROR);
    sp<android::GraphicBuffer> gb = info->mMediaBuffer->graphicBuffer();
    sp<android::ANativeWindowBuffer> nb = static_cast<android::ANativeWindowBuffer *>(gb->nativeBuffer().get());
    int err = mNativeWindow->cancelBuffer(nb);
    if (err != 0) {
        ALOGE("[%s] cancelBuffer failed w/ error 0x%08x", mComponentName, err);
        setState(ERROR);
        return err;
    }
    info->mStatus = OWNED_BY_NATIVE_WINDOW;
    return OK;
}

omxCodecT::BufferInfo *omxCodecT::dequeueBufferFromNativeWindow()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s before, in", __PRETTY_FUNCTION__);
    sp<android::ANativeWindowBuffer> buf;
    int err = mNativeWindow->dequeueBuffer(&buf);
    if (err != 0) {
        ALOGE("[%s] dequeueBuffer failed w/ error 0x%08x", mComponentName, err);
        setState(ERROR);
        return nullptr;
    }
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s after, in", __PRETTY_FUNCTION__);
    BufferInfo *bufInfo = nullptr;
    for (size_t i = 0; i < mPortBuffers[kPortIndexOutput].size(); i++) {
        BufferInfo *info = &mPortBuffers[kPortIndexOutput].editItemAt(i);
        sp<android::GraphicBuffer> gb = info->mMediaBuffer ? info->mMediaBuffer->graphicBuffer() : nullptr;
        if (gb != nullptr && gb->handle() == buf->handle) {
            bufInfo = info;
            break;
        }
    }
    if (bufInfo == nullptr) {
        ALOGE("[%s] dequeued unrecognized buffer: %p", mComponentName, buf.get());
        setState(ERROR);
        return nullptr;
    }
    OMXC_CHECK(bufInfo->mStatus == OWNED_BY_NATIVE_WINDOW, nullptr);
    bufInfo->mStatus = OWNED_BY_US;
    return bufInfo;
}

status_t omxCodecT::pushBlankBuffersToNativeWindow()
{
    status_t err = mNativeWindow->disconnect(android::NATIVE_WINDOW_API_MEDIA);
    if (err != OK) {
        ALOGE("error pushing blank frames: api_disconnect failed: %s (%d)", errText(err), -err);
        return err;
    }
    err = mNativeWindow->connect(android::NATIVE_WINDOW_API_CPU);
    if (err != OK) {
        ALOGE("error pushing blank frames: api_connect failed: %s (%d)", errText(err), -err);
        return err;
    }
    sp<android::ANativeWindowBuffer> pending;
    int numBufs = 0, minUndequeuedBufs = 0;
    const gralloc_module_t *gr = nullptr;
    auto fail = [&](status_t e) {
        if (pending != nullptr)
            mNativeWindow->cancelBuffer(pending);
        mNativeWindow->disconnect(android::NATIVE_WINDOW_API_CPU);
        mNativeWindow->connect(android::NATIVE_WINDOW_API_MEDIA);
        return e;
    };
    err = mNativeWindow->setBuffersGeometry(1, 1, android::HAL_PIXEL_FORMAT_RGBX_8888);
    if (err != OK) {
        ALOGE("error pushing blank frames: set_buffers_geometry failed: %s (%d)", errText(err), -err);
        return fail(err);
    }
    err = mNativeWindow->setUsage(android::GRALLOC_USAGE_SW_WRITE_OFTEN);
    if (err != OK) {
        ALOGE("error pushing blank frames: set_usage failed: %s (%d)", errText(err), -err);
        return fail(err);
    }
    err = mNativeWindow->setScalingMode(android::NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW);
    if (err != OK) {
        ALOGE("error pushing blank frames: set_scaling_mode failed: %s (%d)", errText(err), -err);
        return fail(err);
    }
    err = mNativeWindow->query(android::NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeuedBufs);
    if (err != OK || minUndequeuedBufs < 0 || minUndequeuedBufs > 32) {
        ALOGE("error pushing blank frames: MIN_UNDEQUEUED_BUFFERS query failed: %s (%d)", errText(err), -err);
        return fail(err != OK ? err : UNKNOWN_ERROR);
    }
    numBufs = minUndequeuedBufs + 1;
    err = mNativeWindow->setBufferCount(numBufs);
    if (err != OK) {
        ALOGE("error pushing blank frames: set_buffer_count failed: %s (%d)", errText(err), -err);
        return fail(err);
    }
    hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &gr);
    for (int i = 0; i < numBufs + 1; i++) {
        err = mNativeWindow->dequeueBuffer(&pending);
        if (err != OK) {
            ALOGE("error pushing blank frames: dequeueBuffer failed: %s (%d)", errText(err), -err);
            pending.clear();
            return fail(err);
        }
        void *img = nullptr;
        err = gr ? gr->lock(gr, pending->handle, android::GRALLOC_USAGE_SW_WRITE_OFTEN, 0, 0, 1, 1, &img) : -19;
        if (err != OK) {
            ALOGE("error pushing blank frames: lock failed: %s (%d)", errText(err), -err);
            return fail(err);
        }
        if (img)
            *static_cast<uint32_t *>(img) = 0;
        err = gr->unlock(gr, pending->handle);
        if (err != OK) {
            ALOGE("error pushing blank frames: unlock failed: %s (%d)", errText(err), -err);
            return fail(err);
        }
        err = mNativeWindow->queueBuffer(pending);
        if (err != OK) {
            ALOGE("error pushing blank frames: queueBuffer failed: %s (%d)", errText(err), -err);
            return fail(err);
        }
        pending.clear();
    }
    err = mNativeWindow->disconnect(android::NATIVE_WINDOW_API_CPU);
    if (err != OK)
        ALOGE("error pushing blank frames: api_disconnect failed: %s (%d)", errText(err), -err);
    err = mNativeWindow->connect(android::NATIVE_WINDOW_API_MEDIA);
    if (err != OK)
        ALOGE("error pushing blank frames: api_connect failed: %s (%d)", errText(err), -err);
    return err;
}

void omxCodecT::setVideoInterlaceInfo()
{
    bool interlaced = false;
    if (!strcmp(mComponentName, "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER")) {
        uint32_t param[19];
        memset(param, 0, sizeof(param));
        param[0] = sizeof(param);
        param[1] = 1;
        if (mOMX->getParameter(mNode, OMX_INDEXTYPE(android::OMX_IndexVendorKovaDecoderParam), param,
                               sizeof(param)) != OK)
            return;
        if (param[5] == 1)
            interlaced = true;
        else if (param[5] != 0)
            ALOGE("Get deinterlace info at a wrong state, nFieldStrm is not avalible.");
    } else if (!strcmp(mComponentName, "OMX.TOLQUIN.VIDEO.HW.PELORNDECODER")) {
        uint32_t param[62];
        memset(param, 0, sizeof(param));
        param[0] = sizeof(param);
        param[1] = 1;
        if (mOMX->getParameter(mNode, OMX_INDEXTYPE(android::OMX_IndexVendorPelornDecoderParam), param,
                               sizeof(param)) != OK)
            return;
        if (int32_t(param[9]) == 1)
            interlaced = true;
        else if (int32_t(param[9]) == -1)
            ALOGE("Get deinterlace info at a wrong state, nFieldStrm is not avalible.");
    }
    if (interlaced && mNativeWindow != nullptr) {
        mNativeWindow->setDeinterlace(1, 0, 0);
        ALOGI("Set deinterlace info to surface");
    }
}

status_t omxCodecT::initNativeWindowCrop()
{
    int32_t left, top, right, bottom;
    OMXC_CHECK(mOutputFormat->findRect(omxkeys::kKeyCropRect, &left, &top, &right, &bottom), UNKNOWN_ERROR);
    android::android_native_rect_t crop;
    crop.left = left;
    crop.top = top;
    crop.right = right + 1;
    crop.bottom = bottom + 1;
    return mNativeWindow->setCrop(&crop);
}

void omxCodecT::signalBufferReturned(android::MediaBuffer *buffer)
{
    android::Mutex::Autolock l(mLock);
    android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexOutput];
    for (size_t i = 0; i < buffers->size(); ++i) {
        BufferInfo *info = &buffers->editItemAt(i);
        if (info->mMediaBuffer != buffer)
            continue;
        OMXC_CHECK(mPortStatus[kPortIndexOutput] == ENABLED);
        OMXC_CHECK(info->mStatus == OWNED_BY_CLIENT);
        info->mStatus = OWNED_BY_US;
        if (mSettingsChangeAfterRead) {
            // The port is about to change: the buffer stays ours (or the
            // window's) instead of going back to the component.
            if (buffer->graphicBuffer() != nullptr) {
                int32_t rendered = 0;
                if (!info->mMediaBuffer->meta_data()->findInt32(omxkeys::kKeyRendered, &rendered))
                    rendered = 0;
                if (!rendered && cancelBufferToNativeWindow(info) < 0)
                    return;
                info->mStatus = OWNED_BY_NATIVE_WINDOW;
            }
            startHeldSettingsChange();
            return;
        }
        if (buffer->graphicBuffer() == nullptr) {
            fillOutputBuffer(info);
        } else {
            sp<android::MetaData> metaData = info->mMediaBuffer->meta_data();
            int32_t rendered = 0;
            if (!metaData->findInt32(omxkeys::kKeyRendered, &rendered))
                rendered = 0;
            if (!rendered) {
                if (cancelBufferToNativeWindow(info) < 0)
                    return;
            }
            info->mStatus = OWNED_BY_NATIVE_WINDOW;
            BufferInfo *nextBufInfo = dequeueBufferFromNativeWindow();
            if (nextBufInfo == nullptr)
                return;
            fillOutputBuffer(nextBufInfo);
        }
        return;
    }
    OMXC_FAIL("should not be here.");
}

status_t omxCodecT::freeBuffersOnPort(OMX_U32 portIndex, bool onlyThoseWeOwn)
{
    android::Vector<BufferInfo> *buffers = &mPortBuffers[portIndex];
    status_t stickyErr = OK;
    for (size_t i = buffers->size(); i > 0;) {
        i--;
        BufferInfo *info = &buffers->editItemAt(i);
        if (onlyThoseWeOwn && info->mStatus == OWNED_BY_COMPONENT)
            continue;
        OMXC_CHECK(info->mStatus == OWNED_BY_US || info->mStatus == OWNED_BY_NATIVE_WINDOW, UNKNOWN_ERROR);
        status_t err = freeBuffer(portIndex, i);
        if (err != OK)
            stickyErr = err;
    }
    OMXC_CHECK(onlyThoseWeOwn || buffers->isEmpty(), UNKNOWN_ERROR);
    return stickyErr;
}

status_t omxCodecT::freeBuffer(OMX_U32 portIndex, size_t bufIndex)
{
    android::Vector<BufferInfo> *buffers = &mPortBuffers[portIndex];
    BufferInfo *info = &buffers->editItemAt(bufIndex);
    status_t err = mOMX->freeBuffer(mNode, portIndex, info->mBuffer);
    if (err == OK && info->mMediaBuffer != nullptr) {
        OMXC_CHECK(portIndex == kPortIndexOutput, UNKNOWN_ERROR);
        // A buffer the reader still holds stays ours until it comes back.
        OMXC_CHECK(info->mMediaBuffer->refcount() == 0, UNKNOWN_ERROR);
        info->mMediaBuffer->setObserver(nullptr);
        if (info->mStatus == OWNED_BY_US && info->mMediaBuffer->graphicBuffer() != nullptr)
            err = cancelBufferToNativeWindow(info);
        // Our own wrapper, without an observer: the release deletes it.
        info->mMediaBuffer->add_ref();
        info->mMediaBuffer->release();
        info->mMediaBuffer = nullptr;
    }
    if (err == OK)
        buffers->removeAt(bufIndex);
    return err;
}

size_t omxCodecT::countBuffersWeOwn(const android::Vector<BufferInfo> &buffers)
{
    size_t n = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i].mStatus != OWNED_BY_COMPONENT)
            ++n;
    return n;
}

omxCodecT::BufferInfo *omxCodecT::findEmptyInputBuffer()
{
    android::Vector<BufferInfo> *infos = &mPortBuffers[kPortIndexInput];
    for (size_t i = 0; i < infos->size(); ++i)
        if (infos->itemAt(i).mStatus == OWNED_BY_US)
            return &infos->editItemAt(i);
    OMXC_FAIL("Should not be here.", nullptr);
}

omxCodecT::BufferInfo *omxCodecT::findInputBufferByDataPointer(void *ptr)
{
    android::Vector<BufferInfo> *infos = &mPortBuffers[kPortIndexInput];
    for (size_t i = 0; i < infos->size(); ++i)
        if (infos->itemAt(i).mData == ptr)
            return &infos->editItemAt(i);
    OMXC_FAIL("Should not be here.", nullptr);
}

}  // namespace velotra
