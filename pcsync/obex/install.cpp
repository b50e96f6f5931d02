// Binds the OBEX layer and the links to the main loop.
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <pcsync/kvx_transport_info.h>

namespace {

void start_services()
{
    kvxSerialOverMTPServiceStartThread();
    kvxWifiServiceStartThread();
}

}  // namespace

extern "C" void kvxObexInstallHandlers(void)
{
    kvxTaskHandlers h = {};
    h.start_services = start_services;
    h.obex_adapter_event = kvxObexAdapterEventHandler;
    h.transport_event = kvxTransportEventHandler;
    h.wifi_accept_pending = wifi_kvxAcceptPending;
    h.wifi_accept = wifi_kvxDataServiceConnect;
    kvxTaskSetHandlers(&h);
    kvxTransportRegisterAnswerSenders();
}
