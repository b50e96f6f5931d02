#include "cpvendor/qove.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <cutils/properties.h>
#include <platform/sandbox.h>

struct QoveHandle {
    uintptr_t arg;
    uint32_t region_size;
};

namespace {

constexpr const char *kModemPartition = "/dev/block/platform/soc.2/by-name/MODEM";

// Where the partition holds each MDB image, by ID.
uint32_t mdb_offset(uint32_t id)
{
    if (std::memcmp(&id, "IBDM", 4) == 0)
        return 0x1800000;
    if (std::memcmp(&id, "2BDM", 4) == 0)
        return 0x3100000;
    return 0;
}

}  // namespace

extern "C" QOVEHandle QOVECreateHandle(uintptr_t arg, uint32_t region_size)
{
    return new (std::nothrow) QoveHandle{arg, region_size};
}

extern "C" uint32_t QOVEGetImageSize(QOVEHandle handle, uint32_t image_id, uint32_t *size)
{
    if (!handle || !size)
        return QOVE_STATUS_BAD_HANDLE;
    char key[32] = "test.qove.size.";
    std::memcpy(key + std::strlen(key), &image_id, 4);
    for (char *c = key; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x21 || static_cast<unsigned char>(*c) > 0x7E)
            *c = '_';
    char value[PROPERTY_VALUE_MAX];
    if (property_get(key, value, "") > 0) {
        if (std::strcmp(value, "missing") == 0)
            return QOVE_STATUS_NOT_EXIST;
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(value, &end, 0);
        if (errno || end == value || *end || v > 0xFFFFFFFFull)
            return QOVE_STATUS_INVALID;
        *size = uint32_t(v);
        return QOVE_STATUS_OK;
    }
    if (handle->region_size) {
        *size = handle->region_size;
        return QOVE_STATUS_OK;
    }
    const uint32_t offset = mdb_offset(image_id);
    struct stat st;
    if (!offset || sandbox_stat(kModemPartition, &st) != 0)
        return QOVE_STATUS_NOT_EXIST;
    const long long left = (long long)st.st_size - offset;
    if (left <= 0)
        return QOVE_STATUS_NOT_EXIST;
    *size = left > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(left);
    return QOVE_STATUS_OK;
}

extern "C" uint32_t QOVELoadAndValidateImage(QOVEHandle handle, void *image, uint32_t)
{
    if (!handle || !image)
        return QOVE_STATUS_BAD_HANDLE;
    char value[PROPERTY_VALUE_MAX];
    if (property_get("test.qove.refuse", value, "") > 0)
        return QOVE_STATUS_INVALID;
    return QOVE_STATUS_VALIDATED;
}

extern "C" void QOVEDestroyHandle(QOVEHandle handle)
{
    delete handle;
}
