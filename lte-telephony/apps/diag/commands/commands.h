/* diag's own commands (ids 0 to 40) and its trace points. */
#ifndef DIAG_COMMANDS_COMMANDS_H
#define DIAG_COMMANDS_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

#include <diag/diag_al.h>
#include <diag/diag_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Trace points --------------------------------------------------- */
enum { DIAG_TRACE_TEXT = 0, DIAG_TRACE_BINARY = 1 };
typedef struct {
    uint16_t firstId;
    uint16_t secondId;
    uint8_t kind;        /* DIAG_TRACE_TEXT or DIAG_TRACE_BINARY */
    const char *text;    /* the format text the PC tool holds, or what a binary entry carries */
    DiagTraceDescriptor descriptor;
} DiagTracePoint;

size_t diagTracePointCount(void);
const DiagTracePoint *diagTracePointAt(size_t index);
/* Null for a pair that is not one of diag's trace points. */
const DiagTracePoint *diagTracePoint(uint16_t firstId, uint16_t secondId);
/* Gate and send: values as the descriptor lists them (16-bit and 32-bit
 * values in value, strings in pointer). */
void diagTraceValues(uint16_t firstId, uint16_t secondId, const DiagTraceValue *values);
void diagTraceBinary(uint16_t firstId, uint16_t secondId, const void *data, uint32_t length);
/* A text of the logcat forwarder's control (trace 6/37). */
void diagTraceText(const char *text);

/* ---- The command table ------------------------------------------------ */
enum { DIAG_COMMAND_COUNT = 41 };
const DiagCommandHandler *diagCommandTable(void);
const char *diagCommandName(uint32_t id);

/* Interface commands */
void diagBackToATcmdServer(const uint8_t *payload, uint32_t length);
void atIfSendCommand(const uint8_t *payload, uint32_t length);
void atIfSendRaw(const uint8_t *payload, uint32_t length);
void atIfStart(const uint8_t *payload, uint32_t length);
void atIfStop(const uint8_t *payload, uint32_t length);
void diagRunSystemCommand(const uint8_t *payload, uint32_t length);
void logcatStart(const uint8_t *payload, uint32_t length);
void logcatStop(const uint8_t *payload, uint32_t length);
void StartGpsToDiag(const uint8_t *payload, uint32_t length);
void StopGpsToDiag(const uint8_t *payload, uint32_t length);
void sdLogStart(const uint8_t *payload, uint32_t length);
void sdLogStop(const uint8_t *payload, uint32_t length);
void tcmdIfStart(const uint8_t *payload, uint32_t length);
void tcmdIfStop(const uint8_t *payload, uint32_t length);
void tcmdIfSend(const uint8_t *payload, uint32_t length);

/* CP trace filters */
void CPFilterAdd(const uint8_t *payload, uint32_t length);
void CPFilterDelete(const uint8_t *payload, uint32_t length);
void CPFilterRead(const uint8_t *payload, uint32_t length);
void CPFilterList(const uint8_t *payload, uint32_t length);

/* Audio */
void audioAcmQuery1(const uint8_t *payload, uint32_t length);
void audioAcmQuery3(const uint8_t *payload, uint32_t length);
void audioAcmQuery4(const uint8_t *payload, uint32_t length);
void audioSwQuery150(const uint8_t *payload, uint32_t length);
void PHY_SwitchPath(const uint8_t *payload, uint32_t length);
void SetSWPathMute(const uint8_t *payload, uint32_t length);
void GetSWGainConfigure(const uint8_t *payload, uint32_t length);
void GetSWPathStatus(const uint8_t *payload, uint32_t length);
void Audio_AE_DeviceStatus(const uint8_t *payload, uint32_t length);
void AE_GetCurrentProfile(const uint8_t *payload, uint32_t length);
void Audio_AE_ReloadVFI(const uint8_t *payload, uint32_t length);
void PHY_ReloadCalibrationData(const uint8_t *payload, uint32_t length);
void PHY_SetPathVolume(const uint8_t *payload, uint32_t length);
void PHY_GetCurrentConfigure(const uint8_t *payload, uint32_t length);
void AE_ReloadCalibrationData(const uint8_t *payload, uint32_t length);
void Audio_AE_Command(const uint8_t *payload, uint32_t length);
void PHY_EnablePath(const uint8_t *payload, uint32_t length);
void PHY_DisablePath(const uint8_t *payload, uint32_t length);
void PHY_MutePath(const uint8_t *payload, uint32_t length);
void ReloadSWCalibrationData(const uint8_t *payload, uint32_t length);
void SetSWVolume(const uint8_t *payload, uint32_t length);
/* The echo-canceller listener runs (1) or not (0). */
int diagAecListenerRunning(void);

/* One entry read from log device 0 (main) or 1 (radio): traced, or skipped. */
void diagLogcatForward(int device, const uint8_t *entry, size_t n);

/* Registers */
void PHY_SetGetRegister(const uint8_t *payload, uint32_t length);

/* Waits the commands make (the back-switch's 1 s) are skipped when set:
 * for the fuzz target. */
void diagCommandsSetQuick(int quick);
/* The test-command server's port (54321): the fuzz target keeps off it. */
void diagCommandsSetTcmdPort(uint16_t port);
int diagCommandsQuick(void);

/* Interface state, for tests and the fuzz target. */
int diagAtIfRunning(void);
int diagTcmdIfRunning(void);
int diagLogcatRunning(void);
int diagGpsRunning(void);

#ifdef __cplusplus
}

#include <initializer_list>

/* Trace with the values in order: integers for value parameters, texts for
 * string parameters. */
struct DiagTraceArg {
    DiagTraceValue value;
    DiagTraceArg(int v) { value.value = static_cast<uint32_t>(v); }
    DiagTraceArg(unsigned v) { value.value = v; }
    DiagTraceArg(long v) { value.value = static_cast<uint32_t>(v); }
    DiagTraceArg(unsigned long v) { value.value = static_cast<uint32_t>(v); }
    DiagTraceArg(const char *s) { value.pointer = s; }
};
inline void diagTrace(uint16_t firstId, uint16_t secondId, std::initializer_list<DiagTraceArg> args = {}) {
    DiagTraceValue values[8] = {};
    size_t i = 0;
    for (const DiagTraceArg &a : args)
        if (i < 8) values[i++] = a.value;
    diagTraceValues(firstId, secondId, values);
}
#endif

#endif
