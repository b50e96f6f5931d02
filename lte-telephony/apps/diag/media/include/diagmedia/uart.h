/* The UART medium (media-table index 4): the PC tool on the serial port
 * "/dev/ttyS1", which the factory AT daemon hands over. */
#ifndef DIAGMEDIA_UART_H
#define DIAGMEDIA_UART_H

#include <stdint.h>

#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { UART_MACHINE_BOOT = 1, UART_MACHINE_CONNECTED = 101 };

__attribute__((visibility("default"))) void diagUartRegister(void);
__attribute__((visibility("default"))) void InitUART(void);
__attribute__((visibility("default"))) int uartSend(const void *data, uint32_t length);
__attribute__((visibility("default"))) int uartStart(void);
__attribute__((visibility("default"))) int uartStop(void);
__attribute__((visibility("default"))) int uartStatus(void);
__attribute__((visibility("default"))) int uartPortFd(void);
__attribute__((visibility("default"))) utlStateMachine_T *uartMachine(void);

#ifdef __cplusplus
}
#endif

#endif
