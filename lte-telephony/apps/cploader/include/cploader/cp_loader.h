/* The CP image loader: the load table every CP image carries, CP memory
 * through "/dev/cpmem", the CP, MSA, RF and NV images, the load info for
 * the CP memory driver, the MDB copy, the cplink control requests and the
 * dumps of the CP memory log and diagnostics ring. Process-wide state, no
 * locks: one loader operation at a time per process. */
#ifndef CPLOADER_CP_LOADER_H
#define CPLOADER_CP_LOADER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CP_LOAD_TABLE_SIZE 508
#define CP_LOAD_INFO_WORDS 23
#define CP_DIAG_RING_SLOT_SIZE 2048
#define CP_DIAG_RING_CONTROL_SIZE 2048
#define CP_SDL_HEADER_SIZE 28

#define CPMEM_IOCTL_LOAD_INFO 0x40045A01u
#define CPLINK_IOCTL_CP_UP 0xD002u
#define CPLINK_IOCTL_CP_DOWN 0xD003u
#define CPLINK_IOCTL_CP_RESET 0xD006u
#define CPLINK_IOCTL_DUAL_SIM_MODE 0x4004D009u

/* Byte offsets of the load-table words read here. */
enum {
    CP_LT_MSA_BEGIN = 112,
    CP_LT_MSA_END = 116,
    CP_LT_REGION1_BEGIN = 120,
    CP_LT_REGION2_BEGIN = 128,
    CP_LT_REGION3_BEGIN = 136,
    CP_LT_REGION4_BEGIN = 144,
    CP_LT_RING_BEGIN = 152,
    CP_LT_RING_END = 156,
    CP_LT_REGION5_BEGIN = 160,
    CP_LT_WORD168 = 168,
    CP_LT_WORD172 = 172,
    CP_LT_RING_CONTROL = 176,
    CP_LT_MEMLOG_BEGIN = 180,
    CP_LT_MEMLOG_END = 184,
    CP_LT_CP_TYPE = 188,
    CP_LT_RF_BEGIN = 192,
    CP_LT_RF_END = 196,
    CP_LT_LTE_MODE = 200,
    CP_LT_NV_BEGIN = 204,
    CP_LT_NV_END = 208,
    CP_LT_CODE_SIGN = 440,
    CP_LT_IMAGE_BEGIN = 444,
    CP_LT_IMAGE_END = 448,
    CP_LT_SIGNATURE = 452,
    CP_LT_REGION6_BEGIN = 488,
};

/* The word at byte offset of a load table (little-endian). */
uint32_t cp_load_table_word(const uint8_t *table, unsigned offset);

void *cp_mmap(uint32_t physical, uint32_t size);
void cp_munmap(void *address, uint32_t size);
/* 0 when size bytes were read or the file ended first, -1 on error. */
int read_file(const char *path, void *buffer, off_t offset, size_t size);

/* Partition type 1 or 2; 0 or -1 when no CP can be loaded. Uses the
 * values remembered by the last cp_load_table_init. */
int cp_get_cp_partition(void);
int cp_set_image_table(int type);
int cp_get_load_table_header(uint8_t *table);
/* -1 for either argument reads its property. The table is malloc'ed;
 * the caller frees it. */
uint8_t *cp_load_table_init(int current_cp, int exist_cp);

int cp_load_cp_image(const uint8_t *table, int keep_flag);
int cp_load_msa_image(const uint8_t *table);
int cp_load_rf_image(const uint8_t *table);
int cp_load_rfs_data(const uint8_t *table, int use_backup);
int cp_set_baseband_props(const uint8_t *table);
/* The 23 words handed to the CP memory driver. */
void cp_fill_load_info(const uint8_t *table, uint32_t flag, uint32_t uid_high, uint32_t uid_low,
                       uint32_t info[CP_LOAD_INFO_WORDS]);
int cp_send_load_info(const uint8_t *table, uint32_t flag);

int cplink_control(unsigned long request, unsigned long argument);
int cplink_notify_cp_down(void);
int cplink_notify_cp_up(void);
int cplink_notify_cp_reset(void);
int cplink_set_dual_sim_mode(void);

/* Four characters, most significant byte first, NUL-terminated. */
void cp_image_id_to_str(uint32_t image_id, char text[5]);
int cp_get_image_size(uint32_t image_id);
/* Bytes copied, 0 when this MDB was already copied, or -1. */
ssize_t cp_load_mdb_image(const char *destination);

/* Dumps. */
ssize_t MemLogBegin(const char *path);
int cp_dump_diag_ring(const char *path);
int diag2sdl(const uint8_t *control, const uint8_t *slots, uint32_t slots_size, uint32_t slot_size,
             const char *path);

#ifdef __cplusplus
}
#endif

#endif
