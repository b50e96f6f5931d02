// Manufacturing commands to the WLAN driver over its "hostcmd" request.
#include "DriverChannel.h"

#include "TestConfig.h"

#include <platform/sandbox.h>
#include <wext/wext.h>

#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace wlantest {

namespace {

constexpr char kRigConfig[] = "/etc/rigdesk/SetUp.ini";
// Diagnostics of the answers go to the test log only when on; nothing
// in this program turns them on.
constexpr bool kDriverDiagnostics = false;

int gSocket = -1;
uint32_t gRequest = 0;
std::string gInterface = "wlan0";
uint16_t gSequence = 0;

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void fill_name(iwreq *wrq)
{
    std::memset(wrq->ifr_name, 0, sizeof wrq->ifr_name);
    std::memcpy(wrq->ifr_name, gInterface.data(), std::min(gInterface.size(), sizeof wrq->ifr_name - 1));
}

void close_socket()
{
    if (gSocket >= 0)
        close(gSocket);
    gSocket = -1;
    gRequest = 0;
}

}  // namespace

HostcmdLookup FindHostcmdRequest(const iw_priv_args *table, size_t count, uint32_t *request, uint32_t *invalidCmd)
{
    if (count == 0)
        return HostcmdLookup::kNoTable;
    for (size_t k = 0; k < count; ++k) {
        if (std::strncmp(table[k].name, "hostcmd", sizeof table[k].name) != 0)
            continue;
        if (table[k].cmd >= kDevPrivate) {
            *request = table[k].cmd;
            return HostcmdLookup::kFound;
        }
        for (size_t j = 0; j < count; ++j) {
            if (table[j].name[0] == '\0' && table[j].set_args == table[k].set_args &&
                table[j].get_args == table[k].get_args) {
                *request = table[j].cmd;
                return HostcmdLookup::kFound;
            }
        }
        *invalidCmd = table[k].cmd;
        return HostcmdLookup::kInvalidDefinition;
    }
    return HostcmdLookup::kMissing;
}

int MfgCheckAnswer(const MfgCommand &answer, uint32_t expectedId)
{
    if (answer.id != expectedId) {
        if (kDriverDiagnostics)
            TestLogPrintf(" --------- ERR cmd %08X; expected %08X\n", answer.id, expectedId);
        return 1;
    }
    if (answer.error != 0) {
        if (kDriverDiagnostics)
            TestLogPrintf("Resp result  %08X\n", answer.error);
        return int(answer.error);
    }
    return 0;
}

size_t ParseCalibration(FILE *file, uint8_t *out, size_t max)
{
    size_t n = 0;
    int c;
    while (n < max && (c = std::fgetc(file)) != EOF) {
        const int high = hex_value(c);
        if (high < 0)
            continue;
        const int next = std::fgetc(file);
        const int low = next == EOF ? -1 : hex_value(next);
        out[n++] = uint8_t(high << 4 | (low < 0 ? 0 : low));
        if (next == EOF)
            break;
    }
    return n;
}

int WifiIf_OpenDevice()
{
    std::printf("WifiIf_OpenDevice\n");
    GetPrivateProfileString("DutInitSet", "ETH_PORT", "wlan0", &gInterface, kRigConfig, true);
    if (gInterface.empty())
        gInterface = "wlan0";
    std::printf("Initialize drvwrapper ....\n");
    close_socket();  // a second open must not leak the first socket
    gSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (gSocket < 0) {
        std::printf("Invalid sockfd, function return -1\n");
        return -1;
    }
    iw_priv_args table[kPrivTableMax];
    std::memset(table, 0, sizeof table);
    iwreq wrq{};
    fill_name(&wrq);
    wrq.u.data.pointer = table;
    wrq.u.data.length = kPrivTableMax;
    uint32_t request = 0, invalid = 0;
    HostcmdLookup found = HostcmdLookup::kNoTable;
    if (wext_ioctl(gSocket, SIOCGIWPRIV, &wrq) < 0) {
        std::perror("ioctl[SIOCGIWPRIV]");
        found = HostcmdLookup::kMissing;
    } else if (wrq.u.data.length > kPrivTableMax) {
        found = HostcmdLookup::kMissing;
    } else {
        found = FindHostcmdRequest(table, wrq.u.data.length, &request, &invalid);
    }
    if (found == HostcmdLookup::kNoTable)
        std::printf("%-8.8s  no private ioctls.\n", gInterface.c_str());
    else if (found == HostcmdLookup::kInvalidDefinition)
        std::printf("Invalid private ioctl definition for: 0x%x\n", invalid);
    if (found != HostcmdLookup::kFound) {
        std::printf("No private IOCTL present for command \"hostcmd\"\n");
        close_socket();
        return -1;
    }
    gRequest = request;
    return 0;
}

int WifiIf_CloseDevice()
{
    std::printf("WifiIf_CloseDevice\n");
    std::printf("De-Initialize drvwrapper ....\n");
    close_socket();
    return 0;
}

const std::string &WifiIf_InterfaceName()
{
    return gInterface;
}

uint32_t WifiIf_HostcmdRequest()
{
    return gRequest;
}

int DutIf_InitConnection()
{
    DutSharedClss();
    return WifiIf_OpenDevice();
}

int DutIf_SendMfgCommand(MfgCommand *record, uint16_t size, uint32_t id, uint32_t action)
{
    record->code = kHostCmdCode;
    record->size = size;
    record->sequence = ++gSequence;
    record->id = id;
    record->action = action;
    iwreq wrq{};
    fill_name(&wrq);
    wrq.u.data.pointer = record;
    const int r = wext_ioctl(gSocket, gRequest, &wrq);
    if (r < 0) {
        if (kDriverDiagnostics)
            TestLogPrintf("Failed query of OID_TLQN_MFG_COMMAND; error 0x%08X  0x%08X\n", unsigned(r),
                          unsigned(errno));
        return r;
    }
    return MfgCheckAnswer(*record, id + kAnswerBit);
}

int DutIf_WriteMACReg(uint32_t reg, uint32_t value)
{
    MfgRegister rec{};
    rec.address = (reg & 0xFFF) | 0x8000A000u;
    rec.value = value;
    return DutIf_Send(&rec, kMfgWriteMacReg, kActionSet);
}

int DutIf_LoadCalFile(const char *path)
{
    FILE *f = sandbox_fopen(path, "r");
    if (!f) {
        TestLogPrintf("File %s cannot be found!\n", path);
        return 1;
    }
    uint8_t bytes[kCalibrationMax];
    const size_t n = ParseCalibration(f, bytes, sizeof bytes);
    std::fclose(f);
    MfgCalLoad rec{};
    rec.length = n > kCalibrationSkip ? uint32_t(n - kCalibrationSkip) : 0;
    std::memcpy(rec.data, bytes + kCalibrationSkip, rec.length);
    return DutIf_SendMfgCommand(&rec.hdr, uint16_t(offsetof(MfgCalLoad, data) + rec.length), kMfgCalibration,
                                kActionSet);
}

}  // namespace wlantest
