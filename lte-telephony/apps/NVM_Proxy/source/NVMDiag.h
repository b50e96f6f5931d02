// nvm's diag commands 2016..2045 for the PC tool, and the audio calibration
// defaults file.
#ifndef NVM_PROXY_NVMDIAG_H
#define NVM_PROXY_NVMDIAG_H

#include <stdint.h>

#include "NVMFileOps.h"

inline constexpr char kAudioDefaultsName[] = "audio_voice_calibration_ap.nvm";

enum : uint32_t {
    NVM_DIAG_FIRST_COMMAND = 2016,
    NVM_DIAG_LAST_COMMAND = 2045,
    NVM_DIAG_MODULE = 11,
    NVM_DIAG_MAX_READ = 1024,
    NVM_AUDIO_RECORD_SIZE = 2068,
    NVM_AUDIO_RECORD_COUNT = 20,
};

// Registers the command table with the diag client library; the commands
// use ops (owner 3) from then on.
void nvmDiagInit(NVMFileOps *ops);
// Dispatches one command as the client library would (tests, fuzzing).
void nvmDiagCommand(uint32_t id, const uint8_t *payload, uint32_t length);
// Writes "audio_voice_calibration_ap.nvm" in rootDir; 0 or -1.
int nvmWriteAudioDefaults(const char *rootDir);

#endif
