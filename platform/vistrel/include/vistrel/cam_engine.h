/* The camera engine libvistrel: the CAM_ calls a client makes, with the
 * records they pass. This is the host stand-in; what it does is set by
 * $PLATFORM_ROOT/etc/vistrel.conf (see platform/vistrel/README.md). */
#ifndef VISTREL_CAM_ENGINE_H
#define VISTREL_CAM_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Default visibility keeps these symbols exported even when the library is built with hidden
   visibility, so a new call needs this mark to be reachable by clients. */
#define CAM_API __attribute__((visibility("default")))

typedef void *CAM_DeviceHandle;
typedef int32_t CAM_Error;
/* Mutexes and events are both plain void pointers, so the compiler cannot catch one passed for the
   other. osal.cpp casts a CAM_Mutex to std::timed_mutex and a CAM_Event to its own Event struct
   without any check. */
typedef void *CAM_Mutex;
typedef void *CAM_Event;

/* CAM_Error is a plain int32_t, so these are only named values for it. The memory, mutex, event
   and thread calls near the end of this header report failure with a negative number such as -1
   instead, so their results must not be compared with this list. */
enum {
    CAM_ERROR_NONE = 0,
    CAM_WARN_DUPLICATEBUFFER = 1001,
    CAM_ERROR_BADPOINTER = 3001,
    CAM_ERROR_BADARGUMENT = 3002,
    CAM_ERROR_BADSENSORID = 3003,
    CAM_ERROR_BADPORTID = 3004,
    CAM_ERROR_PORTNOTVALID = 3005,
    CAM_ERROR_PORTNOTCONFIGUREABLE = 3006,
    CAM_ERROR_BADBUFFER = 3007,
    CAM_ERROR_BADSTATETRANSITION = 3008,
    CAM_ERROR_STATELIMIT = 3009,
    CAM_ERROR_SHOTMODELIMIT = 3010,
    CAM_ERROR_NOTSUPPORTEDCMD = 3011,
    CAM_ERROR_NOTSUPPORTEDARG = 3012,
    CAM_ERROR_NOTIMPLEMENTED = 3013,
    CAM_ERROR_NOTENOUGHBUFFERS = 3014,
    CAM_ERROR_BUFFERUNAVAILABLE = 3015,
    CAM_ERROR_PORTNOTACTIVE = 3016,
    CAM_ERROR_OUTOFMEMORY = 3017,
    CAM_ERROR_OUTOFRESOURCE = 3018,
    CAM_ERROR_TIMEOUT = 3019,
    CAM_ERROR_DRIVEROPFAILED = 3020,
    CAM_ERROR_PPUFAILED = 3021,
    CAM_ERROR_FATALERROR = 3022,
};

/* Each state has a bit of its own (4, 8, 16, 32), unlike the ports and frame types below, which
   count up from 0. */
enum { CAM_CAPTURESTATE_IDLE = 4, CAM_CAPTURESTATE_PREVIEW = 8, CAM_CAPTURESTATE_VIDEO = 16,
       CAM_CAPTURESTATE_STILL = 32 };
/* The three real ports double as indexes into stPortCapability. CAM_PORT_ANY is -2 and must not be
   used as an index. */
enum { CAM_PORT_PREVIEW = 0, CAM_PORT_VIDEO = 1, CAM_PORT_STILL = 2, CAM_PORT_ANY = -2 };
/* The order differs from that of the ports: a still is frame type 1 but port 2, and video is frame
   type 2 but port 1. Translate between the two by name, not by number. */
enum { CAM_FRAME_PREVIEW = 0, CAM_FRAME_STILL = 1, CAM_FRAME_VIDEO = 2, CAM_FRAME_SNAPSHOT = 3 };

/* Image formats: Bayer 1000-1011, RGB 2000s, YUV 3000s, JPEG 4000. */
enum {
    CAM_IMGFMT_BGR565 = 2008,
    CAM_IMGFMT_BGRA8888 = 2010,
    CAM_IMGFMT_YCbCr422P = 3002,
    CAM_IMGFMT_YCbYCr = 3003,
    CAM_IMGFMT_CbYCrY = 3004,
    CAM_IMGFMT_YCrCb420P = 3007,
    CAM_IMGFMT_YCbCr420P = 3008,
    CAM_IMGFMT_YCbCr420SP = 3009,
    CAM_IMGFMT_YCrCb420SP = 3010,
    CAM_IMGFMT_JPEG = 4000,
};

