/* Image validation library (host stand-in).
 *
 * A handle sizes images by ID and validates a loaded image. The stand-in
 * answers sizes from the property "test.qove.size.<ID>" (the ID's four
 * bytes in memory order, e.g. "2BDM"; a number, or "missing" for
 * QOVE_STATUS_NOT_EXIST). Unset, a load handle answers its region size and
 * an MDB ID the MODEM partition's bytes after that MDB's offset. Loads are
 * accepted unless "test.qove.refuse" is set. */
#ifndef CPVENDOR_QOVE_H
#define CPVENDOR_QOVE_H

#include <stdint.h>

#ifdef __ANDROID__
#error "the validation stand-in accepts any image that fits: never build it for a device"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QOVE_STATUS_OK 0u
#define QOVE_STATUS_OK_UNSIGNED 2u
#define QOVE_STATUS_VALIDATED 1u
#define QOVE_STATUS_NOT_EXIST 0xFFFF0007u
#define QOVE_STATUS_INVALID 0xFFFF0001u
#define QOVE_STATUS_BAD_HANDLE 0xFFFF0002u

typedef struct QoveHandle *QOVEHandle;

/* arg: the mapped load region (region_size its bytes), or an image ID for
 * a size query (region_size 0). Null on failure. */
QOVEHandle QOVECreateHandle(uintptr_t arg, uint32_t region_size);
uint32_t QOVEGetImageSize(QOVEHandle handle, uint32_t image_id, uint32_t *size);
uint32_t QOVELoadAndValidateImage(QOVEHandle handle, void *image, uint32_t flags);
void QOVEDestroyHandle(QOVEHandle handle);

#ifdef __cplusplus
}
#endif

#endif
