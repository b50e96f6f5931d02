#include "cpvendor/qnf.h"

#include <cctype>
#include <cstring>
#include <new>

#include <cutils/properties.h>

struct QnfHandle {
    uint32_t high;
    uint32_t low;
};

namespace {

bool parse_hex_word(const char *text, uint32_t *out)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return false;
        v = v << 4 | uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *out = v;
    return true;
}

}  // namespace

extern "C" qnf_handle *qnf_create_handle(int)
{
    char value[PROPERTY_VALUE_MAX];
    uint32_t high, low;
    if (property_get("test.qnf.uid", value, "") != 16 || !parse_hex_word(value, &high) ||
        !parse_hex_word(value + 8, &low))
        return nullptr;
    return new (std::nothrow) QnfHandle{high, low};
}

extern "C" int qnf_read_oem_uid(qnf_handle *handle, uint32_t *high, uint32_t *low)
{
    if (!handle || !high || !low)
        return -1;
    *high = handle->high;
    *low = handle->low;
    return 0;
}

extern "C" void qnf_destroy_handle(qnf_handle *handle)
{
    delete handle;
}
