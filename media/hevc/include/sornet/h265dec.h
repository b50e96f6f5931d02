/* libsornet: HEVC (Main, Main Still Picture; 4:2:0, 8-bit) decoder with a
 * plain-function interface. One DecodeFrame_H265Video call consumes at most
 * one NAL unit of an Annex B byte stream; decoded pictures come out of an
 * output queue in output order.
 *
 * The decoder removes emulation-prevention bytes in place: the caller's
 * stream buffer is rewritten and cannot be decoded a second time. */
#ifndef SORNET_H265DEC_H
#define SORNET_H265DEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RUXA_STATUS_NOERR 0
#define RUXA_STATUS_NEW_SEQUENCE 6
#define RUXA_STATUS_BUFFER_FULL 7
#define RUXA_STATUS_PICTURE_READY (-9996)
#define RUXA_STATUS_DECODE_ERR (-1)
#define RUXA_STATUS_STATE_ERR (-2)
#define RUXA_STATUS_MEMORY_ERR (-4)
#define RUXA_STATUS_ARG_ERR (-5)
#define RUXA_STATUS_NO_NAL_ERR (-6)
#define RUXA_STATUS_STREAM_ERR (-8)
#define RUXA_STATUS_NOTSUPPORTED_ERR (-10)

/* Commands of DecoderSendCmd_H265Video. */
#define RUXA_H265_CMD_GET_SEQ_INFO 0  /* out: RuxaH265DecParsedSeqInfo* */
#define RUXA_H265_CMD_RELEASE_PICS 2  /* out: RuxaH265Picture* */
#define RUXA_H265_CMD_REGISTER_BUF 3  /* in: RuxaH265DecFrameAddrInfo* */

/* Bits of RuxaH265PicBuf.flags. */
#define RUXA_H265_PIC_RELEASED 1u     /* set by the caller */
#define RUXA_H265_PIC_SHORT_TERM 2u
#define RUXA_H265_PIC_LONG_TERM 4u

#define RUXA_H265_VERSION_LENGTH 73   /* characters, without the zero */

typedef struct RuxaH265DecState RuxaH265DecState;

typedef int (*RuxaH265AllocFn)(void **out, uint32_t size, uint32_t alignment);
typedef int (*RuxaH265FreeFn)(void **p);   /* frees *p and sets *p = NULL */
typedef void *(*RuxaH265MemsetFn)(void *dst, int value, uint32_t size);
typedef void *(*RuxaH265MemcpyFn)(void *dst, const void *src, uint32_t size);
typedef int (*RuxaH265MemcmpFn)(const void *a, const void *b, uint32_t size);
typedef int (*RuxaH265LogFn)(void *context, const char *format, ...);

typedef struct RuxaH265DecInitPar {
    uint32_t reserved[3];
    uint32_t skipFlags;         /* bit 1 no deblocking, bit 2 no SAO; bit 0: all pictures */
    uint32_t externalDpbMode;   /* 0 library buffers, 1 caller registers (command 3) */
    int32_t multiThreadMode;    /* 0 or 1 */
    uint32_t threadNumber;      /* at most 16 */
    uint32_t filterMode;        /* 0..7 */
    RuxaH265AllocFn pfnMalloc;
    RuxaH265AllocFn pfnCalloc;  /* zero-filled blocks */
    RuxaH265FreeFn pfnFree;
    RuxaH265MemsetFn pfnMemset;
    RuxaH265MemcpyFn pfnMemcpy;
    RuxaH265MemcmpFn pfnMemcmp;
    RuxaH265LogFn pfnLog;       /* NULL: silent */
    void *pLogContext;
} RuxaH265DecInitPar;

typedef struct RuxaH265Bitstream {
    uint8_t *pBufStart;
    uint32_t bufLength;
    uint8_t *pCurrent;
    uint32_t bitOffset;
} RuxaH265Bitstream;

typedef struct RuxaH265PicBuf RuxaH265PicBuf;

typedef struct RuxaH265PicNode {
    RuxaH265PicBuf *pic;
    struct RuxaH265PicNode *next;
} RuxaH265PicNode;

typedef struct RuxaH265Picture {
    RuxaH265PicNode *pOutputQueue;
} RuxaH265Picture;

struct RuxaH265MvField;
struct RuxaH265SliceRefLists;

