// SyncML WBXML decoder with a recording handler set, then the round trip
// (decode, hand every record to the encoder) on the same bytes.
#include <android/log.h>
#include <platform/log_capture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syncml_wbxml.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t version = syncml_wbxml::detect_version(data, size);
    if (version == 0)
        version = size && (data[size - 1] & 1) ? 2 : 3;
    std::vector<std::string> lines;
    syncml_wbxml::trace(data, size, version, &lines);
    std::vector<uint8_t> out;
    if (syncml_wbxml::roundtrip(data, size, version, &out) == 0) {
        lines.clear();
        syncml_wbxml::trace(out.data(), out.size(), version, &lines);
    }
    return 0;
}
