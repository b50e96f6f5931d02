// Camera set-up, ports and image buffers, still capture, frame handling
// and recording of the harness.
#include "harness.h"

#include <platform/sandbox.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Handed with __LINE__ to the result checks, so that a printed failure points back to the call
// that caused it.
const char kModule[] = "test_harness";
// Q16 fixed point keeps the fraction in the low 16 bits: 30 frames per second is 30 * 65536 =
// 1966080.
constexpr int32_t kStartFpsQ16 = 30 << 16;
} // namespace

// Set by SetupCamera from the chosen sensor. SaveStillImage reads the shot information and writes
// the additional py output only while this is 1.
int32_t gIspSensor = 1;

// The requests outlive the allocation because StopPreview and still_countdown take the number of
// images to free from them.
CAM_ImageBufferReq gPreviewBufReq, gVideoBufReq, gStillBufReq;
CAM_ImageBuffer *gPreviewImages = nullptr, *gVideoImages = nullptr, *gStillImages = nullptr;
// Lower bound for the preview queue. StartPreview raises a smaller request from the engine to this
// number.
const int32_t gMinPreviewBufNum = 7;
DisplayContext gDisplay = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};

char gCapturePath[kNameMax + 1] = "/data", gCaptureName[kNameMax + 1] = "";
char gVideoPath[kNameMax + 1] = "/data", gVideoName[kNameMax + 1] = "";
char gPreviewPath[kNameMax + 1] = "/data", gPreviewName[kNameMax + 1] = "";
// Number of the next still. It supplies the three digits of an IMG name and moves on in
// still_countdown, even for a picture that was not written to a file.
std::atomic<int32_t> gCaptureIndex{0};
int32_t gVideoIndex = 0, gEncoderType = -1, gBitRate = 0, gDumpInterval = 0, gDumpFrames = 0, gSaveStill = 1;

// Stills the current capture still owes. TakePicture sets it, still_countdown lowers it by one per
// picture, and StopPreview clears it.
std::atomic<int32_t> gExpectedPicNum{0};
// Values of the last still that reached the naming step with an ISP sensor. SaveStillImage
// overwrites them for each such picture.
int32_t gAGainQ16, gDGainQ16, gIspGainQ16, gAFPosition, gExposureTimeQ16;

std::atomic<int32_t> gRecording{0};
HarnessEncoder *hCamcorderHandle = nullptr;
std::atomic<int32_t> gPreviewFrameCount{0};

// ---------------------------------------------------------------- set-up

extern "C" int _is_bayer_format(int32_t eFormat) { return eFormat >= 1000 && eFormat <= 1007 ? 1 : 0; }

// Opens the engine and lists its sensors. The handle is stored before the sensors are listed, and
// the returned code is that of the listing, since an error from CAM_GetHandle has already ended
// the program inside CheckCamResult.
CAM_Error OpenCamHandle(CAM_DeviceHandle *phHandle) {
    CAM_DeviceHandle handle = nullptr;
    CheckCamResult(CAM_GetHandle(&handle), kModule, __LINE__);
    *phHandle = handle;
    int32_t count = 0;
    CAM_DeviceProp sensors[CAM_MAX_SENSORS];
    const CAM_Error ret = CheckCamResult(CAM_EnumSensors(handle, &count, sensors), kModule, __LINE__);
    printf("\n All sensors in this platform:\n");
    for (int32_t i = 0; i < count; ++i) printf("\t%d - %s\n", i, sensors[i].sName);
    printf("\n");
    return ret;
}

// Tries the wanted configuration and, if the engine does not take it, sets the fallback. Only the
// second attempt goes through CheckCamResult, so a refusal of the first costs a warning while a
// refusal of the fallback ends the program.
static void SetPortWithFallback(CAM_DeviceHandle h, int32_t port, const char *name, const CAM_PortConfig &start,
                                const CAM_PortConfig &fallback) {
    if (CAM_PortSetConfig(h, port, &start) == CAM_ERROR_NONE) return;
    printf("Warning: unsupported configuration [format:%d, size(%d, %d)] for %s port, \n\t\t    automatically select "
           "configuration[format:%d, size(%d, %d)] to make Orrindale works\n",
           start.eFormat, start.iWidth, start.iHeight, name, fallback.eFormat, fallback.iWidth, fallback.iHeight);
    CheckCamResult(CAM_PortSetConfig(h, port, &fallback), kModule, __LINE__);
}

