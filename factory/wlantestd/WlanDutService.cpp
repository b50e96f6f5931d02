// The WLAN test service and its command table.
#include "WlanDutService.h"

#include "RfTest.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <cutils/properties.h>
#include <peercred/peercred.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#define SVC_LOG(...) __android_log_print(ANDROID_LOG_ERROR, "WlanDutService", __VA_ARGS__)

using android::Parcel;
using android::status_t;
using android::String16;

namespace wlantest {

namespace {

// The RF state and the driver channel are process-wide.
std::mutex gServiceLock;

constexpr char kReasonUnderConstruction[] = "Under construction...";

const char *ok_ng(int result)
{
    return result == 0 ? "OK" : "NG";
}

// n - 1 taken as unsigned below count: 1..count.
bool in_range(int32_t n, uint32_t count)
{
    return uint32_t(n) - 1u < count;
}

void run_command(int32_t command, int32_t n, const std::string &data, std::string *reply)
{
    int r;
    switch (command) {
    case 0:
        r = OpenDUT();
        if (r == 0)
            SVC_LOG("OpenDUT executed successfully: %d ", r);
        else
            SVC_LOG("the reason of ERROR Opening DUT: %s", kReasonUnderConstruction);
        *reply = ok_ng(r);
        return;
    case 1:
        r = CloseDUT();
        SVC_LOG(r == 0 ? "DUT is closed" : "Fail Closing DUT");
        *reply = ok_ng(r);
        return;
    case 2:
        if (!in_range(n, kRateIndexCount)) {
            SVC_LOG("The data rate is out of range!");
            *reply = "NG";
            return;
        }
        r = SetDataRate(n);
        if (r == 0)
            SVC_LOG("Set data rate index(%d)", n);
        else
            SVC_LOG("Fail Setting Rate");
        *reply = ok_ng(r);
        return;
    case 4:
        *reply = "OK";
        return;
    case 5: {
        static const char *const kPreambleLines[] = {
            "CMDTYPE_SP: Set short preamble for 802.11b/g!!", "CMDTYPE_SP: Set long preamble for 802.11b/g!!",
            "CMDTYPE_SP: Set Short Guard Interval for 802.11n!!", "CMDTYPE_SP: Set Long Guard Interval for 802.11n!!"};
        if (!in_range(n, 4)) {
            SVC_LOG("ERROR setting Preamble");
            *reply = "NG";
            return;
        }
        r = n <= 2 ? SetLongPreamble(n == 2) : SetShortGuardInterval(n == 3);
        SVC_LOG("%s", kPreambleLines[n - 1]);
        SVC_LOG("Preamble: %d", n);
        *reply = ok_ng(r);
        return;
    }
    case 6:
        if (!in_range(n, 169)) {
            SVC_LOG("The channel is out of range!");
            *reply = "NG";
            return;
        }
        r = SetChannel(n);
        if (r == 0)
            SVC_LOG("Set Channel: %d", n);
        else
            SVC_LOG("Fail Setting Channel");
        *reply = ok_ng(r);
        return;
    case 7: {
        const int power = n > 30 ? 30 : n;
        r = TxGain(power);
        if (r == 0)
            SVC_LOG("Set Power: %d", power);
        else
            SVC_LOG("ERROR setting TxGain");
        *reply = ok_ng(r);
        return;
    }
    case 8:
        r = SetBurstInterval(n);
        SVC_LOG(r == 0 ? "Success setting Burst Interval" : "ERROR setting Burst interval");
        *reply = ok_ng(r);
        return;
    case 9:
        SVC_LOG("Payload: %d ", n);
        SetPayload(n);
        *reply = "OK";
        return;
    case 10:
        if (n == 2) {
            SVC_LOG("Cont. Tx without modulation");
            r = TxStartWoMod();
        } else {
            SVC_LOG("Cont. Tx with modulation");
            r = TxStart();
        }
        if (r == 0)
            SVC_LOG("Tx start retApi: %d ", r);
        else
            SVC_LOG("ERROR with Tx start");
        *reply = ok_ng(r);
        return;
    case 11:
        r = TxStop();
        if (r == 0)
            SVC_LOG("Tx stop retApi: %d ", r);
        else
            SVC_LOG("ERROR with Tx stop");
        *reply = ok_ng(r);
        return;
    case 12:
        r = RxStart();
        if (r == 0)
            SVC_LOG("Rx Start successfully");
        else
            SVC_LOG("ERROR in Rx Start: %s", kReasonUnderConstruction);
        *reply = ok_ng(r);
        return;
    case 13:
        r = RxStop();
        if (r == 0)
            SVC_LOG("Rx Stop successfully");
        else
            SVC_LOG("ERROR with Rx Stop: %s", kReasonUnderConstruction);
        *reply = ok_ng(r);
        return;
    case 14:
        r = TotalErrorFrames();
        SVC_LOG("TotalErrorFrames: %d ", r);
        *reply = std::to_string(r);
        return;
    case 15:
        r = TotalGoodFrames();
        SVC_LOG("TotalGoodFrames: %d ", r);
        *reply = std::to_string(r);
        return;
    case 16:
        if (!in_range(n, 2)) {
            SVC_LOG("The Band is out of range!");
            *reply = "NG";
            return;
        }
        r = SetBand(n);
        if (r == 0)
            SVC_LOG("Set Band: %d", n);
        else
            SVC_LOG("Fail Setting band");
        *reply = ok_ng(r);
        return;
    case 17:
        if (n == 1) {
            SVC_LOG("Set Bandwidth 20Mhz");
            *reply = "OK";
        } else {
            SVC_LOG("Fail to set Bandwidth - only 20Mhz allowed");
            *reply = "NG";
        }
        return;
    case 20:
        r = JoinWithSSID(data);
        if (r == 0)
            SVC_LOG("Join with [%s] successfully", data.c_str());
        else
            SVC_LOG("Fail to Join: %s", data.c_str());
        *reply = ok_ng(r);
        return;
    case 21:
        *reply = ok_ng(JoinWithSSID2G(data));
        return;
    case 22:
        *reply = ok_ng(JoinWithSSID5G(data));
        return;
    case 23:
        SVC_LOG("This is not supported Get RSSI! For use this function, contact chip vendor");
        SVC_LOG("Fail to get RSSI");
        *reply = "NG";
        return;
    default:
        SVC_LOG("ERROR!! WRONG COMMAND SENT");
        *reply = "NG";
        return;
    }
}

}  // namespace

int32_t DataNumber(const std::string &data)
{
    const char *p = data.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), 1LL << 32);
    v = negative ? -v : v;
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void getVal(int32_t command, const std::string &data, std::string *reply)
{
    std::lock_guard<std::mutex> hold(gServiceLock);
    SVC_LOG("getVal: CmdId: %d, Data: %s", command, data.c_str());
    const int32_t n = command == 20 ? 0 : DataNumber(data);
    run_command(command, n, data, reply);
    SVC_LOG("retval: %s", reply->c_str());
}

