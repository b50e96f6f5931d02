/* The chip maker's AMR (_GSMAMR) and AMR-WB (_AMRWB) speech codecs.
 * Every call returns 0 on success. */
#ifndef CHIP_AMR_CODEC_H
#define CHIP_AMR_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHIP_AMR_API __attribute__((visibility("default")))

/* In and out records: data pointer, byte count (the encoder writes its
 * coded count here), a copy of the input pointer, one spare word. */
typedef struct {
    void *data;
    uint32_t count;
    void *copy;
    uint32_t spare;
} AMRCodecRecord;

/* Callback table: allocator, release, log function and its context. */
typedef struct {
    void *(*alloc)(uint32_t size);
    void (*release)(void *p);
    void (*log)(void *ctx, const char *text);
    void *logContext;
} GeneralCallbackTable;

CHIP_AMR_API int miscInitGeneralCallbackTable(void **table);
CHIP_AMR_API int miscFreeGeneralCallbackTable(void **table);

/* Narrow band. Encoder parameters: word 0 = 2, word 2 = mode 0..7; the
 * output holds the coded bytes only (0 bytes: no data, 5: comfort noise).
 * Decoder parameters: word 0 = 2, word 1 = frame type of the input, whose
 * data starts after the header byte; out gets 160 samples. */
CHIP_AMR_API int EncoderInitAlloc_GSMAMR(void **handle, int speechFormat, int allocate, void *table);
CHIP_AMR_API int Encode_GSMAMR(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *params);
CHIP_AMR_API int EncoderFree_GSMAMR(void **handle, void *table);
CHIP_AMR_API int DecoderInitAlloc_GSMAMR(void **handle, void *table);
CHIP_AMR_API int Decode_GSMAMR(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *params);
CHIP_AMR_API int DecoderFree_GSMAMR(void **handle, void *table);

/* Wide band. Encoder parameters: word 0 = 2, word 1 = rate code 11..19
 * (mode + 11); the output starts with the header byte. The decoder takes
 * the frame with its header byte; out gets 320 samples. */
CHIP_AMR_API int EncoderInitAlloc_AMRWB(void **handle, int allocate, void *table);
CHIP_AMR_API int Encode_AMRWB(AMRCodecRecord *in, AMRCodecRecord *out, uint32_t *params, void *handle);
CHIP_AMR_API int EncoderFree_AMRWB(void **handle, void *table);
CHIP_AMR_API int DecoderInitAlloc_AMRWB(void **handle, void *table);
CHIP_AMR_API int Decode_AMRWB(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *params);
CHIP_AMR_API int DecoderFree_AMRWB(void **handle, void *table);

/* Coded bytes after the header of a frame type, or -1 when the type is
 * reserved: narrow band 0..8 and 15, wide band 0..9 and 14, 15. */
CHIP_AMR_API int chipAmrFrameBytes(int wideBand, unsigned frameType);

/* Test control: narrow-band encoders created from now on run with
 * discontinuous transmission (silence gives comfort-noise and no-data
 * frames). Off by default. */
CHIP_AMR_API void chip_amr_sim_set_dtx(int on);

#ifdef __cplusplus
}
#endif

#endif