// Searches a capability list. The reported count is also capped at CAM_MAX_LIST, so a larger count
// cannot lead the loop past the array.
static bool list_has(const int32_t *list, int32_t count, int32_t value) {
    for (int32_t i = 0; i < count && i < CAM_MAX_LIST; ++i)
        if (list[i] == value) return true;
    return false;
}

// Selects the sensor and brings the three ports and the shooting parameters to a known start. The
// sensor must be set before its capabilities are used, because the still fallback and the optional
// modes are derived from them.
CAM_Error SetupCamera(CAM_DeviceHandle hHandle, int32_t iSensorID) {
    int32_t iSensorCnt = 0;
    CAM_DeviceProp sensors[CAM_MAX_SENSORS];
    CheckCamResult(CAM_EnumSensors(hHandle, &iSensorCnt, sensors), kModule, __LINE__);
    // a negative index ends the program like one past the list
    if (iSensorID < 0 || iSensorID >= iSensorCnt) HarnessFail("iSensorID < iSensorCnt", kModule, __LINE__);
    gIspSensor = sensors[iSensorID].bIspSensor == 1 ? 1 : 0;
    CheckCamResult(CAM_SetSensorID(hHandle, iSensorID), kModule, __LINE__);
    // The camera handle is also passed as the handler's user data, which lets FrameHandler call
    // back into the same engine.
    CheckCamResult(CAM_SetFrameHandler(hHandle, FrameHandler, hHandle), kModule, __LINE__);
    CAM_CameraCapability cap;
    CheckCamResult(CAM_QueryCameraCap(hHandle, iSensorID, &cap), kModule, __LINE__);

    const CAM_PortConfig uyvy = {640, 480, CAM_IMGFMT_CbYCrY, 0, {0, 0, 0, 0, 0, 0}};
    const CAM_PortConfig yuv420 = {640, 480, CAM_IMGFMT_YCbCr420P, 0, {0, 0, 0, 0, 0, 0}};
    SetPortWithFallback(hHandle, CAM_PORT_PREVIEW, "preview", uyvy, yuv420);
    SetPortWithFallback(hHandle, CAM_PORT_VIDEO, "video", uyvy, yuv420);

    const CAM_PortConfig still = {640, 480, CAM_IMGFMT_CbYCrY, 0, {1, 96, 0, 0, 0, 0}};
    // Starts as a copy of the wanted still configuration, so whatever the capability does not
    // override stays at 640x480 CbYCrY.
    CAM_PortConfig still_fallback = still;
    const CAM_PortCapability &sc = cap.stPortCapability[CAM_PORT_STILL];
    if (sc.bArbitrarySize) {
        // With free sizes the fallback takes the largest one the port reports.
        still_fallback.iWidth = sc.stMax.iWidth;
        still_fallback.iHeight = sc.stMax.iHeight;
    } else if (sc.iSupportedSizeCnt > 0) {
        // Index of the last usable size, with the count capped at the array length. A count of 5
        // gives index 4, and a count above CAM_MAX_LIST gives CAM_MAX_LIST - 1.
        const int32_t last = (sc.iSupportedSizeCnt < CAM_MAX_LIST ? sc.iSupportedSizeCnt : CAM_MAX_LIST) - 1;
        still_fallback.iWidth = sc.stSupportedSize[last].iWidth;
        still_fallback.iHeight = sc.stSupportedSize[last].iHeight;
    }
    // The first listed format is one the port reports as supported, unlike the format that has
    // just been refused.
    if (sc.iSupportedFormatCnt > 0) still_fallback.eFormat = sc.eSupportedFormat[0];
    SetPortWithFallback(hHandle, CAM_PORT_STILL, "still", still, still_fallback);

    CAM_ShootingParameters params;
    // Read first and written back at the end, so that parameters not touched here keep the
    // engine's own values.
    CheckCamResult(CAM_GetShootingParameters(hHandle, &params), kModule, __LINE__);
    params.bFavorAspectRatio = 1;
    params.iSensorOrientation = 0;
    params.iFpsQ16 = kStartFpsQ16;
    CAM_ShotModeCapability shot;
    CheckCamResult(CAM_QueryCaptureShotModeCap(hHandle, params.ePhotoMode, &shot), kModule, __LINE__);
    // Set only when the current photo mode lists it. Otherwise the metering mode read from the
    // engine stays.
    if (list_has(shot.eSupportedExpMeter, shot.iSupportedExpMeterCnt, 2)) params.eExpMeterMode = 2;
    // The burst count and depth belong to this sub-mode, so they change only together with it.
    if (list_has(shot.eSupportedStillSubMode, shot.iSupportedStillSubModeCnt, 1)) {
        params.eStillSubMode = 1;
        params.stStillSubModeParam.iBurstCnt = 1;
        params.stStillSubModeParam.iZslDepth = 2;
    }
    return CheckCamResult(CAM_SetShootingParameters(hHandle, &params), kModule, __LINE__);
}