/* Sizes the array handed to CAM_EnumSensors. An array parameter in C is only a pointer, so the
   compiler does not check that the caller really has room for four entries. */
#define CAM_MAX_SENSORS 4
/* Capacity of every list in the capability records. The count beside a list says how many entries
   are filled and must stay within 16. A change here moves the fields that follow each list, so the
   engine and its clients have to be rebuilt together. */
#define CAM_MAX_LIST 16

typedef struct {
    char sName[32];
    int32_t iFacing;
    int32_t iOrientation;
    int32_t bIspSensor; /* 1: the sensor sits behind the image signal processor */
} CAM_DeviceProp;

typedef struct {
    int32_t iWidth;
    int32_t iHeight;
} CAM_Size;

typedef struct {
    int32_t bArbitrarySize; /* 1: sizes are the range stMin..stMax */
    CAM_Size stMin;
    CAM_Size stMax;
    int32_t iSupportedSizeCnt;
    CAM_Size stSupportedSize[CAM_MAX_LIST];
    int32_t iSupportedFormatCnt;
    int32_t eSupportedFormat[CAM_MAX_LIST];
} CAM_PortCapability;

typedef struct {
    /* Indexed by CAM_PORT_PREVIEW, CAM_PORT_VIDEO and CAM_PORT_STILL, that is 0, 1 and 2. */
    CAM_PortCapability stPortCapability[3]; /* preview, video, still */
    int32_t iSupportedStillShotModeCnt;
    int32_t eSupportedStillShotMode[CAM_MAX_LIST];
    int32_t iSupportedVideoShotModeCnt;
    int32_t eSupportedVideoShotMode[CAM_MAX_LIST];
    int32_t iSupportedSensorRotateCnt;
    int32_t eSupportedSensorRotate[CAM_MAX_LIST];
    int32_t iMinJpegQuality, iMaxJpegQuality;
    int32_t iSupportedStillRotateCnt;
    int32_t eSupportedStillRotate[CAM_MAX_LIST];
} CAM_CameraCapability;

/* What one shot mode allows. Q16 values are 16.16 fixed point. */
typedef struct {
    int32_t iSupportedExpModeCnt;
    int32_t eSupportedExpMode[CAM_MAX_LIST];
    int32_t iSupportedExpMeterCnt;
    int32_t eSupportedExpMeter[CAM_MAX_LIST];
    /* These three carry no Q16 suffix, whereas the setting iEvCompQ16 does, so check the scale
       before comparing one with the other. */
    int32_t iMinEVComp, iMaxEVComp, iEVCompStep;
    int32_t iSupportedIsoCnt;
    int32_t eSupportedIso[CAM_MAX_LIST];
    int32_t iMinShutSpdQ16, iMaxShutSpdQ16;
    int32_t iMinFNumQ16, iMaxFNumQ16;
    int32_t iSupportedBdFltCnt;
    int32_t eSupportedBdFlt[CAM_MAX_LIST];
    int32_t iSupportedFlashModeCnt;
    int32_t eSupportedFlashMode[CAM_MAX_LIST];
    int32_t iSupportedWBCnt;
    int32_t eSupportedWB[CAM_MAX_LIST];
    int32_t iSupportedFocusModeCnt;
    int32_t eSupportedFocusMode[CAM_MAX_LIST];
    int32_t iMinFocusPos, iMaxFocusPos;
    int32_t iSupportedFocusZoneCnt;
    int32_t eSupportedFocusZone[CAM_MAX_LIST];
    int32_t iSupportedColorEffectCnt;
    int32_t eSupportedColorEffect[CAM_MAX_LIST];
    int32_t iSupportedVideoSubModeCnt;
    int32_t eSupportedVideoSubMode[CAM_MAX_LIST];
    int32_t iSupportedStillSubModeCnt;
    int32_t eSupportedStillSubMode[CAM_MAX_LIST];
    /* In 16.16 form a zoom of 1.0 is 65536 and 2.5 is 163840. */
    int32_t iMinDigZoomQ16, iMaxDigZoomQ16;
    /* A rate of 30 frames per second is 30 * 65536 = 1966080. Multiplying two such values needs 64
       bits, since the product soon passes the int32_t range. */
    int32_t iMinFpsQ16, iMaxFpsQ16;
    int32_t iMinBrightness, iMaxBrightness;
    int32_t iMinContrast, iMaxContrast;
    int32_t iMinSaturation, iMaxSaturation;
    int32_t iMaxBurstCnt, iMaxZslDepth;
    int32_t bSupportAELock;
    int32_t iMaxFaceNum; /* face detection is supported when above 0 */
    int32_t bSupportSmileDetect, bSupportBlinkDetect, bSupportPostBlinkDetect;
    int32_t iSupportedFaceEffectCnt;
    int32_t eSupportedFaceEffect[CAM_MAX_LIST];
} CAM_ShotModeCapability;

