/* QCP file parser of the thumbnail engine (RFC 3625, QCELP-13K and EVRC):
 * the chunk walk, codec by GUID, a packet-offset table (the file's "offs"
 * or one built from the data), the duration and packet reads.
 *
 * Codes: -1 bad handle; -2 no memory; -4 the file does not open, the walk
 * starts at or beyond the file size, a failed skip or seek, no packet read
 * though packets remain; -5 not RIFF QLCM, unknown chunk, short fmt, short
 * vrat, offs size mismatch, cnfg size not 2, data beyond the RIFF size;
 * -6 fmt GUID of neither codec. get_frm 1: no packet left. */
#ifndef MEDIATHUMB_SQCPFD_H
#define MEDIATHUMB_SQCPFD_H

#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#define SQCPFD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SQCPFD_TAG 0x51435046u /* "QCPF" */

typedef struct sqcpfd_info {
    uint32_t fourcc; /* "sqcp" or "evrc", first character lowest */
    uint32_t reserved0;
    int64_t riff_size;
    uint8_t major, minor;
    uint16_t sample_size;
    uint16_t channels; /* 1 */
    uint16_t offsets_present;
    uint16_t sampling_rate;
    uint16_t avg_bit_rate; /* bits per second */
    uint16_t packet_size;
    uint16_t block_size;
    uint32_t vrat_flag;
    uint32_t rate_count;
    uint8_t rate_map[8]; /* data bytes after the rate byte, by rate byte */
    uint32_t packet_count;
    uint32_t reserved1;
    int64_t duration; /* 100 ns */
} sqcpfd_info;

typedef struct sqcpfd sqcpfd;

SQCPFD_API sqcpfd *sqcpfd_create(const scmn_mfal *table, const int64_t *duration_hint, sqcpfd_info *info,
                                 int32_t *err);
SQCPFD_API void sqcpfd_delete(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_get_info(sqcpfd *h, sqcpfd_info *info);
/* As many whole packets (rate byte and data) as fit in the buffer. */
SQCPFD_API int32_t sqcpfd_get_frm(sqcpfd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *time,
                                  int64_t *end);
SQCPFD_API int32_t sqcpfd_seek(sqcpfd *h, const int64_t *time, int64_t *found);
/* The chunk walk and its readers (each reads its chunk's size first). */
SQCPFD_API int32_t sqcpfd_check_qcp(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_FMT(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_VRAT(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_OFFS(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_CNFG(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_TEXT(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_LABL(sqcpfd *h);
SQCPFD_API int32_t sqcpfd_parse_meta_DATA(sqcpfd *h);
/* Builds the offset table from the packet data (files without "offs"). */
SQCPFD_API int32_t sqcpfd_make_OFFS(sqcpfd *h);
/* Test seam: the offset table's step and entries. */
SQCPFD_API int32_t sqcpfd_offsets(sqcpfd *h, int32_t *step, const uint32_t **table);

#ifdef __cplusplus
}
#endif

#endif
