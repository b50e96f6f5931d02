#include <velotra/VelotraCallerCheck.h>

#include <binder/IPCThreadState.h>
#include <cutils/properties.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace velotra {

bool uidAdmitted(uid_t uid)
{
    if (uid == 0 || uid == ::getuid())
        return true;
    char value[PROPERTY_VALUE_MAX];
    property_get("velotra.allowed_uids", value, "");
    const char *p = value;
    while (*p) {
        if (*p == ',' || *p == ' ') {
            ++p;
            continue;
        }
        char *end;
        errno = 0;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || (*end && *end != ',' && *end != ' ')) {
            // A malformed entry admits nobody; skip to the next separator.
            while (*p && *p != ',' && *p != ' ')
                ++p;
            continue;
        }
        if (errno == 0 && v == uid && *p != '-' && *p != '+')
            return true;
        p = end;
    }
    return false;
}

bool callerAdmitted()
{
    return uidAdmitted(android::IPCThreadState::self()->getCallingUid());
}

}  // namespace velotra