typedef struct {
    int32_t iWidth;
    int32_t iHeight;
    int32_t eFormat;
    int32_t eRotation;
    int32_t iJpegWords[6]; /* [1] is the quality factor */
} CAM_PortConfig;

typedef struct {
    int32_t iBurstCnt;
    int32_t iZslDepth;
} CAM_StillSubModeParam;

typedef struct {
    /* A corner plus a size, not two corners: the right edge is iLeft + iWidth and the lower edge
       iTop + iHeight. */
    int32_t iLeft, iTop, iWidth, iHeight;
    int32_t iWeight;
} CAM_MultiROI;

/* The engine's current settings, 508 bytes, exchanged whole; the reserved
 * words are the engine's. */
typedef struct {
    /* Every member is a 32-bit word, so there is no padding: 127 words of 4 bytes make the 508.
       Adding, removing or widening a field breaks that size and shifts what follows. As the record
       is exchanged whole, read it with CAM_GetShootingParameters, change the wanted fields and
       pass the same record back, so the reserved words return as they came. */
    int32_t ePhotoMode;
    int32_t bFavorAspectRatio;
    int32_t iSensorOrientation;
    int32_t iFpsQ16;
    int32_t eExpMode;
    int32_t iEvCompQ16; /* EV as typed */
    int32_t iShutterSpeedQ16;
    int32_t iFNumQ16;
    int32_t eIsoMode;
    int32_t eExpMeterMode;
    /* Counts the used entries of the array below and so must stay between 0 and 6. */
    int32_t iExpMeterZoneCnt;
    CAM_MultiROI stExpMeterZone[6];
    int32_t eBandFilter;
    int32_t eWhiteBalanceMode;
    int32_t eColorEffect;
    /* Eleven words that hold the later fields at their offsets; carry them over unchanged instead
       of clearing them. */
    int32_t iReserved0[11];
    int32_t eFaceEffect;
    int32_t eFlashMode;
    int32_t eFocusMode;
    int32_t eFocusZoneMode;
    int32_t iFocusZoneCnt;
    CAM_MultiROI stFocusZone[6];
    int32_t iFocusPos;
    int32_t eStillSubMode;
    CAM_StillSubModeParam stStillSubModeParam;
    /* Signed 16.16 values: one EV down is -65536 and half an EV up is 32768. */
    int32_t iBracketEvQ16[10];
    int32_t eVideoSubMode;
    int32_t iDigZoomQ16;
    int32_t iReserved1;
    int32_t iSaturation;
    int32_t iBrightness;
    int32_t iContrast;
    int32_t iReserved2;
    int32_t bAELock;
    int32_t bAWBLock;
    int32_t iWbRedScaleQ16, iWbBlueScaleQ16;
    struct {
        int32_t iAnalogGainQ16, iDigitalGainQ16, iIspGainQ16;
    } stKeloGains;
    int32_t iSensorGainQ16;
    /* In steps of 1/128 a gain of 1.0 is 128 and 2.0 is 256. The channel order here is B, Gb, Gr,
       R, while the gain arrays of ShootingInfo run Gr, R, B, Gb, so copying by index would mix up
       the channels. */
    int32_t iWbGain[4]; /* B, Gb, Gr, R; 1/128 */
    /* Four fraction bits, so the value counts sixteenths of a line: 100.5 lines is 1608. */
    int32_t iExposureLineQ4;
    int32_t iExpectedPicNum;
    int32_t iReserved3[2];
} CAM_ShootingParameters;

