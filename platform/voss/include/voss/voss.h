/* libvoss: the telephony utility library of the CP daemons. Logging,
 * one event loop per process (descriptors, timers, signals), table-driven
 * state machines, INI configuration files and the phone-mode queries. */
#ifndef VOSS_VOSS_H
#define VOSS_VOSS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define VOSS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Logging ---------------------------------------------------------- */

enum {
    VOSS_LOG_ERROR = 3,
    VOSS_LOG_WARNING = 4,
    VOSS_LOG_NOTICE = 5,
    VOSS_LOG_INFO = 6,
    VOSS_LOG_DEBUG = 7,
    VOSS_LOG_TRACE = 8, /* "Enter %s\n" / "Leave %s\n" */
};

/* A line at level 3..8; lines above the set level (default 5) are dropped.
 * Lines go to the platform log under the log tag, or to the file handed to
 * set_log_file once there is one. */
VOSS_API void kavren_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
VOSS_API void set_log_level(int level);
VOSS_API int get_log_level(void);
/* Later lines go to file (already open; the library does not close it).
 * Null goes back to the platform log. */
VOSS_API void set_log_file(FILE *file);
VOSS_API void set_log_tag(const char *tag);
/* The process tag: the program's short name, reduced to [A-Za-z0-9._-]
 * and to 63 bytes. It names per-process files such as "/tmp/client_<tag>".
 * The pointer stays valid for the life of the process. */
VOSS_API void set_process_tag(void);
VOSS_API const char *get_process_tag(void);

enum {
    VOSS_PANIC_FATAL_CHECK = 0,
    VOSS_PANIC_CP_ASSERT = 1,
    VOSS_PANIC_PROCESS_CRASH = 2,
};
/* Appends "KIND TEXT\n" (at most length bytes of text) to "/panic.log"
 * through the sandbox; kind 0 then ends the process (abort). */
VOSS_API void kavren_draw_panic_text(const char *text, int length, int kind);

/* ---- Event loop ------------------------------------------------------- */

#define UTL_EVENT_TYPE_FD 258

typedef int (*utlFdEventHandler_P)(int fd, void *arg);
typedef int (*utlSignalEventHandler_P)(int signo, void *arg);
typedef int (*utlTimerCallback_P)(int timer, void *arg);

typedef struct utlRelativeTime_S {
    uint32_t seconds;
    uint32_t nanoseconds;
} utlRelativeTime_T;

/* Runs the handlers on the calling thread. forever nonzero: until nothing
 * is registered any more (returns 0); 0: one pass over what is ready now.
 * -1 when another thread already runs the loop. */
VOSS_API int utlEventLoop(int forever);
/* type 258; class 1 (first) to 3 (last) orders handlers that are ready at
 * the same time. The handler gets the descriptor whenever it is readable.
 * Returns an id (> 0) for utlDeleteEventHandler, or -1. */
VOSS_API int utlSetFdEventHandler(int type, int cls, int fd, utlFdEventHandler_P handler, void *arg);
/* Signal signo (blocked on the calling thread and read through a signalfd;
 * register before starting threads so that none of them takes it). */
VOSS_API int utlSetSignalEventHandler(int signo, int cls, utlSignalEventHandler_P handler, void *arg);
/* Any id of the three kinds; a handler may delete itself. 0 or -1. */
VOSS_API int utlDeleteEventHandler(int id);
/* First call after period, then every period; count -1 forever, n > 0 that
 * many times. Returns a handle (> 0) or -1. */
VOSS_API int utlStartTimer(const utlRelativeTime_T *period, int count, utlTimerCallback_P callback, void *arg);
VOSS_API int utlStopTimer(int timer);

/* ---- State machines --------------------------------------------------- */

enum {
    UTL_EVENT_NULL = 0,
    UTL_EVENT_START = 1,
    UTL_EVENT_RESET = 3,
    UTL_EVENT_RETRY = 12,
    UTL_EVENT_GIVE_UP = 13,
    UTL_EVENT_DEFAULT = 18,
    UTL_EVENT_USER = 101,
};
#define UTL_STATE_NULL 0u
#define UTL_STATE_BOOT 1u

typedef struct utlStateMachine_S utlStateMachine_T;

/* value: the pointer handed to utlStateMachineEvent (none for Retry and
 * Give-up). */
typedef int (*utlStateMachineEventHandler_P)(utlStateMachine_T *machine, uint32_t event, void *value);
typedef int (*utlStateMachineStateHandler_P)(utlStateMachine_T *machine, uint32_t state);

typedef struct utlStateMachineEvent_S {
    uint32_t id; /* 0 ends the table */
    const char *name;
    utlStateMachineEventHandler_P handler;
    void *reserved;
} utlStateMachineEvent_T;

