// The battery nodes' texts and uevent messages.
#include "lpm.h"

#include <platform/log_capture.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::log_set_stderr_priority(7);
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string node = text.substr(0, text.find('\0')).substr(0, 127);
    battery_parse_status(node.c_str());
    battery_parse_health(node.c_str());
    battery_parse_chargetype(node.c_str());
    power_supply_type_code(node.c_str());
    uevent_is_power_supply(text.data(), text.size());
    return 0;
}