/* A picture buffer; 32 words on the 32-bit target. */
struct RuxaH265PicBuf {
    uint8_t *planes[3];                 /* 0-2 */
    uint32_t reserved3[2];              /* 3-4 */
    int32_t width;                      /* 5 */
    int32_t height;                     /* 6 */
    int32_t strides[3];                 /* 7-9 */
    uint32_t reserved10[2];             /* 10-11 */
    uint32_t planeCount;                /* 12 */
    uint32_t reserved13;                /* 13 */
    uint32_t colorFormat;               /* 14 */
    int32_t cropX, cropY, cropWidth, cropHeight; /* 15-18 */
    int32_t poc;                        /* 19 */
    uint32_t reserved20[2];             /* 20-21 */
    uint32_t flags;                     /* 22 */
    uint32_t reserved23;                /* 23 */
    struct RuxaH265MvField *mvFieldPool;           /* 24 */
    struct RuxaH265MvField **mvFieldGrid;          /* 25 */
    struct RuxaH265SliceRefLists *curRefLists;     /* 26 */
    struct RuxaH265SliceRefLists **ctbRefLists;    /* 27 */
    uint32_t reserved28;                /* 28 */
    RuxaH265PicNode *refListChain;      /* 29 */
    uint32_t epoch;                     /* 30 */
    uint32_t reserved31;                /* 31 */
};

typedef struct RuxaH265DecParsedSeqInfo {
    int32_t width;
    int32_t height;
    int32_t bufWidth;
    int32_t bufHeight;
    int32_t cropLeft;
    int32_t cropTop;
    int32_t cropWidth;
    int32_t cropHeight;
    int32_t profileIdc;
    int32_t tierFlag;
    int32_t level;              /* level x 10 */
    int32_t neededBuffers;      /* max_dec_pic_buffering + 2 */
    int32_t maxDecPicBuffering;
    int32_t maxNumReorderPics;
    int32_t fieldSeqOutput;
} RuxaH265DecParsedSeqInfo;

typedef struct RuxaH265DecFrameAddrInfo {
    uint32_t bufWidth;
    uint32_t bufHeight;
    uint32_t totalBufferCount;
    uint8_t **ppPlanes;         /* Y, Cb, Cr */
} RuxaH265DecFrameAddrInfo;

#if defined(__arm__) || (defined(UINTPTR_MAX) && UINTPTR_MAX == 0xffffffffu)
#ifdef __cplusplus
#define RUXA_H265_LAYOUT(c, m) static_assert(c, m)
#else
#define RUXA_H265_LAYOUT(c, m) _Static_assert(c, m)
#endif
RUXA_H265_LAYOUT(sizeof(RuxaH265DecInitPar) == 64, "RuxaH265DecInitPar is 16 words");
RUXA_H265_LAYOUT(sizeof(RuxaH265Bitstream) == 16, "RuxaH265Bitstream is 4 words");
RUXA_H265_LAYOUT(sizeof(RuxaH265Picture) == 4, "RuxaH265Picture is 1 word");
RUXA_H265_LAYOUT(sizeof(RuxaH265PicNode) == 8, "RuxaH265PicNode is 2 words");
RUXA_H265_LAYOUT(sizeof(struct RuxaH265PicBuf) == 128, "RuxaH265PicBuf is 32 words");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, width) == 5 * 4, "width at word 5");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, planeCount) == 12 * 4, "planeCount at word 12");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, colorFormat) == 14 * 4, "colorFormat at word 14");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, poc) == 19 * 4, "poc at word 19");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, flags) == 22 * 4, "flags at word 22");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, mvFieldPool) == 24 * 4, "mvFieldPool at word 24");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, refListChain) == 29 * 4, "refListChain at word 29");
RUXA_H265_LAYOUT(__builtin_offsetof(struct RuxaH265PicBuf, epoch) == 30 * 4, "epoch at word 30");
RUXA_H265_LAYOUT(sizeof(RuxaH265DecParsedSeqInfo) == 60, "RuxaH265DecParsedSeqInfo is 15 words");
RUXA_H265_LAYOUT(sizeof(RuxaH265DecFrameAddrInfo) == 16, "RuxaH265DecFrameAddrInfo is 4 words");
#undef RUXA_H265_LAYOUT
#endif

#define SORNET_EXPORT __attribute__((visibility("default")))

/* Copies the version text and its zero; buffer needs 74 bytes. */
SORNET_EXPORT int GetLibVersion_H265DEC(char *buffer, int size);
SORNET_EXPORT int DecoderInitAlloc_H265Video(RuxaH265DecInitPar *par, RuxaH265DecState **out);
SORNET_EXPORT int DecodeFrame_H265Video(RuxaH265Bitstream *bs, RuxaH265Picture *pic,
                                        RuxaH265DecState *state, int *got);
SORNET_EXPORT int DecoderSendCmd_H265Video(int cmd, void *in, void *out, RuxaH265DecState *state);
SORNET_EXPORT int DecoderFlush_H265Video(RuxaH265DecState *state);
SORNET_EXPORT int DecoderFree_H265Video(RuxaH265DecState **pState);

#ifdef __cplusplus
}
#endif

#endif