// Flushes the ports before the handle goes, since the flush still needs it. The handle is a
// by-value copy, so the caller's variable is not cleared and must not be used afterwards.
CAM_Error CloseCamHandle(CAM_DeviceHandle hHandle) {
    CheckCamResult(CAM_PortFlushBuffer(hHandle, CAM_PORT_ANY), kModule, __LINE__);
    const CAM_Error ret = CheckCamResult(CAM_FreeHandle(&hHandle), kModule, __LINE__);
    // Ended recordings are released only after the engine has closed with plain success. A warning
    // code, which CheckCamResult lets through, skips this step.
    if (ret == CAM_ERROR_NONE) FreeEndedRecordings();
    return ret;
}

// Resets the engine after a FIFO overflow. If the reset itself fails, CheckCamResult ends the
// program and "Done!" is not printed.
CAM_Error RecoverCamera(CAM_DeviceHandle hHandle) {
    printf("Recovering from the CI FIFO overflow fatal error...\n");
    const CAM_Error ret = CheckCamResult(CAM_ResetCamera(hHandle, 1), kModule, __LINE__);
    printf("Done!\n");
    return ret;
}

// Focus is started only from the preview state. Elsewhere the caller gets CAM_ERROR_STATELIMIT,
// and the engine's own answer is returned without CheckCamResult, so a refused focus does not end
// the program.
CAM_Error StartAutoFocus(CAM_DeviceHandle hHandle) {
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    if (state == CAM_CAPTURESTATE_PREVIEW) return CAM_StartFocus(hHandle);
    printf("Warning: only accept auto focus command at preview state!\n");
    return CAM_ERROR_STATELIMIT;
}

CAM_Error CancelAutoFocus(CAM_DeviceHandle hHandle) {
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    return CAM_CancelFocus(hHandle);
}

// ---------------------------------------------------------------- buffers

static uintptr_t align_up(uintptr_t x, int32_t a) {
    // The mask works only for powers of two; an alignment of 0 or 1 leaves the address as it is.
    // For x = 0x1008 and a = 16 the mask is 15 and the result 0x1010.
    const uintptr_t m = a > 1 ? static_cast<uintptr_t>(a) - 1 : 0;
    return (x + m) & ~m;
}

