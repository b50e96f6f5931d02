// diag's command table, ids 0 to 40, and the SD log switch.
#include "commands.h"

#include <diagmedia/media.h>

#include <atomic>

namespace {

struct Entry {
    const char *name;
    DiagCommandHandler handler;
};

const Entry kTable[DIAG_COMMAND_COUNT] = {
    {"audioAcmQuery1", audioAcmQuery1},
    {"diagBackToATcmdServer", diagBackToATcmdServer},
    {"atIfSendCommand", atIfSendCommand},
    {"atIfSendRaw", atIfSendRaw},
    {"atIfStart", atIfStart},
    {"atIfStop", atIfStop},
    {"diagRunSystemCommand", diagRunSystemCommand},
    {"logcatStart", logcatStart},
    {"logcatStop", logcatStop},
    {"PHY_SwitchPath", PHY_SwitchPath},
    {"StartGpsToDiag", StartGpsToDiag},
    {"StopGpsToDiag", StopGpsToDiag},
    {"SetSWPathMute", SetSWPathMute},
    {"GetSWGainConfigure", GetSWGainConfigure},
    {"GetSWPathStatus", GetSWPathStatus},
    {"CPFilterAdd", CPFilterAdd},
    {"CPFilterDelete", CPFilterDelete},
    {"CPFilterRead", CPFilterRead},
    {"CPFilterList", CPFilterList},
    {"sdLogStart", sdLogStart},
    {"sdLogStop", sdLogStop},
    {"tcmdIfStart", tcmdIfStart},
    {"tcmdIfStop", tcmdIfStop},
    {"tcmdIfSend", tcmdIfSend},
    {"audioAcmQuery3", audioAcmQuery3},
    {"audioAcmQuery4", audioAcmQuery4},
    {"Audio_AE_DeviceStatus", Audio_AE_DeviceStatus},
    {"AE_GetCurrentProfile", AE_GetCurrentProfile},
    {"Audio_AE_ReloadVFI", Audio_AE_ReloadVFI},
    {"PHY_ReloadCalibrationData", PHY_ReloadCalibrationData},
    {"PHY_SetPathVolume", PHY_SetPathVolume},
    {"PHY_GetCurrentConfigure", PHY_GetCurrentConfigure},
    {"AE_ReloadCalibrationData", AE_ReloadCalibrationData},
    {"Audio_AE_Command", Audio_AE_Command},
    {"PHY_EnablePath", PHY_EnablePath},
    {"PHY_DisablePath", PHY_DisablePath},
    {"PHY_MutePath", PHY_MutePath},
    {"ReloadSWCalibrationData", ReloadSWCalibrationData},
    {"SetSWVolume", SetSWVolume},
    {"audioSwQuery150", audioSwQuery150},
    {"PHY_SetGetRegister", PHY_SetGetRegister},
};

DiagCommandHandler g_handlers[DIAG_COMMAND_COUNT];
std::atomic<int> g_quick{0};

}  // namespace

extern "C" {

const DiagCommandHandler *diagCommandTable(void) {
    for (int i = 0; i < DIAG_COMMAND_COUNT; ++i) g_handlers[i] = kTable[i].handler;
    return g_handlers;
}

const char *diagCommandName(uint32_t id) { return id < DIAG_COMMAND_COUNT ? kTable[id].name : nullptr; }

void diagCommandsSetQuick(int quick) { g_quick = quick; }
int diagCommandsQuick(void) { return g_quick.load(); }

void sdLogStart(const uint8_t *, uint32_t) {
    diagStartMedium(2);
    diagTrace(6, 52);
}

void sdLogStop(const uint8_t *, uint32_t) {
    diagStopMedium(2);
    diagTrace(6, 53);
}

}  // extern "C"
