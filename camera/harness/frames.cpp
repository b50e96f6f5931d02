// Frame handling of the harness and video recording.
#include "harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const char kModule[] = "test_harness";

// Runs of gDumpFrames dumped frames alternate with gDumpInterval skipped.
struct DumpCycle {
    int32_t dumped = 0;
    int32_t skipped = 0;
    bool due() {
        if (dumped < gDumpFrames && skipped == 0) {
            ++dumped;
            return true;
        }
        ++skipped;
        dumped = 0;
        if (skipped >= gDumpInterval) skipped = 0;
        return false;
    }
};

struct StreamCounters {
    int32_t frames = 0;
    int64_t last_tick = 0;
    DumpCycle cycle;
};

StreamCounters g_preview, g_video;
int32_t g_snapshots = 0;

void set_usage(const CAM_ImageBuffer *b, int32_t usage) {
    if (b->iMemHandle >= 0 && (b->iFlag & 0x14)) {
        const int ret = _CAM_MVSetUsage(b->iMemHandle, usage, __FILE__, __LINE__);
        HarnessAssert(ret == 0, kModule, __LINE__);
    }
}

void fps_line(const char *what, StreamCounters &c) {
    if (c.frames % 30 != 0) return;
    const int64_t now = CAM_TimeGetTickCount();
    const float span = static_cast<float>(now - c.last_tick);
    printf("%s %d, fps:%.2f\n", what, c.frames, 30000000.0f / span);
    c.last_tick = now;
}

bool format_name(char (&out)[kNameMax + 1], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool format_name(char (&out)[kNameMax + 1], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(out, sizeof(out), fmt, ap);
    va_end(ap);
    if (n < 0 || n > kNameMax) {
        printf("Error: file name longer than %d characters\n", kNameMax);
        out[0] = '\0';
        return false;
    }
    return true;
}

// The buffers of ended recordings. The delivery thread may still hold one
// of their frames when a recording stops (its handler waits for the lock
// the stop holds), so they stay allocated, and their addresses out of the
// next recording's, until that thread has moved on to a later frame.
std::vector<std::pair<CAM_ImageBuffer *, int32_t>> g_ended_video;

void free_ended_video() {
    for (auto &set : g_ended_video) FreeImages(&set.first, set.second);
    g_ended_video.clear();
}

bool in_video_array(const CAM_ImageBuffer *b) {
    const CAM_ImageBuffer *first = gVideoImages;
    return first && b >= first && b < first + gVideoBufReq.iMinBufCount;
}

const char *recording_extension(int32_t type) {
    static const char *const kExt[] = {"yuv", "mpeg4", "h263", "h264"};
    return type >= 0 && type <= 3 ? kExt[type] : "bin";
}

} // namespace

int HandlePreviewFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage) {
    if (g_preview.cycle.due() && gRecording.load() == 0) {
        char name[kNameMax + 1];
        const bool ok = gPreviewName[0]
                            ? format_name(name, "%s/%s_%d.yuv", gPreviewPath, gPreviewName, g_preview.frames)
                            : format_name(name, "%s/dump_preview_ps_%dx%d_pf_%d_%04d.yuv", gPreviewPath,
                                          pImage->iWidth, pImage->iHeight, pImage->eFormat, g_preview.frames);
        if (ok) {
            set_usage(pImage, 4);
            _dumpimage(pImage, name, "wb");
        }
    }
    set_usage(pImage, 1);
    const int ret = DispRenderFrame(hHandle, &gDisplay, pImage);
    if (ret != 0) {
        DispClose(&gDisplay);
        HarnessAssert(ret == 0, kModule, __LINE__);
    }
    fps_line("preview", g_preview);
    ++g_preview.frames;
    gPreviewFrameCount.fetch_add(1);
    return 0;
}

int HandleVideoFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage) {
    (void)hHandle;
    fps_line("video", g_video);
    if (g_video.cycle.due()) {
        char name[kNameMax + 1];
        const bool ok = gVideoName[0]
                            ? format_name(name, "%s/%s_%d.yuv", gVideoPath, gVideoName, g_video.frames)
                            : format_name(name, "%s/dump_video_%d_%d_fmt%d_%d.yuv", gVideoPath, pImage->iWidth,
                                          pImage->iHeight, pImage->eFormat, g_video.frames);
        if (ok) {
            set_usage(pImage, 4);
            _dumpimage(pImage, name, "wb");
        }
    }
    PushHarnessEncoderFrame(hCamcorderHandle, pImage);
    ++g_video.frames;
    return 0;
}

int HandleSnapshotFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage) {
    printf("snapshot %d\n", g_snapshots);
    set_usage(pImage, 1);
    DispRenderFrame(hHandle, &gDisplay, pImage);
    ++g_snapshots;
    return 0;
}

void FrameHandler(CAM_ImageBuffer *pImage, int32_t eFrameType, void *pUserData) {
    CAM_DeviceHandle handle = pUserData;
    switch (eFrameType) {
    case CAM_FRAME_PREVIEW:
        CheckCamResult(HandlePreviewFrame(handle, pImage), kModule, __LINE__);
        break;
    case CAM_FRAME_STILL:
        CheckCamResult(SaveStillImage(handle, pImage), kModule, __LINE__);
        break;
    case CAM_FRAME_VIDEO: {
        CAM_MutexLock(gHarnessMutex, -1, nullptr);
        if (!in_video_array(pImage)) {
            // a late frame of an ended recording: its buffer is not the port's any more
        } else {
            // frames come one at a time from one thread: none of an ended recording is still held
            free_ended_video();
            if (gRecording.load() == 1) {
                CheckCamResult(HandleVideoFrame(handle, pImage), kModule, __LINE__);
            } else {
                // not yet recording: the buffer goes back so the port keeps it
                CheckCamResult(CAM_PortEnqueueBuffer(handle, CAM_PORT_VIDEO, pImage), kModule, __LINE__);
            }
        }
        CAM_MutexUnlock(gHarnessMutex);
        break;
    }
    case CAM_FRAME_SNAPSHOT:
        CheckCamResult(HandleSnapshotFrame(handle, pImage), kModule, __LINE__);
        break;
    default:
        printf("Error: not supported frame type[%d]!\n", eFrameType);
        break;
    }
    int32_t state = 0;
    CheckCamResult(CAM_GetState(handle, &state), kModule, __LINE__);
    if (gExpectedPicNum.load() == 0 && state == CAM_CAPTURESTATE_STILL) {
        CAM_Error ret = CAM_SetState(handle, CAM_CAPTURESTATE_PREVIEW);
        if (ret == CAM_ERROR_NOTSUPPORTEDCMD) {
            CheckCamResult(CAM_StopStream(handle, CAM_PORT_STILL), kModule, __LINE__);
            ret = CAM_PortFlushBuffer(handle, CAM_PORT_STILL);
        }
        CheckCamResult(ret, kModule, __LINE__);
    }
}

