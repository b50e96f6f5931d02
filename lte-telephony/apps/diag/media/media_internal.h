// Shared by the media of this library.
#ifndef DIAGMEDIA_MEDIA_INTERNAL_H
#define DIAGMEDIA_MEDIA_INTERNAL_H

#include <diag/diag_records.h>
#include <stdint.h>
#include <voss/voss.h>

namespace diagmedia {

int raiseSwitch();
uint32_t cpVersion();
void rxFromPc(DiagChunkState *state, uint16_t n);

// Runs callback once on the event-loop thread, soon; 0 or -1.
int onLoop(utlTimerCallback_P callback, void *arg);

// Opens path (created, truncated, mode 0660) and writes an SDL header with
// fileNumber; the descriptor, or -1 after logging "open %s error:%s\n".
int openSdlFile(const char *path, uint32_t fileNumber);

// mkdir with mode 0770; an existing directory is fine. 0, or -1 after
// logging "failed to create folder %s: %s".
int makeFolder(const char *path);

}  // namespace diagmedia

#endif
