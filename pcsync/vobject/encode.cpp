// The stored text of one item, fetched from the companion service.
#include "vitem_internal.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>

#include <cstdio>
#include <cstring>

extern "C" int32_t smldsVitemEncodevXXX(int32_t operation, uint32_t itemId, char **text)
{
    if (!text)
        return 1;
    *text = nullptr;
    char id[16];
    std::snprintf(id, sizeof id, "%u", itemId);
    auto *reply = static_cast<JavazoltResult *>(kvxMemAlloc(sizeof(JavazoltResult)));
    if (!reply)
        return 1;
    int32_t ret = android_javazolt_cmd(operation, id, nullptr, 0, reply);
    if (ret == 0) {
        bool ok = reply->count >= 1 && reply->texts[0] && std::strcmp(reply->texts[0], "0") == 0;
        ret = 1;
        if (ok) {
            uint32_t length = reply->count >= 2 && reply->texts[1] ? reply->lengths[1] : 0;
            char *copy = static_cast<char *>(kvxMemAlloc(size_t(length) + 1));
            if (copy) {
                if (length)
                    std::memcpy(copy, reply->texts[1], length);
                *text = copy;
                ret = 0;
            }
        }
    }
    kvxJavaResultFree(reply);
    kvxMemFree(reply);
    kvxLogLineFormat("smldsVitemEncodevXXX ret=%d", ret);
    return ret;
}
