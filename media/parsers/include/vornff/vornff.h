/* Types and codes shared by the container parsers of libvornff.
 *
 * Every parser reads its file only through the caller's scmn_mfal, which
 * it copies by value into its handle at create; the caller keeps the
 * table's user data alive until the handle is deleted. Calling order:
 * create, information and format queries, then per track open, frame
 * reads and seeks, close, and finally delete. Times crossing the
 * interface are signed 64-bit counts of 100 ns. */
#ifndef VORNFF_VORNFF_H
#define VORNFF_VORNFF_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>
#include <vornscmn/sthmb_bitb.h>

#include "vornff_export.h"

VORNFF_BEGIN_DECLS

/* Handle tag words (first word of a parser handle; second word of a
 * Matroska or RealMedia stream handle, first of the others). */
#define VORNFF_TAG_MKVD 0x4D4B5644u /* "MKVD" Matroska parser */
#define VORNFF_TAG_MKDS 0x4D4B4453u /* "MKDS" Matroska and RealMedia streams */
#define VORNFF_TAG_MP4F 0x4D503446u /* "MP4F" */
#define VORNFF_TAG_MP4S 0x4D503453u /* "MP4S" */
#define VORNFF_TAG_RMFD 0x524D4644u /* "RMFD" */
#define VORNFF_TAG_SACD 0x53414344u /* "SACD" AAC */
#define VORNFF_TAG_FLCD 0x464C4344u /* "FLCD" FLAC */
#define VORNFF_TAG_SSUB 0x48916544u /* subtitle parser */
#define VORNFF_TAG_SSUBS 0x48916545u /* subtitle stream */

/* Time unit: 100 ns. */
#define VORNFF_TIME_PER_SECOND 10000000LL

/* get_frm results (errors are negative and per parser). */
#define VORNFF_FRM_OK 0
#define VORNFF_FRM_END 1

/* ds_seek modes. */
#define VORNFF_SEEK_KEY_AT_OR_BEFORE 0 /* key frame at or before the target */
#define VORNFF_SEEK_KEY_NEXT 1         /* next key frame (NULL target: after the current one) */
#define VORNFF_SEEK_KEY_PREV 2         /* key frame before the current one */
#define VORNFF_SEEK_KEY_NEAREST 3      /* key frame nearest to the target */

/* Open modes passed to scmn_mfal.open. */
#define VORNFF_OPEN_HEADER 0
#define VORNFF_OPEN_AUDIO 2
#define VORNFF_OPEN_VIDEO 6
#define VORNFF_OPEN_FLAC 18

/* Text encodings of scmn_text. */
#define SCMN_TEXT_8BIT 700
#define SCMN_TEXT_UTF16LE 701
#define SCMN_TEXT_UTF16BE 702
#define SCMN_TEXT_UTF8 703

/* A text value handed out by a parser. The bytes belong to the parser
 * handle and stay valid until delete; they are not terminated unless the
 * parser says so. Records embedding one keep a reserved int32 after it. */
typedef struct scmn_text {
    int32_t encoding; /* SCMN_TEXT_* */
    int32_t length;   /* bytes */
    uint8_t *data;
} scmn_text;

/* scmn_text followed by its reserved word, as embedded in records. */
typedef struct scmn_text_slot {
    scmn_text text;
    int32_t reserved;
} scmn_text_slot;

#define SCMN_TAGS_MAX_COVERS 16

/* Cover image codes (sthmb_bitb.mt of a cover). */
#define SCMN_COVER_BMP 500
#define SCMN_COVER_JPEG 501
#define SCMN_COVER_GIF 502
#define SCMN_COVER_PNG 503
#define SCMN_COVER_OTHER 699

/* The tag set a parser hands out through its file information record; it
 * lives in the parser handle, which owns every text and picture it points
 * to. Fields a parser does not fill stay 0. */
typedef struct scmn_tags {
    scmn_text_slot title;
    scmn_text_slot artist;
    scmn_text_slot album;
    scmn_text_slot genre;
    scmn_text_slot album_artist;
    scmn_text_slot author;
    scmn_text_slot composer;
    scmn_text_slot writer;
    scmn_text_slot date;
    int32_t year;
    int32_t track_number;
    int32_t track_total;
    int32_t disc_number;
    int32_t compilation;
    int32_t cover_count; /* 0 to SCMN_TAGS_MAX_COVERS */
    /* address, data size and image code filled; buffer size and the other
     * words 0 */
    sthmb_bitb covers[SCMN_TAGS_MAX_COVERS];
} scmn_tags;

/* Region kinds. */
#define SCMN_REGION_MEDIA 0  /* media data */
#define SCMN_REGION_HEADER 1 /* a header chunk */
#define SCMN_REGION_INDEX 2  /* an index or a sample-table box */

/* One entry of the region list that ends the file information records of
 * the Matroska, MP4 and RealMedia parsers. */
typedef struct scmn_region {
    int32_t kind; /* SCMN_REGION_* */
    int32_t reserved;
    int64_t pos;
    int64_t size;
} scmn_region;

#ifdef __cplusplus
static_assert(sizeof(scmn_region) == 24, "region entry is 24 bytes");
#if UINTPTR_MAX == 0xffffffff
static_assert(sizeof(scmn_text) == 12, "scmn_text is 3 words");
static_assert(sizeof(scmn_text_slot) == 16, "text slot is 4 words");
static_assert(offsetof(scmn_tags, year) == 9 * 16, "year after nine slots");
static_assert(offsetof(scmn_tags, covers) % 4 == 0, "covers word aligned");
#endif
#endif

VORNFF_END_DECLS

#endif
