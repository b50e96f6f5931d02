// cplogd's two media, OFF aside: "SD" takes the ring's blocks, "DDR" only
// holds the IML device. Their commands on "/tmp/IML_CMD_SOCKET".
#include "cplogd.h"

#include <diagmedia/cmdport.h>

#include <strings.h>

extern "C" {

ImlMedium imlMediaTable[IML_MEDIA_COUNT] = {
    {{"OFF", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0}, 0},
    {{"SD", imlInitSD, imlSdSend, imlSdStart, imlSdStop, imlSdStatus, 0, 1, 0}, 0},
    {{"DDR", InitDDRMachine, nullptr, ddrStart, ddrStop, ddrStatus, 0, 0, 0}, 0},
};

const DiagMediaSet imlMediaSet = {&imlMediaTable[0].medium, IML_MEDIA_COUNT, sizeof(ImlMedium),
                                  "Send data to media %d : %s %d of %d bytes!\n"};

int imlFindMedium(const char *name) { return diagMediaSetFind(&imlMediaSet, name); }

void imlStopMedium(int index) { diagMediaSetStop(&imlMediaSet, index); }

void imlSwitchMedium(int index) {
    if (index < 0 || index >= IML_MEDIA_COUNT) return;
    // The others first: SD gives the IML device back before DDR takes it.
    for (int i = 1; i < IML_MEDIA_COUNT; ++i)
        if (i != index && imlMediaTable[i].medium.started) imlStopMedium(i);
    DiagMedium &m = imlMediaTable[index].medium;
    if (m.started) {
        kavren_log(VOSS_LOG_INFO, "Media %d: %s already started!", index, m.name);
        return;
    }
    kavren_log(VOSS_LOG_INFO, "Media %d: %s is starting....!", index, m.name);
    __atomic_store_n(&m.started, 1, __ATOMIC_RELEASE);  // the writer thread reads it
    if (m.start) m.start();
}

int imlListActiveMedia(char *text, size_t size) { return diagMediaSetListActive(&imlMediaSet, text, size); }

int imlSendToMedia(const void *data, uint32_t length) { return diagMediaSetSend(&imlMediaSet, data, length, 0); }

void imlMediaInit(void) {
    kavren_log(VOSS_LOG_INFO, "Default Media is: %d", static_cast<int>(imlConfig.default_media));
    const uint32_t defaultMedium = imlConfig.default_media >= IML_MEDIA_COUNT ? 0 : imlConfig.default_media;
    if (get_bspflag_from_kernel_cmdline() != 2) imlMediaTable[defaultMedium].medium.started = 1;
    diagMediaSetInitAll(&imlMediaSet);
    diagMediaSetStartStarted(&imlMediaSet, -1);
}

void imlExecuteCommand(int fd, const char *command, const char *arg) {
    if (!strcasecmp(command, "stop") || !strcasecmp(command, "switch")) {
        const int index = imlFindMedium(arg);
        if (index < 0) return diagCmdPortSendReply(fd, "INVALID", nullptr);
        if (!strcasecmp(command, "stop")) imlStopMedium(index);
        else imlSwitchMedium(index);
        return diagCmdPortSendReply(fd, "SUCCESS", nullptr);
    }
    if (!strcasecmp(command, "status")) {
        char list[128];
        const int count = imlListActiveMedia(list, sizeof list);
        return diagCmdPortSendReply(fd, "SUCCESS", count ? list : nullptr);
    }
    diagCmdPortSendReply(fd, "INVALID", nullptr);
}

int imlCommandPortOpen(void) {
    static const DiagCmdPortSpec spec = {"/tmp/IML_CMD_SOCKET", imlExecuteCommand};
    return diagCmdPortOpen(&spec);
}

void imlCommandPortClose(void) { diagCmdPortCloseAll(); }

}  // extern "C"
