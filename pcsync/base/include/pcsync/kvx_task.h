/* pcsyncd's main loop: one message queue consumed by the main thread,
 * the process-wide link mode, the 10 ms timer service, the signals and
 * the global lock. */
#ifndef PCSYNC_KVX_TASK_H
#define PCSYNC_KVX_TASK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_MSG_START_SERVICES 0x1001
#define KVX_MSG_TRANSPORT_EVENT 0x1002
#define KVX_MSG_OBEX_ADAPTER_EVENT 0x1004
#define KVX_MSG_SYNCML_AGENT 0x2001
#define KVX_MSG_QUIT 0x2008

/* Adapter event 10: run OBEX. Its argument, like that of the end-of-link
 * event 12, names the link in the low 8 bits and, above them, the serial
 * of the link's connection (0 when the link has none yet). */
#define KVX_OBEX_EVENT_RUN 10
enum { KVX_RUN_USB = 0, KVX_RUN_MTP = 1, KVX_RUN_WIFI = 2 };
#define KVX_LINK_ARGUMENT(link, serial) ((uint32_t)(link) | (((uint32_t)(serial) & 0xFFFFFFu) << 8))

typedef struct kvxMessage {
    uint16_t id;
    uint32_t param1;
    uint32_t param2;
} kvxMessage;

enum { KVX_LINK_IDLE = 0, KVX_LINK_USB = 1, KVX_LINK_WIFI = 2 };

void kvxMessagePost(uint16_t id, uint32_t param1, uint32_t param2);
/* Waits once; returns the head message (the caller frees it with
 * kvxMemFree) or null after a wake-up with nothing queued. */
kvxMessage *kvxMessageGet(void);
/* Messages queued and not yet taken. */
uint32_t kvxMessageQueued(void);
int kvxTaskDispatch(kvxMessage *message);
void kvxTaskMain(void);

int kvxGetLinkMode(void);
void kvxSetLinkMode(int mode);

/* The consumers of the queue's messages; a null entry ignores them. Set
 * by the layers that own them before kvxTaskMain runs. */
typedef struct kvxTaskHandlers {
    void (*start_services)(void);   /* the MTP and Wi-Fi service threads */
    void (*transport_event)(uint32_t app_type, uint32_t event);
    void (*obex_adapter_event)(uint32_t event, uint32_t argument);
    void (*syncml_agent)(uint32_t event, uint32_t argument);
    int (*wifi_accept_pending)(void); /* the Wi-Fi accept flag */
    void (*wifi_accept)(void);        /* starts wifi_kvxDataServiceConnect */
} kvxTaskHandlers;
void kvxTaskSetHandlers(const kvxTaskHandlers *handlers);
/* Replaces only the SyncML agent's entry. */
void kvxTaskSetSyncmlAgentHandler(void (*handler)(uint32_t event, uint32_t argument));

typedef struct kvxTimer kvxTimer;
typedef void (*kvxTimerCallback)(void *context, uint16_t id, kvxTimer *timer);
struct kvxTimer {
    uint16_t id;
    kvxTimerCallback callback;
    void *context;
    uint32_t reload;      /* period in 10 ms ticks */
    uint32_t remaining;
    uint8_t firing;       /* its callback is about to run or running */
    uint8_t stopped;      /* stopped while firing: freed by the tick */
};

uint16_t kvxTimerStart(uint32_t ticks, kvxTimerCallback callback, void *context);
void kvxTimerStop(uint16_t id);
/* One tick: counts down, then calls the expired timers' callbacks in list
 * order (without the lock). Returns whether timers remain. The timer
 * thread calls it every 10 ms of the platform clock. */
int kvxTimerTick(void);
/* Whether a timer thread is running; tests may turn the thread off and
 * tick by hand. */
int kvxTimerThreadRunning(void);
void kvxTimerSetThreadEnabled(int enabled);

void kvxGlobalLock(void);
void kvxGlobalUnlock(void);

/* Installs the handler for SIGABRT, SIGFPE, SIGSEGV, SIGUSR1 and SIGUSR2,
 * ignores SIGPIPE and starts the thread that does the signals' work. */
int kvxSignalInstall(void);
/* The handler: fatal signals end the process; SIGUSR1/2 are handed to
 * the signal thread. */
void kvxSignalHandler(int signo);
/* The work of SIGUSR1 and SIGUSR2, run off the handler. */
void kvxSignalProcess(int signo);

void Feature_Init(void);

#ifdef __cplusplus
}
#endif

#endif
