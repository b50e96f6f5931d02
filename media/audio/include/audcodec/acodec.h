/* libaudcodec: what every codec family shares -- the exchange records,
 * the handle tags and the result codes.
 *
 * Calling convention of a decoder family <f> (AAC: saac/saacd, FLAC:
 * sflac/sflacd, MPEG audio: smp123/smp123d, PCM family: sxpcm/sxpcmd):
 *   <f>_init()             sets the exported flag <f>_inited (once, harmless
 *                          to repeat); <f>_deinit() leaves it set.
 *   <f>d_create(cdsc, err) NULL with *err = ACODEC_ERR_NOT_INITED before init;
 *                          ACODEC_ERR_UNSUPPORTED for a platform word != 0;
 *                          ACODEC_ERR_NOMEM when memory runs out.
 *   <f>d_decode(h, in, out, stat)   one coded unit; 0 or a negative code.
 *   <f>d_reset(h), <f>d_delete(h)   delete ignores NULL and foreign tags.
 *
 * Adding a family: put its public header next to this one (it includes
 * acodec.h), its sources under media/audio/<family>/ added to audcodec_obj,
 * and build its handle on the helpers of media/audio/frame/acodec_frame.h
 * (family flag, tagged zeroed handle, tag checks, input checks). The tag
 * is the first word of the handle; nothing else of the layout is shared.
 */
#ifndef AUDCODEC_ACODEC_H
#define AUDCODEC_ACODEC_H

#include <stdint.h>

#include "audcodec_export.h"

AUDCODEC_BEGIN_DECLS

/* Result codes shared by the families; codecs add their own below -8. */
enum acodec_err {
    ACODEC_OK = 0,
    ACODEC_ERR_NOMEM = -2,        /* create, ready */
    ACODEC_ERR_UNSUPPORTED = -3,  /* platform word, stream feature, output option */
    ACODEC_ERR_HANDLE = -4,       /* NULL or foreign handle; PCM family/encoder: bad create word */
    ACODEC_ERR_INPUT = -5,        /* no input, or input that does not parse */
    ACODEC_ERR_NOT_INITED = -8,   /* create before the family's init; AAC/PCM: unusable mode */
    ACODEC_ERR_OVERRUN = -9,      /* AAC: the syntax needed bits past the unit */
    ACODEC_ERR_RESERVED_BOOK = -11 /* AAC: spectral codebook 12 */
};

/* Handle tags: four characters, the first in the most significant byte. */
#define ACODEC_TAG(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
     ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define ACODEC_TAG_AACD 0x41414344u /* 'AACD' */
#define ACODEC_TAG_FLCD 0x464C4344u /* 'FLCD' */
#define ACODEC_TAG_MP3D 0x4D503344u /* 'MP3D' */
#define ACODEC_TAG_PCMD 0x50434D44u /* 'PCMD' */

/* Create record: eight words, read through the view of the codec. */
typedef struct acodec_cdsc_aacd {
    int32_t interleave;   /* nonzero: one interleaved buffer */
    int32_t chmode;       /* 0 as decoded, 1 mono, 2 stereo */
    int32_t format;       /* 0 or 2 16-bit, 1 8-bit, 3 24-bit */
    int32_t platform;     /* must be 0 */
    int32_t sbr_mode;     /* 0 SBR+PS, 1 SBR only, 3 core only */
    int32_t rate;         /* core sample rate in Hz */
    int32_t chcfg;        /* channel configuration (BSAC: channels) */
    int32_t bsac;         /* nonzero: ER BSAC */
} acodec_cdsc_aacd;

typedef struct acodec_cdsc_flcd {
    int32_t interleave;   /* nonzero: all channels in buffer 0 */
    int32_t out_channels; /* 0 as coded, 1 or 2 */
    int32_t out_bytes;    /* 0 native width, 2 16-bit */
    int32_t platform;     /* must be 0 */
} acodec_cdsc_flcd;

typedef struct acodec_cdsc_mp3d {
    int32_t packing;      /* 1 interleaved */
    int32_t out_channels; /* 0 as coded, 1 or 2 */
    int32_t out_bytes;    /* 0 16-bit, else bytes per sample */
    int32_t platform;     /* must be 0 */
} acodec_cdsc_mp3d;

typedef struct acodec_cdsc_pcmd {
    int32_t type;         /* decoder type 1..8 */
    int32_t channels;     /* coded channels */
    int32_t block_size;   /* IMA/MS ADPCM block alignment */
    int32_t interleave;   /* 0 or 1 */
    int32_t out_channels; /* 0 or 1 mono, 2 two channels */
    int32_t zero5;        /* must be 0 */
    int32_t zero6;        /* must be 0 */
} acodec_cdsc_pcmd;

typedef struct acodec_cdsc_aace {
    int32_t bitrate;      /* bit/s, all channels */
    int32_t rate;         /* Hz */
    int32_t channels;     /* 1 or 2 */
} acodec_cdsc_aace;

typedef union acodec_cdsc {
    int32_t word[8];
    acodec_cdsc_aacd aacd;
    acodec_cdsc_flcd flcd;
    acodec_cdsc_mp3d mp3d;
    acodec_cdsc_pcmd pcmd;
    acodec_cdsc_aace aace;
} acodec_cdsc;

/* Stream buffer. A decoder reads data[0 .. len-1] and never writes it. */
typedef struct acodec_bs {
    const uint8_t *data;
    int32_t size;         /* buffer size, for the caller only */
    int32_t len;          /* valid bytes (decoders); writer capacity (encoder) */
} acodec_bs;

/* PCM record, owned by the caller together with the buffers. */
#define ACODEC_PCM_BUFS 8
typedef struct acodec_pcm {
    int32_t samples[ACODEC_PCM_BUFS];  /* samples in buffer k */
    int32_t bytes[ACODEC_PCM_BUFS];    /* bytes in buffer k */
    void *buf[ACODEC_PCM_BUFS];        /* caller's buffers */
    int32_t unused[8];
    int32_t channels;
    int32_t bits;                      /* bits per delivered sample */
    int32_t rate;                      /* Hz */
    int32_t interleaved;               /* 1: all channels in buffer 0 */
} acodec_pcm;

/* Status record, written after a successful decode. Words 3 to 6 read
 * through the view of the codec: AAC and MPEG audio use .a, FLAC .f. The
 * PCM family writes only word 0 (bytes consumed). */
typedef struct acodec_stat {
    int32_t frame_out;    /* 1 when a frame was delivered */
    int32_t consumed;     /* bytes of input consumed (encoder: written) */
    int32_t frame_no;     /* frame counter */
    union {
        struct { int32_t channels, bits, rate, unused; } a;
        struct { int32_t kind, channels, bits, rate; } f;
    } u;
} acodec_stat;

/* Stream information of the info calls: AAC .aac, FLAC .flac. */
typedef union acodec_info {
    int32_t word[4];
    struct { int32_t channels, rate, sbr, ps; } aac;
    struct { int32_t kind, channels, bits, rate; } flac;
} acodec_info;

#if UINTPTR_MAX == 0xffffffff && defined(__cplusplus)
static_assert(sizeof(acodec_cdsc) == 8 * 4, "create record is eight words");
static_assert(sizeof(acodec_bs) == 3 * 4, "stream buffer is three words");
static_assert(sizeof(acodec_pcm) == 36 * 4, "PCM record is 36 words");
static_assert(sizeof(acodec_stat) == 7 * 4, "status record is seven words");
static_assert(sizeof(acodec_info) == 4 * 4, "info record is four words");
#endif

AUDCODEC_END_DECLS

#endif