typedef struct utlStateMachineState_S {
    uint32_t id; /* 0 ends the table; the first entry is "Boot" */
    const char *name;
    const utlStateMachineEvent_T *events;
    const utlRelativeTime_T *timeout; /* or none */
    const uint32_t *retry_limit;      /* or none: no limit */
    utlStateMachineStateHandler_P entry;
    utlStateMachineStateHandler_P exit;
    uint32_t reserved[4];
} utlStateMachineState_T;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
#ifdef __cplusplus
static_assert(sizeof(utlStateMachineEvent_T) == 16, "event entry is 16 bytes");
static_assert(sizeof(utlStateMachineState_T) == 44, "state entry is 44 bytes");
#else
_Static_assert(sizeof(utlStateMachineEvent_T) == 16, "event entry is 16 bytes");
_Static_assert(sizeof(utlStateMachineState_T) == 44, "state entry is 44 bytes");
#endif
#endif

/* A machine in the table's first state (its entry handler is not run, its
 * time-out is armed), or null for a null or empty table. The table must
 * outlive the machine. */
VOSS_API utlStateMachine_T *utlOpenStateMachine(const char *name, int reserved,
                                                const utlStateMachineState_T *table, void *reserved2);
VOSS_API void utlCloseStateMachine(utlStateMachine_T *machine);
/* The current state's handler for event, else its "Default" one, run on the
 * calling thread under the machine's recursive lock. Returns the handler's
 * result, 0 when the state lists neither, -1 for no machine. */
VOSS_API int utlStateMachineEvent(utlStateMachine_T *machine, uint32_t event, int reserved, void *value);
/* Runs the old state's exit and the new state's entry handler (also when
 * they are the same) and arms the new state's time-out on the event loop:
 * each expiry raises "Retry" until the limit, the next one "Give-up".
 * Re-entering the state from its own "Retry" handler keeps the count.
 * 0, or -1 for no machine or an unknown state. */
VOSS_API int utlSetStateMachineState(utlStateMachine_T *machine, uint32_t state);
VOSS_API uint32_t utlGetStateMachineState(utlStateMachine_T *machine);
VOSS_API const char *utlGetStateMachineName(utlStateMachine_T *machine);

/* ---- Configuration files ---------------------------------------------- */

/* An INI form: "[section]" lines, "key = value" lines, and comment lines
 * starting with '#' or ';', which are kept where they stand. Keys are
 * addressed as "section/key". Paths go through the sandbox. */
typedef struct tlqnTelCfg_S tlqnTelCfg_T;

VOSS_API tlqnTelCfg_T *tlqn_open_tel_cfg(const char *path, int flags);
VOSS_API tlqnTelCfg_T *tlqn_create_tel_cfg(const char *name, int flags);
/* 0 or more when found (the int's text length, or the copied length); -1
 * missing or unparsable, -2 a bad argument or a value that does not fit. */
VOSS_API int tlqn_get_int_value(tlqnTelCfg_T *cfg, const char *key, int *value);
VOSS_API int tlqn_get_char_array(tlqnTelCfg_T *cfg, const char *key, char *buffer, int size);
/* 0, or negative on failure (bad key, or a value holding a line break). */
VOSS_API int tlqn_set_int_value(tlqnTelCfg_T *cfg, const char *key, int value);
VOSS_API int tlqn_set_char_array(tlqnTelCfg_T *cfg, const char *key, const char *value);
/* Puts "# comment (default: value)" above the key's line. */
VOSS_API int tlqn_add_comment(tlqnTelCfg_T *cfg, const char *key, const char *comment, const char *default_value);
/* Writes (through a temporary file and a rename, mode 0660 whatever the
 * umask) and releases *cfg; 0 or negative. The handle is released either
 * way. */
VOSS_API int tlqn_save_tel_cfg(const char *path, tlqnTelCfg_T **cfg);
VOSS_API void tlqn_close_tel_cfg(tlqnTelCfg_T **cfg);
/* Parses text of the file form into a new handle (what open does after
 * reading the file); null for text that is not of the form. */
VOSS_API tlqnTelCfg_T *tlqn_parse_tel_cfg(const char *text, size_t length);
/* The file form of cfg, malloc'ed; the caller frees it. */
VOSS_API char *tlqn_format_tel_cfg(const tlqnTelCfg_T *cfg, size_t *length);

/* ---- Queries and helpers ---------------------------------------------- */

/* The properties test.voss.production_mode, .uart_production, .bspflag,
 * .dual_sim and .sim2_master as numbers, 0 when unset. */
VOSS_API int InProduction_Mode(void);
VOSS_API int InUARTProduction_Mode(void);
VOSS_API int get_bspflag_from_kernel_cmdline(void);
VOSS_API int isDualSimSolution(void);
VOSS_API int isSim2Master(void);

/* A datagram socket that receives the kernel's uevents: an AF_UNIX
 * datagram socket bound in "/uevent/" (through the sandbox). -1 on failure. */
VOSS_API int open_uevent_socket(void);
/* The value of "KEY=value" among the NUL-separated fields of a uevent of
 * length bytes, or null. The value ends at a NUL or at the end of the
 * message, so copy it with the returned length in *value_length. */
VOSS_API const char *search_key(const char *key, const char *message, int length, int *value_length);
/* Writes header then data to path (sandboxed) through a temporary file
 * and a rename; 0 or -1. */
VOSS_API int nvm_data_copy(const char *path, const void *header, size_t header_size, const void *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
