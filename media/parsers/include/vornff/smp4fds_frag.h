/* MP4 movie fragments at the stream level (PIFF, DASH and other
 * fragmented files): the fragment walk, its box handlers, reading and
 * seeking by fragment random access ('tfra') or segment index ('sidx').
 *
 * smp4fds_open, smp4fds_get_frm and smp4fds_seek of a fragmented file run
 * through these functions; they are exported for callers that drive the
 * steps themselves. */
#ifndef VORNFF_SMP4FDS_FRAG_H
#define VORNFF_SMP4FDS_FRAG_H

#include <stddef.h>
#include <stdint.h>

#include "smp4fd.h"

VORNFF_BEGIN_DECLS

/* A box handler of the fragment walk: 0, -1 (short read or malformed box)
 * or -5 (no memory). */
typedef int32_t (*smp4fds_box_handler)(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);

/* One fragment random access entry, as read from 'tfra' (numbers 1-based). */
typedef struct smp4fd_tfra_entry {
    uint64_t time; /* in the time scale below */
    uint64_t moof; /* file position of the 'moof' */
    uint32_t traf;
    uint32_t trun;
    uint32_t sample;
} smp4fd_tfra_entry;

/* A track's fragment random access table. */
typedef struct smp4fd_tfra {
    uint32_t track_id;  /* track the entries belong to */
    uint32_t length_size;
    uint32_t count;
    const smp4fd_tfra_entry *entries;
    int64_t time_scale; /* of that track */
} smp4fd_tfra;

/* Auxiliary information of the current fragment ('saiz', 'saio') and its
 * sample dependency bytes ('sdtp'); the pointers stay valid until the
 * stream moves to another fragment. */
typedef struct smp4fds_saiz {
    uint32_t aux_type;
    uint32_t aux_param;
    uint8_t default_size;
    uint32_t sample_count;
    const uint8_t *sizes; /* sample_count bytes, NULL when default_size != 0 */
} smp4fds_saiz;

typedef struct smp4fds_saio {
    uint32_t aux_type;
    uint32_t aux_param;
    uint32_t entry_count;
    const uint64_t *offsets;
} smp4fds_saio;

VORNFF_API smp4fds *smp4fds_open_piff(smp4fd *h, int32_t track, int32_t *error);
VORNFF_API int32_t smp4fds_start_piff(smp4fds *s);
/* 0 found (the file stands at its first sample), -2 none, 1 read failure. */
VORNFF_API int32_t smp4fds_get_moof(smp4fds *s);
/* 0, -3 no fragment of this track, -6 the final move failed, 1. */
VORNFF_API int32_t smp4fds_get_moof_for_seek(smp4fds *s, const smp4fd_tfra *tfra, int32_t entry);
/* 0, or -1 when the run is exhausted. */
VORNFF_API int32_t smp4fds_get_sample(smp4fds *s);
VORNFF_API int32_t smp4fds_get_frm_piff(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length, int64_t *start,
                                        int64_t *end);
VORNFF_API int32_t smp4fds_seek_piff(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode);
/* Seek functions: the target (100 ns), the sync samples and their count. */
VORNFF_API int32_t smp4fds_seek_tfra(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t sync_count);
VORNFF_API int32_t smp4fds_seek_sidx(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t sync_count);
/* Always -1. */
VORNFF_API int32_t smp4fds_seek_trun(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t sync_count);

/* Start-code conversion of one sample read from file. Without a buffer the
 * sample is measured and the file moved back; *nal_count (optional) gets
 * the unit count. With a buffer and *nal_count > 0 the buffer starts with
 * the NAL table (uint32 count, uint32 stored lengths, host order), then the
 * start-code data. buf_len 0: no limit. 0, -3, -4 or -6. */
VORNFF_API int32_t smp4fd_h264_frm_read_piff(const scmn_mfal *table, void *file, uint8_t *buf, int32_t sample_size,
                                             int32_t buf_len, int32_t nal_len, int32_t *length, int32_t *nal_count);

VORNFF_API int32_t parser_moof_strm(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_mfhd(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_tfhd(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_tfdt(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_trun(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_sdtp(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_mdat_strm(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_uuid_strm(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_senc(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_saiz(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_saio(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);
VORNFF_API int32_t parser_sidx_strm(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fds *s);

/* The current fragment's 'saiz', 'saio' and 'sdtp' data (any pointer may
 * be NULL); zeroed records when the fragment has none. 0 or -1. */
VORNFF_API int32_t smp4fds_get_aux_info(smp4fds *s, smp4fds_saiz *saiz, smp4fds_saio *saio, const uint8_t **sdtp,
                                        uint32_t *sdtp_count);

VORNFF_END_DECLS

#endif
