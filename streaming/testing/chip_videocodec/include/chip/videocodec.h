/* The chip maker's KOVA6410 video codec: the H.264 decoder and encoder.
 * Every call returns 0 on success. Frame buffers come from the chip's
 * contiguous memory (chip/pcontmem.h) and are found by their physical
 * address among the blocks it gave out. */
#ifndef CHIP_VIDEOCODEC_H
#define CHIP_VIDEOCODEC_H

#include <chip/pcontmem.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHIP_VC_API __attribute__((visibility("default")))

typedef struct {
    void *(*memMalloc)(uint32_t size);
    void (*memFree)(void *p);
    int (*log)(void *ctx, const char *fmt, ...);
    void *logContext;
} RuxaKova6410Callbacks;

typedef struct {
    int32_t ReorderEnable;
    int32_t FilePlayEnable;
    uint32_t phyAddrStaticBitstreamBuf;
    void *virAddrStaticBitstreamBuf;
    uint32_t StaticBitstreamBufSize;
    int32_t VideoStreamFormat; /* 5: H.264 */
    int32_t PollingMode;
    int32_t DynamicClkEnable;
    int32_t MultiInstanceSync;
    int32_t PostDBKEnable;
    int32_t YUVFormat;
    int32_t MP4Class;
    int32_t JpegThumbNailDecEnable;
    int32_t SecAXIDisable;
    int32_t Mpeg4PBPackedSkipFrameMode;
    int32_t H264NoASO;
} _RuxaKova6410DecInitPar;

typedef struct {
    int32_t x, y, width, height;
} RuxaKova6410Rect;

typedef struct {
    int32_t FrameAlignedWidth;
    int32_t FrameAlignedHeight;
    RuxaKova6410Rect FrameROI;
    int32_t FrameRateNumerator;
    int32_t FrameRateDenominator;
    int32_t MinFrameBufferCount;
    int32_t ReorderDelay;
    int32_t H264_RecommendedSliceSaveBufSize; /* units of 1024 bytes */
} _RuxaKova6410DecParsedSeqInfo;

typedef struct {
    uint32_t phyY, phyU, phyV;
    uint32_t virY, virU, virV;
    PhyContMemForKova6410 *mem;
} RuxaKova6410DecFrameAddrInfo;

typedef struct {
    uint32_t phyAddr;
    void *virAddr;
    uint32_t size;
} RuxaKova6410SliceSaveBuf;

/* Status codes of the decoder calls. */
enum {
    RUXA_STATUS_NOERR = 0,
    RUXA_STATUS_OUTPUT_DATA = 4,
    RUXA_STATUS_NEED_INPUT = 5,
    RUXA_STATUS_BUFFER_FULL = 7,
    RUXA_STATUS_WAIT_FOR_EVENT = 303,
    RUXA_STATUS_NOTSUPPORTED_ERR = -10,
    RUXA_STATUS_RETRY = -11,
    RUXA_STATUS_TIMEOUT_ERR = -13,
    RUXA_STATUS_FRAME_ERR = -9994,
    RUXA_STATUS_BS_END = -9995,
    RUXA_STATUS_FRAME_DECODED = -9996,
};

#define KOVA6410_DEC_OUTPUT_WORDS 17 /* 68-byte output record; word 0: picture index */

CHIP_VC_API int DecoderInitAlloc_Kova6410(const _RuxaKova6410DecInitPar *init, const RuxaKova6410Callbacks *cb,
                                          uint32_t *output, void **handle);
CHIP_VC_API int DecoderGetStaticStmBufInfo_Kova6410(void *handle, int zero, uint8_t **writePtr,
                                                    uint32_t *freeBytes, int zero2, int zero3);
CHIP_VC_API int DecoderStaticStmBufDataFilled_Kova6410(void *handle, uint32_t bytes);
/* 0 parsed; 5 no sequence header in the input yet; -11 a sequence header
 * too short, retry with more data; -10 not supported. The input stays in
 * the ring for the next DecodeFrame. */
CHIP_VC_API int DecoderParseSeqHeader_Kova6410(void *handle, _RuxaKova6410DecParsedSeqInfo *seq);
CHIP_VC_API int DecoderRegisterFrameBufs_Kova6410(void *handle, const RuxaKova6410DecFrameAddrInfo *bufs,
                                                  uint32_t count, int zero, const RuxaKova6410SliceSaveBuf *slice);
/* Decodes everything in the ring. -9996 with a picture (index in word 0
 * of output); 0 input used, no picture; 5 nothing to decode; 7 a picture
 * waits for a free buffer; -9994 the stream is undecodable. An end of
 * stream unit (type 11), or a call on an empty ring, hands out what the
 * decoder still holds; one picture per call. */
CHIP_VC_API int DecodeFrame_Kova6410(void *handle, int zero, uint32_t *output, int zero2);
CHIP_VC_API int DecoderFrameDisplayed_Kova6410(void *handle, uint32_t index);
CHIP_VC_API int DecoderFlush_Kova6410(void *handle);
CHIP_VC_API int DecoderFree_Kova6410(void **handle);

/* Encoder. */
typedef struct {
    int32_t iInputYUVFmt;    /* 0: planar 4:2:0 */
    int32_t eOutputStrmFmt;  /* 5: H.264 */
    int32_t iWidth, iHeight;
    int32_t bRCEnable;
    int32_t iFrameRateNum, iFrameRateDen;
    int32_t iGopSize;
    int32_t iRCType;
    int32_t iInitQP;
    int32_t iRCBitRate, iRCMaxBitRate;
    int32_t iDelayLimit;
    int32_t iRotateAngle, iMirrorDirect;
    int32_t bPollingMode, bDynamicClock, iMultiInstanceSync, iSecAXIDisable;
    int32_t bDeblocking;
    int32_t bSliceMode;
    int32_t iSliceSize; /* bits */
    int32_t bSliceSizeInMBs;
    int32_t iIntraMBRefreshNum;
} RuxaKova6410EncParSet;

typedef struct {
    uint32_t phyY, phyU, phyV;
    uint8_t *virY, *virU, *virV;
    int32_t width, height;
    int32_t strideY, strideU, strideV;
    int32_t reserved;
} RuxaKova6410Picture;

typedef struct {
    uint8_t *pBsBuffer;
    uint32_t phyAddr;
    uint32_t nBsBufSize;
    uint32_t nBsByteLen;
} RuxaKova6410Bitstream;

enum { RUXAKOVA6410_REFRESH_INTRAFRAME = 1, RUXAKOVA6410_SET_UPDATEENCPARA = 3 };

CHIP_VC_API int GetLibVersion_Kova6410ENC(char *text, int size);
/* Sizes of 15 pixels or less are refused. The SPS and PPS are left in bs. */
CHIP_VC_API int EncoderInitAlloc_Kova6410(const RuxaKova6410EncParSet *par, const RuxaKova6410Callbacks *cb,
                                          RuxaKova6410Bitstream *bs, void **handle);
/* The picture is read through its physical addresses; the stream is
 * appended at bs->nBsByteLen. info word 0: 0 for an I picture, 1 for P. */
CHIP_VC_API int EncodeFrame_Kova6410(const RuxaKova6410Picture *pic, RuxaKova6410Bitstream *bs, uint32_t *info,
                                     void *handle);
CHIP_VC_API int EncodeSendCmd_Kova6410(int cmd, const RuxaKova6410EncParSet *par, int zero, void *handle);
CHIP_VC_API int EncoderFree_Kova6410(void **handle);

#ifdef __cplusplus
}
#endif

#endif