// Allocates iMinBufCount image descriptors and one memory block for each, then lays the three
// planes out inside that block. On success the caller owns the array and must free it with
// FreeImages and the same count.
CAM_Error AllocateImages(CAM_ImageBufferReq *pReq, CAM_ImageBuffer **ppImages) {
    const int32_t n = pReq->iMinBufCount;
    auto *images = static_cast<CAM_ImageBuffer *>(CAM_Malloc(static_cast<uint32_t>(n) * sizeof(CAM_ImageBuffer)));
    if (!images) {
        *ppImages = nullptr;
        return CAM_ERROR_OUTOFMEMORY;
    }
    // Zeroing matters beyond tidiness: the plane offsets iOffset are never assigned here, yet the
    // address computation below adds them.
    memset(images, 0, static_cast<size_t>(n) * sizeof(CAM_ImageBuffer));
    *ppImages = images;
    for (int32_t i = 0; i < n; ++i) {
        CAM_ImageBuffer &b = images[i];
        b.eFormat = pReq->eFormat;
        b.iWidth = pReq->iWidth;
        b.iHeight = pReq->iHeight;
        for (int k = 0; k < 3; ++k) b.iStep[k] = pReq->iMinStep[k];
        b.bEnableShotInfo = 0;
        b.iUserIndex = i;
        // -1 marks an image without a memory block; set_usage tests for a handle of at least 0.
        b.iMemHandle = -1;

        // extra rows up to whole macroblock rows
        int32_t extra[3] = {0, 0, 0};
        const int32_t h = pReq->iHeight;
        // Only these three formats get padding, and only when the height is not already a multiple
        // of 16.
        if (h % 16 != 0 && (pReq->eFormat == CAM_IMGFMT_CbYCrY || pReq->eFormat == CAM_IMGFMT_YCrCb420P ||
                            pReq->eFormat == CAM_IMGFMT_YCbCr420P)) {
            // For a height of 1080 the next multiple of 16 is 1088, so the first plane grows by 8
            // rows of iStep[0] bytes.
            extra[0] = ((h + 15) / 16 * 16 - h) * b.iStep[0];
            if (pReq->eFormat != CAM_IMGFMT_CbYCrY) {
                // The chroma planes have half the rows and round up to multiples of 8. For 1080
                // that is 540 to 544, or 4 more rows in each plane.
                const int32_t c = ((h / 2) + 7) / 8 * 8 - h / 2;
                extra[1] = c * b.iStep[1];
                extra[2] = c * b.iStep[2];
            }
        }
        int32_t total = 0;
        for (int k = 0; k < 3; ++k) {
            b.iAllocLen[k] = pReq->iMinBufLen[k] + extra[k];
            // Adding the full alignment per plane leaves room for the gap that align_up may
            // insert, which is at most the alignment minus one byte.
            total += b.iAllocLen[k] + pReq->iAlignment[k];
        }
        uint32_t phys = 0;
        void *base = nullptr;
        const int32_t mem = CAM_MVMalloc(total, 1, &phys, &base);
        if (mem < 0) {
            printf("failed to %d Malloc ( %d, ... )\n", i, total);
            // Image i has no block yet, so the rollback starts at i - 1 and frees the earlier
            // ones. The array goes last because the handles are read from it.
            for (int32_t j = i - 1; j >= 0; --j) {
                const int ret = CAM_MVFree(images[j].iMemHandle, images[j].pMemVirBase, images[j].iMemSize);
                HarnessAssert(ret == 0, kModule, __LINE__);
                images[j].iMemHandle = -1;
            }
            CAM_Free(images);
            *ppImages = nullptr;
            return CAM_ERROR_OUTOFMEMORY;
        }
        // recorded before the DMA query so that a block left behind by a
        // failed query can still be freed
        b.iMemHandle = mem;
        b.iMemPhyBase = phys;
        b.pMemVirBase = base;
        b.iMemSize = total;
        uint32_t dma = 0;
        const int32_t dret = CAM_MVGet_DMA_Addr(mem, &dma);
        if (dret < 0) {
            printf("Error: failed to get the DMA_Addr( %s, %s, %d )\n", __FILE__, "AllocateImages", __LINE__);
            return dret;
        }
        b.iMemDMABase = dma;
        b.iTick = 0;
        b.iMemSize = total;
        b.pUserData = base;
        b.iPrivateIndex = 0;
        b.pPrivateData = nullptr;

        const uintptr_t vbase = reinterpret_cast<uintptr_t>(base);
        // The virtual address is what gets aligned. The physical and DMA addresses below then
        // reuse its distance from the block's start.
        uintptr_t addr = align_up(vbase + static_cast<uintptr_t>(b.iOffset[0]), pReq->iAlignment[0]);
        for (int k = 0; k < 3; ++k) {
            // Each plane begins after the previous plane's padded length, not its minimum length,
            // so the additional rows stay inside their own plane.
            if (k > 0)
                addr = align_up(addr + static_cast<uintptr_t>(b.iAllocLen[k - 1]) + static_cast<uintptr_t>(b.iOffset[k]),
                                pReq->iAlignment[k]);
            b.pBuffer[k] = reinterpret_cast<uint8_t *>(addr);
            // With a block at 0x1008 and a plane at 0x1010, the distance is 8 and is added to both
            // the physical and the DMA base.
            b.iPhyAddr[k] = static_cast<uint32_t>(addr - vbase) + phys;
            b.iDMAAddr[k] = static_cast<uint32_t>(addr - vbase) + dma;
        }
        b.iFlag = 0x55;
        // Bit 0x100 in the request takes precedence. Without it, 0x200 is added only when no rows
        // were padded, so an image of 1080 rows in a padded format keeps plain 0x55.
        if (pReq->iFlagAcceptable & 0x100) b.iFlag = 0x155;
        else if (extra[0] == 0) b.iFlag = 0x255;
    }
    return CAM_ERROR_NONE;
}

