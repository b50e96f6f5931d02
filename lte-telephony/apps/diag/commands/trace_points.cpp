// diag's trace points: one table of id pairs, parameter types and texts,
// kept in step with the PC tool's trace database.
#include "commands.h"

#include "diag_core.h"

#include <diag/diag_al.h>

namespace {

const DiagTraceParam kS[] = {{9, 1}};
const DiagTraceParam kW[] = {{3, 1}};
const DiagTraceParam kWW[] = {{3, 1}, {3, 1}};
const DiagTraceParam kWWS[] = {{3, 1}, {3, 1}, {9, 1}};
const DiagTraceParam kWWLLL[] = {{3, 1}, {3, 1}, {6, 1}, {6, 1}, {6, 1}};
const DiagTraceParam kLS[] = {{6, 1}, {9, 1}};
const DiagTraceParam kLL[] = {{6, 1}, {6, 1}};

constexpr DiagTracePoint none(uint16_t f, uint16_t s, const char *text) {
    return {f, s, DIAG_TRACE_TEXT, text, {f, s, 0, nullptr}};
}
constexpr DiagTracePoint bin(uint16_t f, uint16_t s, const char *what) {
    return {f, s, DIAG_TRACE_BINARY, what, {f, s, 0, nullptr}};
}
template <size_t N>
constexpr DiagTracePoint with(uint16_t f, uint16_t s, const DiagTraceParam (&p)[N], const char *text) {
    return {f, s, DIAG_TRACE_TEXT, text, {f, s, static_cast<uint16_t>(N), p}};
}

const DiagTracePoint kPoints[] = {
    // Module 2: diag core and interfaces.
    with(2, 1, kS, "%s"),
    with(2, 3, kW, "DIAG - command received with ID out of range: %d"),
    none(2, 4, "a descriptor parameter type above 18"),
    none(2, 5, "a descriptor with count 253 to 255"),
    with(2, 6, kW, "DIAG - msg received with wrong RX service ID, the serviceID is %d"),
    none(2, 7, "OK"),
    none(2, 8, "Error  -> Already Running!"),
    none(2, 9, "Received AT Command but interface not started"),
    none(2, 10, "Received AT Command but interface not started"),
    with(2, 11, kS, "%s"),
    none(2, 13, "Interface was not started yet"),
    with(2, 14, kS, "Received command: %s"),
    with(2, 15, kS, "%s"),
    with(2, 16, kS, "%s"),
    with(2, 17, kS, "%s"),
    with(2, 18, kS, "%s"),
    with(2, 19, kS, "%s"),
    with(2, 20, kS, "%s"),
    // Module 5: audio.
    with(5, 12, kWWS, "PHY_SetPathVolume  success: %d, digital Gain 0x%x, path_direction %s"),
    bin(5, 21, "GetSWPathStatus reply"),
    bin(5, 22, "type-150 reply"),
    with(5, 23, kS, "AE_ReloadCalibrationData %s!"),
    bin(5, 24, "Audio_AE_Command request echo"),
    bin(5, 38, "echo-canceller report of type 1"),
    bin(5, 39, "echo-canceller report of type 2"),
    bin(5, 55, "PHY_GetCurrentConfigure reply"),
    bin(5, 56, "type-1 reply"),
    none(5, 61, "PHY_ReloadCalibrationData success!"),
    bin(5, 64, "type-4 reply"),
    bin(5, 65, "type-3 reply"),
    bin(5, 67, "other echo-canceller report"),
    with(5, 70, kWWS, "PHY_EnablePath success: %d, digital gain 0x%x, path_direction %s"),
    with(5, 71, kW, "PHY_DisablePath success: %d"),
    with(5, 72, kW, "PHY_MutePath success: %d"),
    with(5, 73, kWWS, "PHY_SwitchPath success: %d, digital_gain 0x%x, path_direction %s"),
    bin(5, 74, "ReloadSWCalibrationData result word"),
    bin(5, 75, "SetSWVolume result word"),
    bin(5, 76, "SetSWPathMute result word"),
    bin(5, 77, "GetSWGainConfigure reply"),
    bin(5, 78, "audio-engine reply block"),
    none(5, 79, "Audio_AE_Command:failed"),
    bin(5, 80, "device status"),
    none(5, 81, "Audio_AE_DeviceStatus: socket is closed! Get failed!"),
    none(5, 82, "Audio_AE_DeviceStatus: get device failed!"),
    bin(5, 83, "current profile"),
    bin(5, 84, "current profile, read failed"),
    bin(5, 85, "current profile, socket failed"),
    with(5, 86, kS, "Audio_AE_ReloadVFI: Reload %s "),
    // Module 6: interfaces, GPS, SD and CP filters.
    with(6, 25, kWW, "PrintGpsToDiag: Failed to receive bytes from server, errno:%d,bytes:%d"),
    none(6, 26, "StopGpsToDiag: force to stop, OK!"),
    with(6, 27, kS, "%s"),
    none(6, 28, "StartGpsToDiag: Error --> Already Running!"),
    none(6, 29, "StartGpsToDiag: Open connection failed!"),
    none(6, 30, "StartGpsToDiag: Invalid parameter, data length should be 1 DWORD!"),
    none(6, 31, "StartGpsToDiag: OK!"),
    none(6, 32, "StartGpsToDiag: start command sent failed! Please try again."),
    none(6, 33, "StopGpsToDiag: Error --> Already Stop!"),
    none(6, 34, "StopGpsToDiag: OK!"),
    none(6, 35, "StopGpsToDiag: stop command sent failed! Please try again."),
    with(6, 36, kS, "%s"),
    with(6, 37, kS, "%s"),
    with(6, 40, kS, "Error,%s"),
    none(6, 41, "CPFilterAdd OK"),
    with(6, 42, kS, "OK, %s"),
    with(6, 43, kS, "ERROR: %s"),
    bin(6, 44, "filter record"),
    with(6, 45, kS, "ERROR: %s"),
    bin(6, 46, "filter list"),
    with(6, 47, kS, "%s"),
    none(6, 48, "Failed to connect to tcmd server"),
    none(6, 49, "Error  -> Already Running!"),
    none(6, 50, "Interface was not started"),
    with(6, 51, kS, "%s"),
    none(6, 52, "SD log started"),
    none(6, 53, "SD log stopped"),
    with(6, 54, kS, "%s"),
    with(6, 57, kS, "%s"),
    with(6, 58, kS, "%s"),
    with(6, 59, kS, "%s"),
    with(6, 60, kS, "%s"),
    with(6, 62, kS, "%s"),
    with(6, 63, kS, "%s"),
    with(6, 66, kS, "%s"),
    with(6, 68, kS, "%s"),
    with(6, 69, kS, "%s"),
    none(6, 87, "TCMD interface not started"),
    // Module 7: register access.
    with(7, 88, kWWS, "Error: Could not open file `/dev/i2c-%d' or `/dev/i2c/%d': %s"),
    with(7, 89, kS, "Error: Could not open file `/dev/socdebugger' or `/dev/socdebugger': %s"),
    with(7, 90, kS, "Error: Could not get the adapter functionality matrix: %s"),
    with(7, 91, kLS, "Error: Could not set address to 0x%lx: %s"),
    with(7, 92, kWWLLL, "opcode:0x%x, length:0x%x, bus_id:0x%lx, i2c_addr:0x%lx, reg_number:0x%lx"),
    none(7, 93, "PHY_SetGetRegister Input Parameters Illegal"),
    with(7, 94, kLL, "Error: Write to addr:0x%lx with value:0x%lx failed"),
    with(7, 95, kLL, "Error: Write to addr:0x%lx with value:0x%lx failed"),
    bin(7, 96, "register reply"),
};

// diag's own reports go out from the event-loop and interface threads; the
// CP receive thread steps aside for them at its next packet boundary.
struct WantMedia {
    WantMedia() { diagMediaLockWant(1); }
    ~WantMedia() { diagMediaLockWant(-1); }
};

}  // namespace

