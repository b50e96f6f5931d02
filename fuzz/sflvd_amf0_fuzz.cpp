// The FLV onMetaData AMF0 reader on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <mediathumb/sflvd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    sflvd_metadata m;
    std::memset(&m, 0, sizeof m);
    sflvd_metadata_parse(data, int32_t(size), &m);
    // a second parse into the same record frees what the first kept
    sflvd_metadata_parse(data, int32_t(size), &m);
    sflvd_metadata_deinit(&m);
    return 0;
}
