// The local command dispatcher and its table.
#include "ferrid.h"

#include <atparser.h>
#include <cutils/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ferrid {

namespace {

constexpr uint32_t kRefusedOnShip = 1;
constexpr uint32_t kFactoryOnly = 2;

bool begins(const char *text, const char *name, size_t max = 32)
{
    return strncasecmp(text, name, strnlen(name, max)) == 0;
}

}  // namespace

const FerridCommandRow kCommandTable[kCommandCount] = {
    {"AT+HEADINFO", HandleHeadInfo, nullptr, 0},
    {"AT+RTCCTEST", HandleRtcTest, nullptr, 0},
    {"AT+SETTESTNV", HandleSetTestNv, nullptr, 0},
    {"AT+GETTESTNV", HandleGetTestNv, nullptr, 0},
    {"AT+SETFULLTESTNV", HandleSetFullTestNv, nullptr, 0},
    {"AT+GETFULLTESTNV", HandleGetFullTestNv, nullptr, 0},
    {"AT+GETFULLHISTNV", HandleGetFullHistNv, nullptr, 0},
    {"AT+LOGERASE", HandleLogErase, nullptr, 0},
    {"AT+SETFULLFDATA", HandleSetFullFdata, nullptr, kFactoryOnly},
    {"AT+GETFULLFDATA", HandleGetFullFdata, nullptr, kFactoryOnly},
    {"AT+SETFDATA", HandleSetFdata, nullptr, kFactoryOnly},
    {"AT+GETFDATA", HandleGetFdata, nullptr, kFactoryOnly},
    {"AT+MODECHAN", uartSwitchToCP, nullptr, 0},
    {"AT+FACTOLOG", HandleFactoryLog, nullptr, 0},
    {"AT+FACTORST", HandleFactoryReset, nullptr, 0},
    {"AT+LIFETIME", HandleLifetime, nullptr, 0},
    {"AT+MITSRFTS", HandleRfTest, nullptr, 0},
    {"AT+PRINTLOG", HandlePrintLog, nullptr, kFactoryOnly},
    {"AT+BAKUPCHK", HandleBackupCheck, nullptr, 0},
    {"AT+SYSSLEEP", HandleSysSleep, nullptr, kFactoryOnly},
    {"AT+FAILDUMP", HandleFailDump, nullptr, 0},
    {"AT+PRODCODE", nullptr, nullptr, 0},  // answered by the CP
    {"AT+PRECONFG", HandlePreconfig, nullptr, 0},
    {"AT+CBLKFTDF", HandleCblkftdf, nullptr, 0},
    {"ATE0", HandleEchoOff, nullptr, 0},
    {"ATE1", HandleEchoOn, nullptr, 0},
    {"AT+CALIBCMD", HandleCalibration, nullptr, kRefusedOnShip},
    {"AT+PARALLEL", HandleParallel, nullptr, 0},
};

bool IsShipProduct()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.product_ship", value, "true");
    return std::strcmp(value, "false") != 0;
}

bool IsNotFactoryBinary()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.factory.factory_binary", value, "manufacture");
    return std::strcmp(value, "factory") != 0;
}

bool RowAllowed(const FerridCommandRow &row)
{
    if ((row.flags & kRefusedOnShip) && IsShipProduct() && IsNotFactoryBinary())
        return false;
    if ((row.flags & kFactoryOnly) && IsNotFactoryBinary())
        return false;
    return true;
}

int FindFactoryIndex(const char *text)
{
    for (size_t i = 0; i < kFactoryIndexCount; ++i)
        if (kFactoryIndex[i] && begins(text, kFactoryIndex[i], 31))
            return int(i);
    return -1;
}

char *DispatchLocalCommand(const char *text)
{
    if (!text || !CheckCommandValidate(text))
        return nullptr;
    if ((text[2] == '\r' || text[2] == '\n'))
        return MakeResponse("", nullptr, "\r\n\r\nOK\r\n");
    char *parameter = GetParameter(text);
    if (!begins(text, "AT+FAILDUMP")) {
        const int index = FindFactoryIndex(text);
        if (index >= 0) {
            char value[12];
            std::snprintf(value, sizeof(value), "%02X", unsigned(index));
            property_set("ril.factory_cmd", value);
        }
    }
    char *reply = nullptr;
    for (const FerridCommandRow &row : kCommandTable) {
        if (!begins(text, row.name))
            continue;
        if (RowAllowed(row) && row.handler)
            reply = row.handler(parameter);
        break;
    }
    std::free(parameter);
    return reply;
}

}  // namespace ferrid
