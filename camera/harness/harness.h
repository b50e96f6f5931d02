// Orrindale, the console test harness of the camera engine: the modules'
// shared declarations.
#ifndef ORRINDALE_HARNESS_H
#define ORRINDALE_HARNESS_H

#include <vistrel/cam_engine.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <fbdev/fbdev.h>

#include <KeloFmtConvert.h>

// ---- main: checks, test table, process-wide values
CAM_Error CheckCamResult(CAM_Error code, const char *module, int line);
[[noreturn]] void HarnessFail(const char *condition, const char *module, int line);
#define HarnessAssert(cond, module, line)                  \
    do {                                                   \
        if (!(cond)) HarnessFail(#cond, module, line);     \
    } while (0)

int OrrindaleMain(int argc, char **argv);

extern int32_t gSensorId;
extern CAM_Mutex gHarnessMutex;

// ---- the harness's FIFO of element references
struct BufferQueue {
    void **ppElements;
    int32_t iCapacity;
    int32_t iHead;
    int32_t iCount;
};
int InitQueue(BufferQueue *pQueue, int32_t iDataNum);
int EnQueue(BufferQueue *pQueue, void *pElement);
int DeQueue(BufferQueue *pQueue, void **ppElement);
int DeinitQueue(BufferQueue *pQueue);

// ---- display
struct DisplayContext {
    int iFd;
    int32_t bOverlayOn;
    int32_t iBpp;
    int32_t eFormat;
    int32_t iPitch;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iRedOffset, iRedLength, iGreenOffset, iGreenLength, iBlueOffset, iBlueLength;
    uint32_t iMemLength;
    OverlaySurface stSurface;
};
int DispOpen(int32_t iWidth, int32_t iHeight, int32_t eFormat, DisplayContext *pCtx);
int DispRenderFrame(CAM_DeviceHandle hHandle, DisplayContext *pCtx, CAM_ImageBuffer *pImage);
int DispShowFrame(CAM_DeviceHandle hHandle, DisplayContext *pCtx, CAM_ImageBuffer *pImage);
int DispClose(DisplayContext *pCtx);
extern int32_t iPrevBufNum;

// ---- camera set-up
extern int32_t gIspSensor;
extern "C" __attribute__((visibility("default"))) int _is_bayer_format(int32_t eFormat);
CAM_Error OpenCamHandle(CAM_DeviceHandle *phHandle);
CAM_Error SetupCamera(CAM_DeviceHandle hHandle, int32_t iSensorID);
CAM_Error CloseCamHandle(CAM_DeviceHandle hHandle);
CAM_Error RecoverCamera(CAM_DeviceHandle hHandle);
CAM_Error StartAutoFocus(CAM_DeviceHandle hHandle);
CAM_Error CancelAutoFocus(CAM_DeviceHandle hHandle);

// ---- ports and image buffers
extern CAM_ImageBufferReq gPreviewBufReq, gVideoBufReq, gStillBufReq;
extern CAM_ImageBuffer *gPreviewImages, *gVideoImages, *gStillImages;
extern const int32_t gMinPreviewBufNum;
extern DisplayContext gDisplay;
CAM_Error AllocateImages(CAM_ImageBufferReq *pReq, CAM_ImageBuffer **ppImages);
CAM_Error FreeImages(CAM_ImageBuffer **ppImages, int32_t iCount);
CAM_Error StartPreview(CAM_DeviceHandle hHandle);
CAM_Error StopPreview(CAM_DeviceHandle hHandle);

// ---- settings the command language sets
constexpr int kNameMax = 255;
constexpr int kPathMax = 99; // longest path or name the commands take
extern char gCapturePath[kNameMax + 1], gCaptureName[kNameMax + 1];
extern char gVideoPath[kNameMax + 1], gVideoName[kNameMax + 1];
extern char gPreviewPath[kNameMax + 1], gPreviewName[kNameMax + 1];
extern std::atomic<int32_t> gCaptureIndex;
extern int32_t gVideoIndex, gEncoderType, gBitRate, gDumpInterval, gDumpFrames, gSaveStill;

// ---- still capture
extern std::atomic<int32_t> gExpectedPicNum;
extern int32_t gAGainQ16, gDGainQ16, gIspGainQ16, gAFPosition, gExposureTimeQ16;
CAM_Error TakePicture(CAM_DeviceHandle hHandle);
CAM_Error SaveStillImage(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage);
int PrintShotInfo(const CAM_ImageBuffer *pImage);

// ---- frames and recording
extern std::atomic<int32_t> gRecording;
struct HarnessEncoder;
extern HarnessEncoder *hCamcorderHandle;
extern std::atomic<int32_t> gPreviewFrameCount;
void FrameHandler(CAM_ImageBuffer *pImage, int32_t eFrameType, void *pUserData);
CAM_Error StartRecording(CAM_DeviceHandle hHandle);
CAM_Error StopRecording(CAM_DeviceHandle hHandle);
void FreeEndedRecordings();
int HandlePreviewFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage);
int HandleVideoFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage);
int HandleSnapshotFrame(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImage);