// Frees each image's block, then the array, and clears the caller's pointer so that a second call
// returns at once. iCount must be the count the array was allocated with, as the array does not
// record it.
CAM_Error FreeImages(CAM_ImageBuffer **ppImages, int32_t iCount) {
    CAM_ImageBuffer *images = *ppImages;
    if (!images) return CAM_ERROR_NONE;
    for (int32_t i = 0; i < iCount; ++i) {
        const int ret = CAM_MVFree(images[i].iMemHandle, images[i].pMemVirBase, images[i].iMemSize);
        HarnessAssert(ret == 0, kModule, __LINE__);
        images[i].iMemHandle = -1;
    }
    CAM_Free(images);
    *ppImages = nullptr;
    return CAM_ERROR_NONE;
}

// Runs in a fixed order: ask for the buffer needs, open the display, allocate, enqueue every
// buffer, and only then switch the engine to preview.
CAM_Error StartPreview(CAM_DeviceHandle hHandle) {
    CheckCamResult(CAM_PortGetBufReq(hHandle, CAM_PORT_PREVIEW, &gPreviewBufReq), kModule, __LINE__);
    const int dret = DispOpen(gPreviewBufReq.iWidth, gPreviewBufReq.iHeight, gPreviewBufReq.eFormat, &gDisplay);
    // A missing display is only a warning; preview still runs without it.
    if (dret != 0) printf("Warning: open display devices failed[%d]!\n", dret);
    // Together with the cap below this keeps the count within 7 to 20: a request for 4 becomes 7
    // and one for 25 becomes 20.
    if (gPreviewBufReq.iMinBufCount < gMinPreviewBufNum) gPreviewBufReq.iMinBufCount = gMinPreviewBufNum;
    // the display's entry table holds 20
    if (gPreviewBufReq.iMinBufCount > 20) gPreviewBufReq.iMinBufCount = 20;
    CheckCamResult(AllocateImages(&gPreviewBufReq, &gPreviewImages), kModule, __LINE__);
    iPrevBufNum = gPreviewBufReq.iMinBufCount;
    for (int32_t i = 0; i < gPreviewBufReq.iMinBufCount; ++i)
        CheckCamResult(CAM_PortEnqueueBuffer(hHandle, CAM_PORT_PREVIEW, &gPreviewImages[i]), kModule, __LINE__);
    CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_PREVIEW);
    // Some engines refuse the state command, and then the stream is started directly. The code has
    // to be compared before CheckCamResult sees it, because that function ends the program on
    // CAM_ERROR_NOTSUPPORTEDCMD.
    if (ret == CAM_ERROR_NOTSUPPORTEDCMD) ret = CAM_StartStream(hHandle, CAM_PORT_PREVIEW);
    return CheckCamResult(ret, kModule, __LINE__);
}

