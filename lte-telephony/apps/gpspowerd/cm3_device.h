// The CM3 resource-manager devices: power, memory map, release, PM2 query,
// DDR constraint, the firmware window and the reset dump.
#ifndef GPSPOWERD_CM3_DEVICE_H
#define GPSPOWERD_CM3_DEVICE_H

#include <stdint.h>

#define RM_IOC_M3_SET_MEMMAP 0x403C4D01u
#define RM_IOC_M3_PWR_ON 0x80044D02u
#define RM_IOC_M3_PWR_OFF 0x4D03u
#define RM_IOC_M3_RELEASE 0x4D04u
#define RM_IOC_M3_QUERY_PM2 0x80044D05u
#define RM_IOC_M3_SET_ACQ_CONS 0x40044D06u

#define CM3_FIRMWARE_ADDRESS 0xC8000000u
#define CM3_FIRMWARE_SIZE 0x40000u
#define CM3_MEMMAP_WORDS 15

int gpsDrvChipOpen(int device);
int gpsDrvChipClose(int device);
int gpsDrvChipPowerOn(int device);
int gpsDrvChipPowerOff(int device);
int gpsDrvChipRelease(int device);
int gpsDrvQueryPm2(int device, uint32_t *flag);
int gpsDrvSetAcqCons(int device, uint32_t value);
// 1 when the core was initialised before, the power-on result after a
// firmware copy, -1 when the copy failed (the core must not be released).
int gpsDrvImageInit(int device);
// The firmware copy's result: 0, or -1.
int gpsDrvImageReset(int device);

void gpsDrvSetMemoryLayout(void);
void gpsDrvFillMemoryMap(uint32_t map[CM3_MEMMAP_WORDS]);

#endif
