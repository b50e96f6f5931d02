/* The message requests ("m-obex/sms/", "m-obex/mms/"): handlers and their binding to the
 * dispatch. Main thread only. */
#ifndef PCSYNC_MOBEX_MESSAGES_H
#define PCSYNC_MOBEX_MESSAGES_H

#include <pcsync/mobex.h>

#ifdef __cplusplus
extern "C" {
#endif

void smldsMObexHandlerSmsInfo(MObexRequest *request);
void smldsMObexHandlerSmsCount(MObexRequest *request);
void smldsMObexHandlerSmsLoad(MObexRequest *request);
void smldsMObexHandlerSmsGetSent(MObexRequest *request);
void smldsMObexHandlerSmsCreate(MObexRequest *request);
void smldsMObexHandlerSmsModify(MObexRequest *request);
void smldsMObexHandlerSmsDelete(MObexRequest *request);
void smldsMObexHandlerSmsSend(MObexRequest *request);
void smldsMObexHandlerSmsSendAgain(MObexRequest *request);
void smldsMObexHandlerSmsBatchCreate(MObexRequest *request);
void smldsMObexHandlerMmsInfo(MObexRequest *request);
void smldsMObexHandlerMmsCount(MObexRequest *request);
void smldsMObexHandlerMmsLoad(MObexRequest *request);
void smldsMObexHandlerMmsCreate(MObexRequest *request);
void smldsMObexHandlerMmsBatchCreate(MObexRequest *request);
void smldsMObexHandlerMmsFinish(MObexRequest *request);

/* Binds the handlers and the load clean-up; pcsyncd calls it at start. */
void smldsMObexMessagesRegister(void);
/* Clears the message-load state. */
void smldsMObexSmsReleaseLoad(void);
/* Clears the MMS load state (the link's end leaves it). */
void smldsMObexMmsReleaseLoad(void);

#ifdef __cplusplus
}
#endif

#endif
