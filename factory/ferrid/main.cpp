// ferrid: start-up, then the select loop.
#include "ferrid.h"

#include <cutils/properties.h>
#include <factoryutil.h>
#include <platform/sandbox.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void SignalHandler(int signo)
{
    ferrid::logd("%s() signal %d", "SignalHandler", signo);
}

[[noreturn]] void fail()
{
    ferrid::loge("Failed to init FERRID");
    for (;;)
        sleep(0xFFFFFF);
}

void set_serial_properties()
{
    char text[129] = {};
    if (!GetTextFromFile("/nvd/factory/serial_no", text, 128))
        return;
    ferrid::logd("SERIALNO: %s", text);
    static const char *const kKeys[] = {"ril.serialnumber", "ril.manufacturedate", "ril.barcode"};
    char *save = nullptr;
    char *piece = strtok_r(text, ",", &save);
    for (const char *key : kKeys) {
        if (!piece)
            break;
        piece[strcspn(piece, "\r\n")] = '\0';
        ferrid::logd("%s: %s", key, piece);
        property_set(key, piece);
        piece = strtok_r(nullptr, ",", &save);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace ferrid;
    InitHistory();
    struct sigaction action {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);

    if (SelectUartPath(argc, argv) != 0)
        fail();

    FactoryMakeDirectory("/nvd/imei", 0775);
    char sales[8];
    GetText("/nvd/imei/rgc_code.dat", sizeof(sales), sales);
    sandbox_chmod("/nvd/imei/rgc_code.dat", 0664);
    sandbox_chown("/nvd/imei/rgc_code.dat", 1001, 1000);
    InitTestNVFiles();

    // CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_NET_ADMIN, CAP_NET_RAW, CAP_SYS_ADMIN, CAP_SYS_BOOT.
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    sandbox_setuid(1001);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_1, 0};
    __user_cap_data_struct caps{0x603003, 0x603003, 0};
    sandbox_capset(&header, &caps);

    ClearSlots();
    const char *failed = nullptr;
    if (IsShipBuild() != 1 && !MakeLocalServer("FerridToolApp", kToolApp))
        failed = "FerridToolApp";
    static const struct {
        const char *name;
        int id;
    } kServers[] = {{"FactoryClientRecv", kFactoryRecv},
                    {"FactoryClientSend", kFactorySend},
                    {"FERRIDMultiClient", kMultiClient},
                    {"FERRIDWakeUp", kWakeUp}};
    for (const auto &server : kServers)
        if (!failed && !MakeLocalServer(server.name, server.id))
            failed = server.name;
    if (!failed && IsSupportOstaraLogicalUart() && !MakeLocalServer("DiagApp", kDiagApp))
        failed = "DiagApp";
    if (failed) {
        loge("Can't make local server(%s)", failed);
        fail();
    }

    const int status = GetFerridStatus();
    if (status == kStatusStarted || status == kStatusBooted) {
        logd("ferrid restarted, send intent to factory app");
        SendIntent("am broadcast -a com.qnf.ferrid.request_reconnect");
    } else {
        logd("first start");
        char wait[PROPERTY_VALUE_MAX];
        property_get("ro.ferrid.first_start_wait", wait, "3");
        sleep(unsigned(atoi(wait)));
    }

    if (IsUartUsingAP())
        ConnectToUart();

    if (!ConnectToRil(HandleMessageFromClients, 1))
        fail();
    if (IsDsdsRil()) {
        logd("FERRID Dual Standby");
        if (!ConnectToRil(HandleMessageFromClients, 2)) {
            loge("RIL2 connection failed!");
            property_set("ril.ferrid.ril2conn", "false");
        }
    }

    if (IsSupportVntaLogicalUart() && ConnectToRmc() && !IsUartUsingAP())
        SwitchUartPath("+CPUART");

    WriteToUart("\r\n+UART READY\r\n", 15);
    ConnectToOKRAD();
    SetFerridStatus(kStatusStarted);
    set_serial_properties();
    SendFactoryBootInfo();
    ListenFD();
}
