// eMBMS: the "cpdnet" interface brought up with fixed addresses and told
// its context id, or taken down, after the "MBMS_PREFERENCE" command.
#include "embms.h"

#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <netutils/ifc.h>
#include <voss/voss.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mirabex {

namespace {

constexpr unsigned long kMbmsCidRequest = 0x89F3;  // SIOCDEVPRIVATE + 3

// The driver's record: the interface name, then the context id.
struct EmbmsCidRequest {
    char name[16];
    int32_t cid;
    uint8_t reserved[12];
};
static_assert(sizeof(EmbmsCidRequest) == 32, "the driver takes 32 bytes");

// "cpdnet" and the context id property (default 7), at most 91 characters.
std::string interface_name(char *cid)
{
    property_get("net.embms.cid", cid, "7");
    return (std::string("cpdnet") + cid).substr(0, 91);
}

}  // namespace

int configEmbmsCid(const char *interfaceName, int cid)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s:socket failed: %s", "configEmbmsCid", strerror(errno));
        return -1;
    }
    EmbmsCidRequest request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.name, interfaceName, sizeof request.name - 1);
    request.cid = cid;
    devsim_ioctl_layout(kMbmsCidRequest, sizeof request, nullptr, 0);
    const int rc = devsim_socket_ioctl(fd, kMbmsCidRequest, &request);
    if (rc < 0)
        kavren_log(VOSS_LOG_ERROR, "%s: request %s fail: %s", "configEmbmsCid", interfaceName, strerror(errno));
    close(fd);
    return rc;
}

int processSetMbmsCnf(const char *command)
{
    static const char kFunction[] = "processSetMbmsCnf";
    char cid[PROPERTY_VALUE_MAX];
    if (std::strstr(command, "\"MBMS_PREFERENCE\",1")) {
        ifc_init();
        const std::string ifname = interface_name(cid);
        const char *name = ifname.c_str();
        kavren_log(VOSS_LOG_DEBUG, "%s: embms net interface name: %s\n", kFunction, name);
        if (ifc_up(name) != 0) {
            kavren_log(VOSS_LOG_ERROR, "%s: fail to bring up %s for %s!\n", kFunction, name, strerror(errno));
            ifc_close();
            return 1;
        }
        ifc_set_addr(name, inet_addr("127.255.255.255"));
        ifc_add_address(name, "2001::AAAA:FFFF:FFFF:0000", 64);
        property_set("net.embms.cid", cid);
        const int rc = configEmbmsCid(name, atoi(cid));
        ifc_close();
        if (rc < 0) {
            kavren_log(VOSS_LOG_ERROR, "%s: CI_DAT_MBMS_CMD_ENABLE handling failed in ioctl!\n", kFunction);
            return 1;
        }
        return 0;
    }
    if (std::strstr(command, "\"MBMS_PREFERENCE\",0")) {
        ifc_init();
        const std::string ifname = interface_name(cid);
        const char *name = ifname.c_str();
        ifc_set_addr(name, 0);
        ifc_down(name);
        ifc_close();
    }
    return 0;
}

int processSpecialAT(const char *command)
{
    if (std::strstr(command, "\"MBMS_PREFERENCE\""))
        return processSetMbmsCnf(command);
    kavren_log(VOSS_LOG_ERROR, "processSpecialAT: handler for AT command contains \"%s\" not found", command);
    return 0;
}

}  // namespace mirabex