/* Event 6: the faces found. */
typedef struct {
    int32_t id;
    int32_t iConfidence;
    struct {
        int32_t iLeft, iTop, iWidth, iHeight;
    } stFacePosition;
    /* Keeps the three ratios below at their place; one face takes 24 words, or 96 bytes. */
    int32_t iReserved[15];
    int32_t iSmileDegree;
    int32_t iLeftEyeCloseRatio;
    int32_t iRightEyeCloseRatio;
} CAM_FaceInfo;

/* Twenty faces of 96 bytes put iFaceNum at byte 1920, behind the array. Changing this number moves
   the count, so both sides must agree on it. */
#define CAM_MAX_FACES 20
typedef struct {
    CAM_FaceInfo stFaces[CAM_MAX_FACES];
    /* Only the first iFaceNum entries of stFaces count, so bound a loop by this and not by
       CAM_MAX_FACES. */
    int32_t iFaceNum;
} CAM_FaceDetectionResult;

/* Shooting information the engine attaches to a still. */
typedef struct {
    /* In 8.8 form a gain of 1.0 is 256 and 1.5 is 384; the largest value stays just under 256.0. */
    uint16_t iAnalogGain[4]; /* Gr, R, B, Gb; 8.8 */
    uint16_t iDigitalGain[4];
    uint16_t iIspGain;
    /* A single byte between 16-bit fields, so one byte of padding follows it. Two more come before
       iXStart, which makes the record 104 bytes with the usual alignment rules. */
    uint8_t iAwbPreset;
    uint16_t iWbRedScale;
    uint16_t iWbBlueScale;
    uint16_t iAfPosition;
    uint16_t iApertureValue;
    uint16_t iFlashPower;
    uint8_t iXSkip, iYSkip, iXBin, iYBin, iXIspBin, iYIspBin, iXIspSkip, iYIspSkip;
    int32_t iXStart, iYStart, iXEnd, iYEnd;
    int32_t iBayerPhase;
    char sModuleId[32];
    int32_t iNaturalOrientation;
    uint32_t iXMaxSize, iYMaxSize;
} ShootingInfo;

typedef struct {
    int32_t eFormat;
    int32_t iWidth;
    int32_t iHeight;
    /* Steps, lengths and alignments are given per plane, with room for three planes. */
    int32_t iMinStep[3];
    int32_t iMinBufLen[3];
    int32_t iMinBufCount;
    /* The client has to meet this itself. CAM_MVMalloc returns a base 8 bytes past a page start,
       so for an alignment of 16 the first usable byte lies 8 bytes further on, and the block must
       be asked for with that much to spare. */
    int32_t iAlignment[3];
    int32_t iReserved[4];
    int32_t iFlagAcceptable;
} CAM_ImageBufferReq;

typedef struct {
    int32_t eFormat;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iStep[3];
    /* The room in a plane, as against iFilledLen, which is the part that holds data. _dumpimage
       writes iFilledLen bytes per plane. */
    int32_t iAllocLen[3];
    int32_t iFilledLen[3];
    int32_t iOffset[3];
    /* Start of each plane. _dumpimage reads from here without adding iOffset, and skips a plane
       whose pointer is null or whose filled length is not above 0. */
    uint8_t *pBuffer[3];
    uint32_t iPhyAddr[3];
    uint32_t iDMAAddr[3];
    int64_t iTick;
    int32_t iFlag;
    int32_t iUserIndex;
    void *pUserData;
    int32_t iPrivateIndex;
    void *pPrivateData;
    int32_t bEnableShotInfo;
    int32_t iExpTimeQ16;
    ShootingInfo stShotInfo;
    int32_t iExposureLineQ4;
    /* CAM_MVMalloc hands out handles from 1 upward and a negative number on failure, so its result
       fits this convention as it is. */
    int32_t iMemHandle; /* negative: none */
    /* Keep the size and base exactly as they were at allocation: CAM_MVFree refuses a block when
       either differs, so an aligned plane pointer will not do. */
    int32_t iMemSize;
    uint32_t iMemPhyBase;
    uint32_t iMemDMABase;
    void *pMemVirBase;
} CAM_ImageBuffer;