// Leaves a running still capture or recording first, then stops preview, closes the display,
// flushes all ports and finally frees the images. The memory must go last, as both the engine and
// the display work with these buffers.
CAM_Error StopPreview(CAM_DeviceHandle hHandle) {
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    // A capture still in progress is brought back to preview first. When the state command is not
    // supported, the still stream is stopped and its port flushed instead.
    if (state == CAM_CAPTURESTATE_STILL) {
        CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_PREVIEW);
        if (ret == CAM_ERROR_NOTSUPPORTEDCMD) {
            CheckCamResult(CAM_StopStream(hHandle, CAM_PORT_STILL), kModule, __LINE__);
            ret = CAM_PortFlushBuffer(hHandle, CAM_PORT_STILL);
        }
        CheckCamResult(ret, kModule, __LINE__);
    } else if (state == CAM_CAPTURESTATE_VIDEO) {
        CheckCamResult(StopRecording(hHandle), kModule, __LINE__);
    }
    CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_IDLE);
    if (ret == CAM_ERROR_NOTSUPPORTEDCMD) ret = CAM_StopStream(hHandle, CAM_PORT_PREVIEW);
    CheckCamResult(ret, kModule, __LINE__);
    DispClose(&gDisplay);
    const CAM_Error flush = CheckCamResult(CAM_PortFlushBuffer(hHandle, CAM_PORT_ANY), kModule, __LINE__);
    // Each pointer is tested because video and still images exist only if those ports were used,
    // and still_countdown may already have freed the stills.
    if (gPreviewImages) FreeImages(&gPreviewImages, gPreviewBufReq.iMinBufCount);
    if (gVideoImages) FreeImages(&gVideoImages, gVideoBufReq.iMinBufCount);
    if (gStillImages) FreeImages(&gStillImages, gStillBufReq.iMinBufCount);
    // Pictures that were still expected will not come any more, so the next TakePicture starts
    // without the warning about earlier images.
    gExpectedPicNum.store(0);
    return flush;
}

// ---------------------------------------------------------------- stills

CAM_Error TakePicture(CAM_DeviceHandle hHandle) {
    // Only a notice: the capture goes on, and the count is replaced below.
    if (gExpectedPicNum.load() > 0) printf("Previous image(s) are not yet dequeued!\n");
    int32_t state = 0;
    CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
    // A capture may begin from preview only. The check comes before the still request and the
    // count are overwritten, so a refused call leaves both untouched.
    if (state != CAM_CAPTURESTATE_PREVIEW) {
        printf("Bad state transition!\n");
        return CAM_ERROR_BADSTATETRANSITION;
    }
    CheckCamResult(CAM_PortGetBufReq(hHandle, CAM_PORT_STILL, &gStillBufReq), kModule, __LINE__);
    CAM_ShootingParameters params;
    CheckCamResult(CAM_GetShootingParameters(hHandle, &params), kModule, __LINE__);
    // Stored before the state change below, so that the countdown is in place when the first
    // picture arrives.
    gExpectedPicNum.store(params.iExpectedPicNum);
    printf("iExpectedPicNum: %d\n", params.iExpectedPicNum);
    // Stills left from an earlier capture are used again. New ones are allocated and enqueued only
    // after still_countdown or StopPreview has cleared the pointer.
    if (!gStillImages) {
        if (gStillBufReq.iMinBufCount < 1) gStillBufReq.iMinBufCount = 1;
        CheckCamResult(AllocateImages(&gStillBufReq, &gStillImages), kModule, __LINE__);
        for (int32_t i = 0; i < gStillBufReq.iMinBufCount; ++i) {
            // AllocateImages turns shot information off. Stills need it, because SaveStillImage
            // reads gains and focus position from it.
            gStillImages[i].bEnableShotInfo = 1;
            CheckCamResult(CAM_PortEnqueueBuffer(hHandle, CAM_PORT_STILL, &gStillImages[i]), kModule, __LINE__);
        }
    }
    CAM_Error ret = CAM_SetState(hHandle, CAM_CAPTURESTATE_STILL);
    if (ret == CAM_ERROR_NOTSUPPORTEDCMD) ret = CAM_StartStream(hHandle, CAM_PORT_STILL);
    printf("Start to capture %d image(s) ( %s, %s, %d )\n", params.iExpectedPicNum, __FILE__, "TakePicture",
           __LINE__);
    return ret;
}

