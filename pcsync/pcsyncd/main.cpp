// pcsyncd: serves the desktop companion. No command line.
#include <pcsync/javazolt.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <pcsync/mobex_files.h>
#include <pcsync/mobex_messages.h>
#include <pcsync/mobex_pim.h>
#include <pcsync/smlds.h>

#include <unistd.h>

namespace {

// Relative to the working directory; the companion's Wi-Fi application
// creates it while it is connected.
const char kLumoWifiMarker[] = "data/data/com.qnf.android.app.lumowifi/lumowifi.dat";

}  // namespace

int main()
{
    kvxSignalInstall();
    if (access(kLumoWifiMarker, F_OK) == 0) {
        if (unlink(kLumoWifiMarker) == 0)
            kvxLogLine("Fil delete sucess");
        else
            kvxLogLine("Fil delete Fail");
    }
    Feature_Init();
    kvxSetLinkMode(KVX_LINK_IDLE);
    kvxObexInstallHandlers();
    smldsAgentInstall();
    smldsMObexPimRegister();
    smldsMObexMessagesRegister();
    smldsMObexFilesRegister(kvxObexAdapterDisconnect);
    kvxTaskMain();
    android_javazolt_close();
    return 0;
}