bool CallerAllowed(uid_t uid, pid_t pid)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(kAllowedUidsProperty, value, kAllowedUidsDefault);
    for (const char *p = value; *p;) {
        if (*p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        const char *start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        const bool number = p > start && (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t');
        if (!number) {  // a malformed entry admits nobody
            while (*p && *p != ',' && *p != ' ' && *p != '\t')
                ++p;
            continue;
        }
        errno = 0;
        const unsigned long listed = std::strtoul(start, nullptr, 10);
        if (errno == 0 && listed == uid)
            return true;
    }
    // Root and our own uid always pass; anyone else is logged and refused.
    ucred cred{pid, uid, gid_t(-1)};
    return peercred_allowed(&cred, nullptr) == 1;
}

WlanDutService::WlanDutService()
{
    SVC_LOG("wlandutservice created");
    std::printf("wlandutservice created\n");
}

void WlanDutService::instantiate()
{
    __android_log_print(ANDROID_LOG_DEBUG, "WlanDutService", "WlanDutService::instantiate\n");
    std::printf("WlanDutService::instantiate\n");
    android::defaultServiceManager()->addService(String16(kServiceName), new WlanDutService(), false);
}

const String16 &WlanDutService::getInterfaceDescriptor() const
{
    static const String16 descriptor(kInterfaceDescriptor);
    return descriptor;
}

status_t WlanDutService::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    android::IPCThreadState *ipc = android::IPCThreadState::self();
    if (!CallerAllowed(ipc->getCallingUid(), ipc->getCallingPid()))
        return -1;
    if (code != kTransactionGetVal)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(getInterfaceDescriptor())) {
        __android_log_print(ANDROID_LOG_WARN, "IWlanDutService", "Call incorrectly routed to IWlanDutService");
        return -1;
    }
    int32_t command;
    if (data.readInt32(&command) != android::OK)
        return -1;
    // The data string; a null one is empty, a missing or cut one refused.
    const size_t at = data.dataPosition();
    int32_t length;
    if (data.readInt32(&length) != android::OK)
        return -1;
    std::string text;
    if (length != -1) {
        data.setDataPosition(at);
        size_t units = 0;
        const char16_t *s = data.readString16Inplace(&units);
        if (!s)
            return -1;
        const android::String8 utf8 = String16(s, units).toString8();
        text.assign(utf8.c_str(), utf8.size());
    }
    SVC_LOG("onTransact[dutData] : %s", text.c_str());
    std::string out;
    getVal(command, text, &out);
    if (reply)
        reply->writeString16(String16(out.c_str()));
    SVC_LOG("onTransact[reply] : %s", out.c_str());
    return 0;
}

}  // namespace wlantest
