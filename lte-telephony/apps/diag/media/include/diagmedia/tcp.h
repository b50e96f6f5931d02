/* The TCP medium (media-table index 3): the PC tool over the USB network
 * interface, one connection at a time. */
#ifndef DIAGMEDIA_TCP_H
#define DIAGMEDIA_TCP_H

#include <stdint.h>

#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TCP_MACHINE_BOOT = 1,
    TCP_MACHINE_START = 101,
    TCP_MACHINE_PREPARING = 102,
    TCP_MACHINE_ACCEPTING = 103,
    TCP_MACHINE_ACCEPTED = 104,
    TCP_EVENT_PREPARED = 101,
    TCP_EVENT_ACCEPTED = 102,
    TCP_EVENT_DISCONNECTED = 103,
};

__attribute__((visibility("default"))) void diagTcpRegister(void);
__attribute__((visibility("default"))) void InitTCP(void);
__attribute__((visibility("default"))) int tcpSend(const void *data, uint32_t length);
__attribute__((visibility("default"))) int tcpStart(void);
__attribute__((visibility("default"))) int tcpStop(void);
__attribute__((visibility("default"))) int tcpStatus(void);
__attribute__((visibility("default"))) void tcpRaiseAccepted(void);
__attribute__((visibility("default"))) void tcpRaiseDisconnected(void);
/* The USB cable's state from the uevent handler. */
__attribute__((visibility("default"))) void tcpOnCableChange(int plugged);
/* 1 up, 0 down, -1 on error. */
__attribute__((visibility("default"))) int IsNetIfUp(void);
__attribute__((visibility("default"))) utlStateMachine_T *tcpMachine(void);

#ifdef __cplusplus
}
#endif

#endif