CAM_Error StartRecording(CAM_DeviceHandle hHandle) {
    const int32_t type = gEncoderType == -1 ? 0 : gEncoderType;
    char name[kNameMax + 1] = "";
    if (type >= 0) {
        const bool ok = gVideoName[0] ? format_name(name, "%s/%s.%s", gVideoPath, gVideoName, recording_extension(type))
                                      : format_name(name, "%s/Video%d%d%d.%s", gVideoPath, gVideoIndex / 100 % 10,
                                                    gVideoIndex / 10 % 10, gVideoIndex % 10, recording_extension(type));
        if (ok) printf("Video recording --> %s\n", name);
    }
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    if (state != CAM_CAPTURESTATE_PREVIEW) {
        printf("Bad state transition!\n");
        return CAM_ERROR_BADSTATETRANSITION;
    }
    ++gVideoIndex;
    // a late video frame of the last recording reads these under the lock
    CAM_MutexLock(gHarnessMutex, -1, nullptr);
    CheckCamResult(CAM_PortGetBufReq(hHandle, CAM_PORT_VIDEO, &gVideoBufReq), kModule, __LINE__);
    if (gVideoBufReq.iMinBufCount <= 7) gVideoBufReq.iMinBufCount = 8;
    CheckCamResult(AllocateImages(&gVideoBufReq, &gVideoImages), kModule, __LINE__);
    for (int32_t i = 0; i < gVideoBufReq.iMinBufCount; ++i)
        CheckCamResult(CAM_PortEnqueueBuffer(hHandle, CAM_PORT_VIDEO, &gVideoImages[i]), kModule, __LINE__);
    CAM_MutexUnlock(gHarnessMutex);
    HarnessEncoder *encoder = CreateHarnessEncoder(hHandle, gVideoImages, gVideoBufReq.iMinBufCount, type, gBitRate, name);
    if (!encoder) printf("Failed to initialize the video encoder!\n");
    {
        HarnessEncoder *hCamcorderHandle = encoder;
        HarnessAssert(hCamcorderHandle != NULL, kModule, __LINE__);
    }
    CAM_ShootingParameters params;
    CheckCamResult(CAM_GetShootingParameters(hHandle, &params), kModule, __LINE__);
    CAM_ShotModeCapability cap;
    CheckCamResult(CAM_QueryVideoShotModeCap(hHandle, params.ePhotoMode, &cap), kModule, __LINE__);
    for (int32_t i = 0; i < cap.iSupportedVideoSubModeCnt && i < CAM_MAX_LIST; ++i)
        if (cap.eSupportedVideoSubMode[i] == 2) params.eVideoSubMode = 2;
    CheckCamResult(CAM_SetShootingParameters(hHandle, &params), kModule, __LINE__);
    CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_VIDEO);
    if (ret == CAM_ERROR_NOTSUPPORTEDCMD) ret = CAM_StartStream(hHandle, CAM_PORT_VIDEO);
    CAM_MutexLock(gHarnessMutex, -1, nullptr);
    hCamcorderHandle = encoder;
    gRecording.store(1);
    CAM_MutexUnlock(gHarnessMutex);
    return ret;
}

CAM_Error StopRecording(CAM_DeviceHandle hHandle) {
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    if (state != CAM_CAPTURESTATE_VIDEO) {
        printf("Bad state transition!\n");
        return CAM_ERROR_BADSTATETRANSITION;
    }
    CAM_MutexLock(gHarnessMutex, -1, nullptr);
    FlushHarnessEncoder(hCamcorderHandle);
    do {
        CAM_Sleep(8333, 0);
    } while (!IsHarnessEncoderDrained(hCamcorderHandle));
    printf("Closing video file......\n");
    CloseHarnessEncoder(hCamcorderHandle);
    hCamcorderHandle = nullptr;
    CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_PREVIEW);
    if (ret == CAM_ERROR_NOTSUPPORTEDCMD) ret = CAM_StopStream(hHandle, CAM_PORT_VIDEO);
    CheckCamResult(ret, kModule, __LINE__);
    const CAM_Error flush = CAM_PortFlushBuffer(hHandle, CAM_PORT_VIDEO);
    printf("Done\n");
    if (gVideoImages) g_ended_video.emplace_back(gVideoImages, gVideoBufReq.iMinBufCount);
    gVideoImages = nullptr;
    gRecording.store(0);
    CAM_MutexUnlock(gHarnessMutex);
    return flush;
}

// Once the engine's delivery thread has ended, no late frame can come.
void FreeEndedRecordings() {
    if (gHarnessMutex) CAM_MutexLock(gHarnessMutex, -1, nullptr);
    free_ended_video();
    if (gHarnessMutex) CAM_MutexUnlock(gHarnessMutex);
}