/* The event number decides what param points to; for event 6 it is a CAM_FaceDetectionResult.
   Check the number before casting. */
typedef void (*CAM_EventHandler)(int32_t eEventId, void *param, void *pUserData);
/* eFrameType takes the CAM_FRAME_ values, which are not the port numbers. */
typedef void (*CAM_FrameHandler)(CAM_ImageBuffer *pImage, int32_t eFrameType, void *pUserData);

/* A thread of the engine's: the creator fills the three configuration
 * words and the two events; CAM_ThreadDestroy sets bExitThread (read it
 * with __atomic_load_n), sets stSignal and waits for stExitAck. */
typedef struct {
    int32_t iDetached;
    int32_t iPriority;
    int32_t iPolicy;
    /* CAM_ThreadCreate clears this before the thread starts, so a record can be used again after
       CAM_ThreadDestroy. */
    int32_t bExitThread;
    /* Wakes a thread that sleeps in CAM_EventWait so that it gets to look at bExitThread. It may
       be null if the thread never blocks for long. */
    CAM_Event stSignal;
    /* When this is not null, the thread function must set it before it returns; CAM_ThreadDestroy
       waits for it without a time limit. */
    CAM_Event stExitAck;
    /* Owned by CAM_ThreadCreate and CAM_ThreadDestroy. Null means no thread, so zero a fresh
       record before it can reach CAM_ThreadDestroy. */
    void *pImpl;
} CAM_Thread;
/* The return value is dropped by CAM_ThreadCreate, so results have to travel through pParam. */
typedef int32_t (*CAM_ThreadFunc)(void *pParam);

CAM_API CAM_Error CAM_GetHandle(CAM_DeviceHandle *phHandle);
CAM_API CAM_Error CAM_FreeHandle(CAM_DeviceHandle *phHandle);
CAM_API CAM_Error CAM_EnumSensors(CAM_DeviceHandle h, int32_t *piCount, CAM_DeviceProp stProp[CAM_MAX_SENSORS]);
CAM_API CAM_Error CAM_SetSensorID(CAM_DeviceHandle h, int32_t iSensor);
CAM_API CAM_Error CAM_GetSensorID(CAM_DeviceHandle h, int32_t *piSensor);
CAM_API CAM_Error CAM_QueryCameraCap(CAM_DeviceHandle h, int32_t iSensor, CAM_CameraCapability *pCap);
CAM_API CAM_Error CAM_QueryCaptureShotModeCap(CAM_DeviceHandle h, int32_t eMode, CAM_ShotModeCapability *pCap);
CAM_API CAM_Error CAM_QueryVideoShotModeCap(CAM_DeviceHandle h, int32_t eMode, CAM_ShotModeCapability *pCap);
CAM_API CAM_Error CAM_SetEventHandler(CAM_DeviceHandle h, CAM_EventHandler fn, void *pUserData);
CAM_API CAM_Error CAM_SetFrameHandler(CAM_DeviceHandle h, CAM_FrameHandler fn, void *pUserData);
CAM_API CAM_Error CAM_GetState(CAM_DeviceHandle h, int32_t *peState);
CAM_API CAM_Error CAM_SetState(CAM_DeviceHandle h, int32_t eState);
CAM_API CAM_Error CAM_GetRecordingHint(CAM_DeviceHandle h, int32_t *pbHint);
CAM_API CAM_Error CAM_SetRecordingHint(CAM_DeviceHandle h, int32_t bHint);
CAM_API CAM_Error CAM_PortSetConfig(CAM_DeviceHandle h, int32_t iPort, const CAM_PortConfig *pConfig);
CAM_API CAM_Error CAM_PortGetConfig(CAM_DeviceHandle h, int32_t iPort, CAM_PortConfig *pConfig);
CAM_API CAM_Error CAM_PortGetBufReq(CAM_DeviceHandle h, int32_t iPort, CAM_ImageBufferReq *pReq);
CAM_API CAM_Error CAM_PortEnqueueBuffer(CAM_DeviceHandle h, int32_t iPort, CAM_ImageBuffer *pImage);
CAM_API CAM_Error CAM_PortFlushBuffer(CAM_DeviceHandle h, int32_t iPort);
CAM_API CAM_Error CAM_StartStream(CAM_DeviceHandle h, int32_t iPort);
CAM_API CAM_Error CAM_StopStream(CAM_DeviceHandle h, int32_t iPort);
CAM_API CAM_Error CAM_GetShootingParameters(CAM_DeviceHandle h, CAM_ShootingParameters *p);
CAM_API CAM_Error CAM_SetShootingParameters(CAM_DeviceHandle h, const CAM_ShootingParameters *p);
CAM_API CAM_Error CAM_SetCaptureShotMode(CAM_DeviceHandle h, int32_t eMode);
CAM_API CAM_Error CAM_SetVideoShotMode(CAM_DeviceHandle h, int32_t eMode);
CAM_API CAM_Error CAM_StartFocus(CAM_DeviceHandle h);
CAM_API CAM_Error CAM_CancelFocus(CAM_DeviceHandle h);
CAM_API CAM_Error CAM_StartFacialDetection(CAM_DeviceHandle h, int32_t eMode);
CAM_API CAM_Error CAM_CancelFacialDetection(CAM_DeviceHandle h);
CAM_API CAM_Error CAM_ResetCamera(CAM_DeviceHandle h, int32_t iResetType);
CAM_API CAM_Error CAM_UpdateTuningData(CAM_DeviceHandle h);
CAM_API CAM_Error CAM_DumpTuningData(CAM_DeviceHandle h);

