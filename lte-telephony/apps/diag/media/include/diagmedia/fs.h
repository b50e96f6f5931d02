/* The FS medium (media-table index 5): the boot log, SDL files on the data
 * partition while the SD card is not there yet. */
#ifndef DIAGMEDIA_FS_H
#define DIAGMEDIA_FS_H

#include <stdint.h>

#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FS_MACHINE_BOOT = 1, FS_MACHINE_MOUNTED = 101 };

__attribute__((visibility("default"))) void diagFsRegister(void);
__attribute__((visibility("default"))) void InitFS(void);
__attribute__((visibility("default"))) int fsSend(const void *data, uint32_t length);
__attribute__((visibility("default"))) int fsStart(void);
__attribute__((visibility("default"))) int fsStop(void);
__attribute__((visibility("default"))) int fsStatus(void);
__attribute__((visibility("default"))) utlStateMachine_T *fsMachine(void);

#ifdef __cplusplus
}
#endif

#endif
