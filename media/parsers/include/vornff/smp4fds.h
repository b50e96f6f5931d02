/* MP4 stream level, the steps under smp4fds_open / get_frm / seek for
 * files described by the classic sample tables (stts, stsc, stsz, stco or
 * co64, stss).
 *
 * A stream stands on a "current sample": the one the next get_frm
 * delivers. Locating it (smp4fds_sample_offset) reads its chunk offset and
 * size through the table cursors; passing it (smp4fds_sample_next) moves
 * on to the following one. Sample numbers are 0-based; times are 100 ns.
 * Every step checks the stream's tag and returns -1 for a NULL or foreign
 * stream and for a stream without sample-table cursors (a fragment-only
 * stream). */
#ifndef VORNFF_SMP4FDS_H
#define VORNFF_SMP4FDS_H

#include <stddef.h>
#include <stdint.h>

#include "smp4fd.h"

VORNFF_BEGIN_DECLS

/* Opens track `track` of a plain file as a stream standing before its first
 * sample. NULL with *error = -2 for a bad index, a time scale of 0 or a
 * file, cursor or first stsc read that fails; -5 without memory. NULL
 * (error untouched) for a NULL or foreign handle. */
VORNFF_API smp4fds *smp4fds_open_mp4(smp4fd *h, int32_t track, int32_t *error);

/* The frame and seek functions of a plain stream (smp4fds_get_frm and
 * smp4fds_seek call them); same arguments and results. */
VORNFF_API int32_t smp4fds_get_frm_mp4(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length,
                                       int64_t *start, int64_t *end);
VORNFF_API int32_t smp4fds_seek_mp4(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode);

/* Opens the stream's file handle (mode 2; 6 for a video track of a
 * fragmented file) and one cursor per sample table of `track` (none for
 * the sizes when the track has a constant sample size). The stream keeps
 * its own copy of `table`; a NULL table or track means the stream's own.
 * Whatever the stream had open is released first; smp4fds_start then
 * puts it before its first sample. 0, or -2 when a handle cannot be
 * opened (nothing is left open). */
VORNFF_API int32_t smp4fds_init(smp4fds *s, const scmn_mfal *table, const smp4fd_sh *track);
/* Closes the cursors and the stream's file handle. */
VORNFF_API void smp4fds_deinit(smp4fds *s);
/* Rewinds to the first sample. 0, or -2 when the first stsc entry cannot
 * be read. */
VORNFF_API int32_t smp4fds_start(smp4fds *s);

/* Locates the current sample (chunk offset, size, stts entry) when it is
 * not located yet. 0, or 1 at the end of the tables or when a table read
 * fails. */
VORNFF_API int32_t smp4fds_sample_offset(smp4fds *s);
/* Passes the current sample (locating it first). 0 or 1 as above. */
VORNFF_API int32_t smp4fds_sample_next(smp4fds *s);
/* Delivers the current sample without passing it: start-code form for a
 * track with NAL length fields, the stored bytes otherwise (an encrypted
 * sample behind its header). *length gets the delivered length. With a
 * NULL buffer only the length is stored. 0; 1 when no sample can be
 * located; -4 when buf_len is below the length (nothing written); -1 for a
 * short read; -3 or -6 from the start-code conversion (*length 0). */
VORNFF_API int32_t smp4fds_sample_data(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length);
/* At most the first 128 bytes of the current sample, with start codes in
 * place of the NAL length fields (a unit cut by the 128 bytes or by
 * buf_len is truncated). 0, 1 when no sample can be located, -1 for a
 * failed read or a NULL buffer. */
VORNFF_API int32_t smp4fds_sample_key_data(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length);

/* Makes sample n current (stts, stsc, chunk and size state). 0, or -1
 * when n lies beyond the tables or a table read fails; the stream then
 * stands at its end. */
VORNFF_API int32_t smp4fds_seek_core(smp4fds *s, uint32_t sample);
/* Key-frame step from the current sample through the sync sample table:
 * to the next sync sample when the stream's last seek was in mode 1, else
 * to the previous one. 0, or -1 when there is none (the stream stays). */
VORNFF_API int32_t smp4fds_seek_keyfrm(smp4fds *s);
/* The seek functions: position on the sync sample (smp4fds_seek_stss,
 * over the given sync array, sorted sample numbers) or the key frame found
 * by content (smp4fds_seek_nostss; the sync arguments are not used) for a
 * target time, in the direction of the stream's last seek mode. 0, or -1
 * with the stream at its end (nothing changes for a NULL target). */
VORNFF_API int32_t smp4fds_seek_stss(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t sync_count);
VORNFF_API int32_t smp4fds_seek_nostss(smp4fds *s, int64_t *target, const uint32_t *sync,
                                       uint32_t sync_count);
/* Decode time of sample n (100 ns), from the stts table; the stream's
 * position is left as it was. 0, or -1 when the table ends first. */
VORNFF_API int32_t smp4fds_stts_gettime(smp4fds *s, uint32_t sample, int64_t *time);

/* Reads one sample of `sample_size` bytes from the file's position, made of
 * NAL units each behind a `nal_length_size`-byte big-endian length (1 to
 * 4), and writes it in start-code form (00 00 00 01 before each unit). A
 * unit longer than what is left of the sample is cut there. With a NULL
 * buffer only the length is measured and the file goes back to where it
 * was; with a buffer the file is left at the sample's end. buf_len limits
 * the output (0: no limit). 0; -3 for a length field that reaches the end
 * of the sample or a bad length size; -4 when the output would exceed
 * buf_len (or buf_len is negative); -6 for a failed read or move. On an
 * error *length is 0 and the file is moved to the sample's end. */
VORNFF_API int32_t smp4fd_h264_frm_read(const scmn_mfal *table, void *file, uint8_t *buf, int32_t sample_size,
                                        int32_t buf_len, int32_t nal_length_size, int32_t *length);

VORNFF_END_DECLS

#endif