extern "C" {

size_t diagTracePointCount(void) { return sizeof kPoints / sizeof kPoints[0]; }

const DiagTracePoint *diagTracePointAt(size_t index) {
    return index < diagTracePointCount() ? &kPoints[index] : nullptr;
}

const DiagTracePoint *diagTracePoint(uint16_t firstId, uint16_t secondId) {
    for (const DiagTracePoint &p : kPoints)
        if (p.firstId == firstId && p.secondId == secondId) return &p;
    return nullptr;
}

void diagTraceValues(uint16_t firstId, uint16_t secondId, const DiagTraceValue *values) {
    const DiagTracePoint *p = diagTracePoint(firstId, secondId);
    if (!p || p->kind != DIAG_TRACE_TEXT) return;
    WantMedia want;
    if (p->descriptor.count == 0) {
        if (diagTraceGateIds(firstId, secondId) == 1) diagPrintf_Extend(diagTraceCurrent, p->text);
        return;
    }
    if (diagTraceGate(&p->descriptor) == 1) diagPrintfValues(diagTraceCurrent, values);
}

void diagTraceBinary(uint16_t firstId, uint16_t secondId, const void *data, uint32_t length) {
    const DiagTracePoint *p = diagTracePoint(firstId, secondId);
    if (!p || p->kind != DIAG_TRACE_BINARY) return;
    WantMedia want;
    if (diagTraceGate(&p->descriptor) == 1) diagSendBinaryReport(diagTraceCurrent, data, length);
}

void diagTraceText(const char *text) {
    DiagTraceValue v[1];
    v[0].pointer = text;
    diagTraceValues(6, 37, v);
}

}  // extern "C"
