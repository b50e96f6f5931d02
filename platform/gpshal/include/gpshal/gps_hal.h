/* GPS HAL library (stand-in): configuration database, datagram sockets by
 * name, tasks, semaphores, mutexes, memory and logging. Paths go through
 * the sandbox. The chip type is the property "test.gps.chip_type" (3 when
 * unset). */
#ifndef GPSHAL_GPS_HAL_H
#define GPSHAL_GPS_HAL_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPS_CFG_NAME_MAX 128

int gpsCfgGetChipType(void);
/* The socket directory override, or null; the caller frees it with gpsFree. */
char *gpsCfgGetUnixPath(void);
int gpsCfgCreateDatabase(void);
/* Each writes a NUL-terminated name into a buffer of GPS_CFG_NAME_MAX bytes. */
void gpsCfgGetLpmServerName(char *name);
void gpsCfgGetLpmClientSensorName(char *name);
void gpsCfgGetLpmClientGnssName(char *name);
void gpsCfgGetImagePath(char *path, int size);

/* A datagram socket bound at name (a stale file is replaced); -1 on error. */
int gpsSocketDevOpenUnixSocket(int reserved, const char *name);
/* One datagram of up to size bytes (longer ones are cut); the sender's
 * credentials into cred when not null (the socket passes them), else a
 * uid of -1. Returns the bytes read or -1. */
int gpsSocketUnixDevRecv(int fd, void *buffer, int size, struct ucred *cred);
/* One datagram to the socket named name; bytes sent or -1. */
int gpsSocketUnixDevSendDrec(int fd, const void *data, int size, const char *name);
#define gpsSocketUnixSendDrec gpsSocketUnixDevSendDrec

typedef sem_t GpsSem;
typedef pthread_mutex_t GpsMutex;
int gpsSemInit(GpsSem *sem, unsigned value);
int gpsSemPost(GpsSem *sem);
int gpsSemWait(GpsSem *sem);
/* 0 when a count was taken within seconds + milliseconds, negative on
 * time-out. */
int gpsSemTimedWait(GpsSem *sem, int seconds, int milliseconds);
/* 0 when a count was taken at once. */
int gpsSemTryWait(GpsSem *sem);
int gpsMutexInit(GpsMutex *mutex);
/* timeout_ms -1: no limit. */
int gpsMutexLock(GpsMutex *mutex, int timeout_ms);
int gpsMutexUnlock(GpsMutex *mutex);

typedef void (*GpsTaskEntry)(void);
/* A detached thread running entry; 0 or -1. */
int gpsPeSysSpawnTask(GpsTaskEntry entry, int a, int b, int c);
void gpsPeSysSleep(int milliseconds);

void *gpsMalloc(size_t size);
void gpsFree(void *p);

enum { GPS_LOG_TRACE = 2, GPS_LOG_ERROR = 5 };
void gpsPeSysPrintf(int module, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void gpsOalLog(int module, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
