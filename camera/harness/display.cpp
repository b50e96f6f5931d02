// Preview on the video overlay of the second framebuffer: the physical
// addresses of each preview buffer go to the driver, and a retriever
// thread gives each buffer back to preview port 0 once the driver's
// release fence for it has signalled.
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

int32_t iPrevBufNum = 0;

// the record the driver reads has a fixed 32-bit layout
static_assert(sizeof(void *) != 4 || sizeof(OverlaySurface) == 96, "flip record is 96 bytes");
static_assert(sizeof(void *) != 4 || offsetof(OverlaySurface, releaseFenceFd) == 88, "release fence at 88");
static_assert(sizeof(void *) != 4 || offsetof(OverlaySurface, acquireFenceFd) == 92, "acquire fence at 92");

namespace {

const char kModule[] = "display";
constexpr int kMaxEntries = 20;
constexpr int32_t kFenceTimeoutMs = 5000;

struct DispBufferEntry {
    CAM_ImageBuffer *pImage;
    int iReleaseFence;
    std::atomic<int32_t> bInUse; // set by the frame thread, cleared by the retriever
};

struct FormatEntry {
    int32_t eFormat;
    int32_t iBpp;
    int32_t iPitchPerPixel; // line pitch = width x this
    uint32_t iDriverFormat;
};

const FormatEntry kFormats[] = {
    {CAM_IMGFMT_BGR565, 16, 2, 256},    {CAM_IMGFMT_BGRA8888, 32, 4, 262}, {CAM_IMGFMT_YCbCr422P, 16, 1, 3},
    {CAM_IMGFMT_YCbYCr, 16, 2, 2},      {CAM_IMGFMT_CbYCrY, 16, 2, 0},     {CAM_IMGFMT_YCrCb420P, 12, 1, 6},
    {CAM_IMGFMT_YCbCr420P, 12, 1, 6},   {CAM_IMGFMT_YCbCr420SP, 12, 1, 6}, {CAM_IMGFMT_YCrCb420SP, 12, 1, 6},
};

CAM_DeviceHandle g_handle = nullptr;
DispBufferEntry g_entries[kMaxEntries];
BufferQueue g_queue;
CAM_Mutex g_mutex = nullptr;
CAM_Thread g_thread;
// The overlay-on flag as the retriever reads it; the context's own word is
// written by the frame thread only.
std::atomic<int32_t> g_overlay_on{0};

int32_t DispBufferRetrieverThread(void *param) {
    (void)param;
    for (;;) {
        int ret;
        if (g_thread.stSignal) {
            ret = CAM_EventWait(g_thread.stSignal, -1, nullptr);
            HarnessAssert(ret == 0, kModule, __LINE__);
        }
        while (g_overlay_on.load()) {
            void *taken = nullptr;
            ret = CAM_MutexLock(g_mutex, -1, nullptr);
            HarnessAssert(ret == 0, kModule, __LINE__);
            const int got = DeQueue(&g_queue, &taken);
            ret = CAM_MutexUnlock(g_mutex);
            HarnessAssert(ret == 0, kModule, __LINE__);
            if (got != 0) break;
            auto *entry = static_cast<DispBufferEntry *>(taken);
            int32_t timeout = kFenceTimeoutMs;
            if (fb_ioctl(entry->iReleaseFence, SYNC_IOC_WAIT, &timeout) < 0) {
                const int err = errno;
                printf("failed to wait fence:%d, error code[%d, %s]\n", entry->iReleaseFence, err, strerror(err));
            }
            // closed whatever the wait gave, also when it was no sync fence
            if (entry->iReleaseFence >= 0) close(entry->iReleaseFence);
            entry->iReleaseFence = -1;
            // The entry is free before its buffer goes back: the frame
            // thread may be handed that buffer again at once and needs an
            // entry for it.
            CAM_ImageBuffer *image = entry->pImage;
            entry->bInUse.store(0);
            CheckCamResult(CAM_PortEnqueueBuffer(g_handle, CAM_PORT_PREVIEW, image), kModule, __LINE__);
            ret = CAM_EventSet(g_thread.stSignal);
            HarnessAssert(ret == 0, kModule, __LINE__);
        }
        if (__atomic_load_n(&g_thread.bExitThread, __ATOMIC_SEQ_CST) == 1) {
            ret = CAM_EventSet(g_thread.stExitAck);
            HarnessAssert(ret == 0, kModule, __LINE__);
            return 0;
        }
    }
}

int DispOpenDevice(const char *path, DisplayContext *ctx) {
    if (!path || !ctx) return -1;
    const FormatEntry *fmt = nullptr;
    for (const auto &f : kFormats)
        if (f.eFormat == ctx->eFormat) fmt = &f;
    if (!fmt) {
        printf("Error: not supported format( %s, %d )\n", kModule, __LINE__);
        return -1;
    }
    ctx->iBpp = fmt->iBpp;
    ctx->iPitch = fmt->iPitchPerPixel * ctx->iWidth;
    const int fd = fb_open(path, O_RDWR);
    if (fd < 0) {
        printf("open device %s failed( %s, %d )\n", path, kModule, __LINE__);
        return -1;
    }
    OverlaySurface &s = ctx->stSurface;
    memset(&s, 0, sizeof(s));
    s.srcWidth = s.dstWidth = s.viewWidth = static_cast<uint16_t>(ctx->iWidth);
    s.srcHeight = s.dstHeight = s.viewHeight = static_cast<uint16_t>(ctx->iHeight);
    s.pixelFormat = fmt->iDriverFormat;
    VfbColorKeyAlpha key{};
    key.mode = 0;
    key.alphapath = 2;
    key.config = 255;
    int ret = fb_ioctl(fd, VFB_IOC_SET_COLORKEYnALPHA, &key);
    if (ret != 0) {
        printf("Error: VFB_IOC_SET_COLORKEYnALPHA failed, return value[%d]( %s, %d )\n", ret, kModule, __LINE__);
        fb_close(fd);
        return -1;
    }
    ctx->bOverlayOn = 0;
    fb_fix_screeninfo fix;
    ret = fb_ioctl(fd, FBIOGET_FSCREENINFO, &fix);
    if (ret != 0) {
        printf("Error: FBIOGET_FSCREENINFO failed, return value[%d]( %s, %d )\n", ret, kModule, __LINE__);
        fb_close(fd);
        return -4;
    }
    fb_var_screeninfo var;
    ret = fb_ioctl(fd, FBIOGET_VSCREENINFO, &var);
    if (ret != 0) {
        printf("Error: FBIOGET_VSCREENINFO failed, return value[%d]( %s, %d )\n", ret, kModule, __LINE__);
        fb_close(fd);
        return -5;
    }
    ctx->iRedOffset = static_cast<int32_t>(var.red.offset);
    ctx->iRedLength = static_cast<int32_t>(var.red.length);
    ctx->iGreenOffset = static_cast<int32_t>(var.green.offset);
    ctx->iGreenLength = static_cast<int32_t>(var.green.length);
    ctx->iBlueOffset = static_cast<int32_t>(var.blue.offset);
    ctx->iBlueLength = static_cast<int32_t>(var.blue.length);
    ctx->iMemLength = fix.smem_len;
    ctx->iFd = fd;
    return 0;
}

// First frame: the retriever and its queue come up, then the overlay.
int StartOverlay(CAM_DeviceHandle handle, DisplayContext *ctx) {
    ctx->bOverlayOn = 1;
    g_overlay_on.store(1);
    g_handle = handle;
    for (auto &e : g_entries) {
        e.pImage = nullptr;
        e.iReleaseFence = -1;
        e.bInUse.store(0);
    }
    int ret = CAM_MutexCreate(&g_mutex);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = InitQueue(&g_queue, kMaxEntries);
    HarnessAssert(ret == 0, kModule, __LINE__);
    memset(&g_thread, 0, sizeof(g_thread));
    g_thread.iDetached = 1;
    g_thread.iPriority = 0;
    g_thread.iPolicy = 1;
    ret = CAM_EventCreate(&g_thread.stSignal);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = CAM_EventCreate(&g_thread.stExitAck);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = CAM_ThreadCreate(&g_thread, DispBufferRetrieverThread, ctx, "DispBufferRetriever");
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = CAM_EventSet(g_thread.stSignal);
    HarnessAssert(ret == 0, kModule, __LINE__);
    int32_t on = 1;
    if (fb_ioctl(ctx->iFd, VFB_IOC_SWITCH_VID_OVLY, &on) != 0) {
        printf("Error: switch on video overlay failed( %s, %d )\n", kModule, __LINE__);
        DispClose(ctx);
        return -1;
    }
    return 0;
}

void DispCloseOverlay(DisplayContext *ctx) {
    if (ctx->iFd < 0) return;
    if (ctx->bOverlayOn) {
        ctx->bOverlayOn = 0;
        g_overlay_on.store(0);
        int32_t off = 0;
        if (fb_ioctl(ctx->iFd, VFB_IOC_SWITCH_VID_OVLY, &off) != 0)
            printf("Error: switch off video overlay failed( %s, %d )", kModule, __LINE__);
        int ret = CAM_EventSet(g_thread.stSignal);
        HarnessAssert(ret == 0, kModule, __LINE__);
        ret = CAM_ThreadDestroy(&g_thread);
        HarnessAssert(ret == 0, kModule, __LINE__);
        ret = CAM_EventDestroy(&g_thread.stSignal);
        HarnessAssert(ret == 0, kModule, __LINE__);
        ret = CAM_EventDestroy(&g_thread.stExitAck);
        HarnessAssert(ret == 0, kModule, __LINE__);
        ret = CAM_MutexDestroy(&g_mutex);
        HarnessAssert(ret == 0, kModule, __LINE__);
        ret = DeinitQueue(&g_queue);
        HarnessAssert(ret == 0, kModule, __LINE__);
        // fences of buffers still queued are no one's any more
        for (auto &e : g_entries) {
            if (e.iReleaseFence >= 0) close(e.iReleaseFence);
            e.iReleaseFence = -1;
        }
    }
    fb_close(ctx->iFd);
    ctx->iFd = -1;
}

} // namespace

