// Binding of the message request handlers to the dispatch.
#include <pcsync/mobex_messages.h>

namespace {

void clean_sms_load(const char *, const kvxBuffer *) { smldsMObexSmsReleaseLoad(); }

}  // namespace

extern "C" void smldsMObexMessagesRegister(void)
{
    static const struct {
        const char *name;
        smldsMObexHandler fn;
    } kHandlers[] = {
        {"smldsMObexHandlerSmsInfo", smldsMObexHandlerSmsInfo},
        {"smldsMObexHandlerSmsCount", smldsMObexHandlerSmsCount},
        {"smldsMObexHandlerSmsLoad", smldsMObexHandlerSmsLoad},
        {"smldsMObexHandlerSmsGetSent", smldsMObexHandlerSmsGetSent},
        {"smldsMObexHandlerSmsCreate", smldsMObexHandlerSmsCreate},
        {"smldsMObexHandlerSmsModify", smldsMObexHandlerSmsModify},
        {"smldsMObexHandlerSmsDelete", smldsMObexHandlerSmsDelete},
        {"smldsMObexHandlerSmsSend", smldsMObexHandlerSmsSend},
        {"smldsMObexHandlerSmsSendAgain", smldsMObexHandlerSmsSendAgain},
        {"smldsMObexHandlerSmsBatchCreate", smldsMObexHandlerSmsBatchCreate},
        {"smldsMObexHandlerMmsInfo", smldsMObexHandlerMmsInfo},
        {"smldsMObexHandlerMmsCount", smldsMObexHandlerMmsCount},
        {"smldsMObexHandlerMmsLoad", smldsMObexHandlerMmsLoad},
        {"smldsMObexHandlerMmsCreate", smldsMObexHandlerMmsCreate},
        {"smldsMObexHandlerMmsBatchCreate", smldsMObexHandlerMmsBatchCreate},
        {"smldsMObexHandlerMmsFinish", smldsMObexHandlerMmsFinish},
    };
    for (const auto &h : kHandlers)
        smldsMObexRegisterHandler(h.name, h.fn);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_SMS_LOAD, clean_sms_load);
}