// JPEG and Bayer are told apart here; every other format, packed or planar, is stored as yuv.
static const char *still_extension(int32_t format) {
    if (format == CAM_IMGFMT_JPEG) return "jpg";
    if (_is_bayer_format(format)) return "";
    return "yuv";
}

static void set_usage(const CAM_ImageBuffer *b, int32_t usage) {
    // Needs a real memory handle and at least one of the flag bits 0x14. AllocateImages sets 0x55,
    // 0x155 or 0x255, and all three contain both bits.
    if (b->iMemHandle >= 0 && (b->iFlag & 0x14)) {
        const int ret = _CAM_MVSetUsage(b->iMemHandle, usage, __FILE__, __LINE__);
        HarnessAssert(ret == 0, kModule, __LINE__);
    }
}

// Path and name into out; false (with a message) when over the 255 the
// name may hold.
static bool build_name(char (&out)[kNameMax + 1], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static bool build_name(char (&out)[kNameMax + 1], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(out, sizeof(out), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so a result above kNameMax means
    // the text was cut. The name is then emptied and refused instead of pointing to some other
    // file.
    if (n < 0 || n > kNameMax) {
        printf("Error: file name longer than %d characters\n", kNameMax);
        out[0] = '\0';
        return false;
    }
    return true;
}

// Ends the handling of one still: the last expected picture frees all still images, any earlier
// one gives its buffer back to the port. After the last one pImage must not be touched, as it may
// lie in the freed array.
static int32_t still_countdown(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage) {
    // fetch_sub returns the value before the decrement, so the last picture sees 1. With three
    // expected pictures the calls see 3, 2 and 1, and only the third frees.
    const int32_t old = gExpectedPicNum.fetch_sub(1);
    CAM_Error ret = CAM_ERROR_NONE;
    if (old == 1) FreeImages(&gStillImages, gStillBufReq.iMinBufCount);
    else ret = CAM_PortEnqueueBuffer(hHandle, CAM_PORT_STILL, pImage);
    gCaptureIndex.fetch_add(1);
    return ret;
}

// Names and stores one dequeued still. Bayer data goes to GenerateKeloFiles, everything else is
// written plane by plane, and both paths finish in still_countdown, which takes care of the
// buffer.
CAM_Error SaveStillImage(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage) {
    CAM_ShootingParameters params;
    CheckCamResult(CAM_GetShootingParameters(hHandle, &params), kModule, __LINE__);
    // With saving switched off the buffer and the counters are still handled, so a capture ends in
    // the same way.
    if (gSaveStill == 0) return still_countdown(hHandle, pImage);
    CAM_PortConfig config;
    CheckCamResult(CAM_PortGetConfig(hHandle, CAM_PORT_STILL, &config), kModule, __LINE__);
    const char *ext = still_extension(config.eFormat);
    const int32_t index = gCaptureIndex.load();
    char name[kNameMax + 1];
    // Without a set name the last three decimal digits of the index are used: 42 gives IMG042, and
    // 1042 gives IMG042 again. A set gCaptureName leaves the index out.
    const bool named = gCaptureName[0]
                           ? build_name(name, "%s/%s.%s", gCapturePath, gCaptureName, ext)
                           : build_name(name, "%s/IMG%d%d%d.%s", gCapturePath, index / 100 % 10, index / 10 % 10,
                                        index % 10, ext);
    if (!named) return CAM_ERROR_OUTOFRESOURCE;
    if (gIspSensor) {
        PrintShotInfo(pImage);
        gAGainQ16 = pImage->stShotInfo.iAnalogGain[0] << 8;
        gDGainQ16 = pImage->stShotInfo.iDigitalGain[0] << 8;
        gIspGainQ16 = pImage->stShotInfo.iIspGain << 8;
        gAFPosition = pImage->stShotInfo.iAfPosition;
        gExposureTimeQ16 = pImage->iExpTimeQ16;
    }
    // Only the low byte is passed on as the orientation.
    const int orientation = params.iSensorOrientation & 0xff;
    if (_is_bayer_format(config.eFormat)) {
        printf("Store image location: %s\n", name);
        GenerateKeloFiles(pImage, 4, 0, 0, 1, orientation, name);
        return still_countdown(hHandle, pImage);
    }
    if (gIspSensor) {
        char base[kNameMax + 1];
        // The py output takes the whole image name plus a dot as its base, as in /data/IMG042.jpg.
        // followed by a dot. If that is too long, only this output is skipped and the image is
        // still written.
        if (build_name(base, "%s.", name)) {
            printf("Store py file at:%s py\n", base);
            GeneratePYFileOnly(pImage, 4, 0, 0, 1, orientation, base);
        }
    }
    printf("Store image location: %s\n", name);
    FILE *fp = sandbox_fopen(name, "wb");
    if (!fp) {
        printf("Can not open file: %s\n", name);
        return CAM_ERROR_OUTOFRESOURCE;
    }
    // Comes before the planes are read through their virtual addresses for writing.
    set_usage(pImage, 4);
    // The planes follow each other in the file without header or gap, and a plane with no filled
    // bytes is left out.
    for (int k = 0; k < 3; ++k)
        if (pImage->iFilledLen[k] > 0) fwrite(pImage->pBuffer[k], 1, static_cast<size_t>(pImage->iFilledLen[k]), fp);
    fflush(fp);
    fclose(fp);
    return still_countdown(hHandle, pImage);
}

// Prints the fixed-point shot values as decimals. The exposure line and sensor gain are divided by
// 16 and the AWB gains by 128, so a stored gain of 24 shows as 1.5 and an AWB gain of 192 also as
// 1.5.
int PrintShotInfo(const CAM_ImageBuffer *pImage) {
    static const char *const kPresets[] = {
        "KeloISP_AWB_PRESET_HORIZON", "KeloISP_AWB_PRESET_TUNGSTEN", "KeloISP_AWB_PRESET_TL84",
        "KeloISP_AWB_PRESET_COOLWHITE", "KeloISP_AWB_PRESET_D50", "KeloISP_AWB_PRESET_DAYLIGHT",
        "KeloISP_AWB_PRESET_CLOUDY", "KeloISP_AWB_PRESET_D65", "KeloISP_AWB_PRESET_SHADE",
    };
    const ShootingInfo &si = pImage->stShotInfo;
    printf(" ===========================Shoting information start======================\n");
    printf("Exposure Line:%15.9f\n", pImage->iExposureLineQ4 / 16.0f);
    printf("Sensor Gain  :%15.9f\n", si.iAnalogGain[0] / 16.0f);
    printf("AWB Gain     : %.9f, %.9f, %.9f, %.9f\n", si.iDigitalGain[0] / 128.0f, si.iDigitalGain[1] / 128.0f,
           si.iDigitalGain[2] / 128.0f, si.iDigitalGain[3] / 128.0f);
    // Both scales are ratios of two raw gains, so the common factor of 128 cancels out and is not
    // applied.
    printf("WbRedScale   :%15.9f\n", static_cast<float>(si.iDigitalGain[3]) / static_cast<float>(si.iDigitalGain[2]));
    printf("WBBlueScale  :%15.9f\n", static_cast<float>(si.iDigitalGain[0]) / static_cast<float>(si.iDigitalGain[1]));
    // The table has nine names, which makes 8 the last valid index; a larger preset prints as
    // unknown with its number.
    printf("AWB Preset   : %s (%u)\n", si.iAwbPreset <= 8 ? kPresets[si.iAwbPreset] : "unknown",
           static_cast<unsigned>(si.iAwbPreset));
    printf(" ===========================Shoting information End======================\n");
    fflush(stdout);
    return 0;
}