int DispOpen(int32_t iWidth, int32_t iHeight, int32_t eFormat, DisplayContext *pCtx) {
    memset(pCtx, 0, sizeof(*pCtx));
    pCtx->iFd = -1;
    pCtx->iWidth = iWidth;
    pCtx->iHeight = iHeight;
    pCtx->eFormat = eFormat;
    if (DispOpenDevice("/dev/graphics/fb1", pCtx) != 0 && DispOpenDevice("/dev/fb1", pCtx) != 0) return -1;
    return pCtx->iFd > 0 ? 0 : -1;
}

int DispRenderFrame(CAM_DeviceHandle hHandle, DisplayContext *pCtx, CAM_ImageBuffer *pImage) {
    if (pCtx && pCtx->iFd > 0) return DispShowFrame(hHandle, pCtx, pImage);
    CheckCamResult(CAM_PortEnqueueBuffer(hHandle, CAM_PORT_PREVIEW, pImage), kModule, __LINE__);
    return 0;
}

int DispShowFrame(CAM_DeviceHandle hHandle, DisplayContext *pCtx, CAM_ImageBuffer *pImage) {
    if (!pCtx) return -1;
    OverlaySurface &s = pCtx->stSurface;
    switch (s.pixelFormat) {
    case 0:
    case 2:
    case 256:
        s.startAddr[0] = pImage->iPhyAddr[0];
        s.startAddr[1] = s.startAddr[2] = 0;
        break;
    case 6:
        for (int k = 0; k < 3; ++k) s.startAddr[k] = pImage->iPhyAddr[k];
        break;
    default:
        printf("Error: not supported format[%d] ( %s, %d )\n", static_cast<int>(s.pixelFormat), kModule, __LINE__);
        return -1;
    }
    for (int k = 0; k < 3; ++k) s.pitch[k] = static_cast<uint32_t>(pImage->iStep[k]);
    s.acquireFenceFd = -1;
    if (fb_ioctl(pCtx->iFd, VFB_IOC_FLIP_USR_BUFFER, &s) != 0) {
        printf("Error: VFB_IOC_FLIP_USR_BUFFER failed error:%s ( %s, %d )\n", strerror(errno), kModule, __LINE__);
        return -2;
    }
    if (fb_ioctl(pCtx->iFd, VFB_IOC_FLIP_COMMIT, nullptr) != 0) {
        printf("Error: VFB_IOC_FLIP_COMMIT failed error:%s ( %s, %d )\n", strerror(errno), kModule, __LINE__);
        return -2;
    }
    if (pCtx->bOverlayOn == 0 && StartOverlay(hHandle, pCtx) != 0) return -1;

    int i = 0;
    const int count = iPrevBufNum < kMaxEntries ? iPrevBufNum : kMaxEntries;
    while (i < count && g_entries[i].bInUse.load() != 0) ++i;
    HarnessAssert(i < iPrevBufNum, kModule, __LINE__);
    g_entries[i].pImage = pImage;
    g_entries[i].iReleaseFence = s.releaseFenceFd;
    g_entries[i].bInUse.store(1);

    int ret = CAM_MutexLock(g_mutex, -1, nullptr);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = EnQueue(&g_queue, &g_entries[i]);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = CAM_MutexUnlock(g_mutex);
    HarnessAssert(ret == 0, kModule, __LINE__);
    ret = CAM_EventSet(g_thread.stSignal);
    HarnessAssert(ret == 0, kModule, __LINE__);
    return 0;
}

int DispClose(DisplayContext *pCtx) {
    if (!pCtx || pCtx->iFd <= 0) return -1;
    DispCloseOverlay(pCtx);
    pCtx->iFd = -1;
    return 0;
}