CAM_API void *CAM_Malloc(uint32_t iSize);
CAM_API void CAM_Free(void *p);
/* Returns a handle, not an error code: above 0 is success and negative is failure, so a test
   against CAM_ERROR_NONE would be wrong. */
CAM_API int32_t CAM_MVMalloc(int32_t iSize, int32_t iAttr, uint32_t *piPhyBase, void **ppVirBase);
CAM_API int32_t CAM_MVGet_DMA_Addr(int32_t hMem, uint32_t *piDMABase);
CAM_API int32_t CAM_MVFree(int32_t hMem, void *pVirBase, int32_t iSize);
CAM_API int32_t _CAM_MVSetUsage(int32_t hMem, int32_t iUsage, const char *sFile, int32_t iLine);
/* sMode is an fopen mode, so "wb" starts a new file and "ab" appends one frame after another. */
CAM_API int32_t _dumpimage(CAM_ImageBuffer *pImage, const char *sFileName, const char *sMode);

CAM_API int32_t CAM_MutexCreate(CAM_Mutex *phMutex);
/* The time limit is in microseconds, and a negative one waits for ever. Running out of time
   returns -1 here and also sets *pbTimedOut. */
CAM_API int32_t CAM_MutexLock(CAM_Mutex hMutex, int32_t iTimeoutUs, int32_t *pbTimedOut);
CAM_API int32_t CAM_MutexUnlock(CAM_Mutex hMutex);
CAM_API int32_t CAM_MutexDestroy(CAM_Mutex *phMutex);
CAM_API int32_t CAM_EventCreate(CAM_Event *phEvent);
CAM_API int32_t CAM_EventSet(CAM_Event hEvent);
/* Unlike CAM_MutexLock, a timeout here returns 0, and only *pbTimedOut tells it from a real
   signal. Pass the flag whenever the limit is not negative. */
CAM_API int32_t CAM_EventWait(CAM_Event hEvent, int32_t iTimeoutUs, int32_t *pbTimedOut);
CAM_API int32_t CAM_EventDestroy(CAM_Event *phEvent);
CAM_API int32_t CAM_ThreadCreate(CAM_Thread *pThread, CAM_ThreadFunc fn, void *pParam, const char *sName);
CAM_API int32_t CAM_ThreadDestroy(CAM_Thread *pThread);
/* Microseconds on a clock that does not follow changes of the wall time; good for differences, not
   for dates. */
CAM_API int64_t CAM_TimeGetTickCount(void);
CAM_API void CAM_Sleep(int32_t iUs, int32_t iFlags);

#ifdef __cplusplus
}
#endif

#endif
