// The binder service "WlanDutService": one transaction that runs a
// command of the RF test table and answers a short text.
#ifndef WLANTESTD_WLANDUTSERVICE_H
#define WLANTESTD_WLANDUTSERVICE_H

#include <binder/Binder.h>
#include <utils/String16.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace wlantest {

constexpr char kServiceName[] = "WlanDutService";
constexpr char kInterfaceDescriptor[] = "android.wifi.IWlanDutService";
constexpr uint32_t kTransactionGetVal = 1;
// Callers other than these uids (and root and the service's own uid) are
// refused: decimal, separated by commas or blanks.
constexpr char kAllowedUidsProperty[] = "wlantestd.allowed_uids";
constexpr char kAllowedUidsDefault[] = "0,1000,2000";  // root, system, shell

// 1 when uid may call: listed in the property, or root, or our own uid.
bool CallerAllowed(uid_t uid, pid_t pid);

// The command table: the reply text of command with its data.
void getVal(int32_t command, const std::string &data, std::string *reply);

// The data read as a decimal number (what leads as one; 0 when none),
// saturated to int32.
int32_t DataNumber(const std::string &data);

class WlanDutService : public android::BBinder {
public:
    static void instantiate();
    WlanDutService();
    const android::String16 &getInterfaceDescriptor() const override;

protected:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace wlantest

#endif