// ---- the recording encoder hook (module "test_harness_encoder")
struct HarnessEncoder {
    int32_t iEncoderType; // 0 raw, 1 MPEG-4, 2 H.263, 3 H.264
    CAM_DeviceHandle hHandle;
    FILE *pOutFile;
    CAM_ImageBuffer *pImages;
    int32_t iBufCount;
};
// NULL when the record or the file cannot be had; a negative type ends
// the program. iBitRate is taken and not used.
HarnessEncoder *CreateHarnessEncoder(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImages, int32_t iCount,
                                     int32_t iEncoderType, int32_t iBitRate, const char *sOutputPath);
void PushHarnessEncoderFrame(HarnessEncoder *pEncoder, CAM_ImageBuffer *pImage);
void FlushHarnessEncoder(HarnessEncoder *pEncoder);
int IsHarnessEncoderDrained(HarnessEncoder *pEncoder);
void CloseHarnessEncoder(HarnessEncoder *pEncoder);

// ---- the command language
// One read of standard input (at most 255 bytes), parsed; always 0.
int ParseCommand(CAM_DeviceHandle hHandle, uint32_t *pCode, int32_t pWords[4]);
// The same for a chunk as read (its last byte is the line end), and for a
// line without its end.
int ParseCommandChunk(const char *pData, size_t iSize, uint32_t *pCode, int32_t pWords[4]);
int ParseCommandLine(const char *pLine, uint32_t *pCode, int32_t pWords[4]);
CAM_Error PrintHelp(CAM_DeviceHandle hHandle, CAM_CameraCapability *pCap);
// The commands the interactive test does not carry out itself.
CAM_Error ExecuteSettingCommand(CAM_DeviceHandle hHandle, uint32_t iCode, int32_t iWord1, int32_t iWord2,
                                int32_t iWord3, int32_t iWord4);

// ---- the DV/DSC test
extern std::atomic<int64_t> gAfStartTick, gAfEndTick;
extern std::atomic<int32_t> gDvDscShutterCount;
void DvDscEventHandler(int32_t eEventId, void *pParam, void *pUserData);
int _test_dv_dsc_on_event_dequeue(CAM_DeviceHandle hHandle);

// ---- the capability dump test (module "test_get_camera_caps")
CAM_Error DumpShotModeCaps(CAM_DeviceHandle hHandle, CAM_ShotModeCapability stCap);
CAM_Error DumpAllShotModeCaps(CAM_DeviceHandle hHandle, const CAM_CameraCapability *pCap);
CAM_Error DumpCameraCaps(CAM_DeviceHandle hHandle, const CAM_CameraCapability *pCap);
void CapsTestEventHandler(int32_t eEventId, void *pParam, void *pUserData);
int _test_get_camera_caps(CAM_DeviceHandle hHandle);

// ---- the event report of the capability dump and focus-by-step tests:
// module and line name the recovery check; *pShutterCount counts the
// shutter events.
void ReportCamEvent(int32_t eEventId, void *pParam, void *pUserData, const char *module, int line,
                    int32_t *pShutterCount);

// ---- the tests of the menu
int test_dv_dsc_on_event_dequeue(CAM_DeviceHandle hHandle);
int test_get_camera_caps(CAM_DeviceHandle hHandle);
int FocusStepTestEntry(CAM_DeviceHandle hHandle);

// ---- the focus-by-step test (module "test_focus_by_step")
void FocusStepTestEventHandler(int32_t eEventId, void *pParam, void *pUserData);
int _test_focus_by_step(CAM_DeviceHandle hHandle);

#endif
