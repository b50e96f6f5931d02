// wlantestd's readers of outside bytes: the first byte picks one.
//   0 SetUp.ini lookups   1 calibration text   2 private-request table
//   3 answer check        4 the request's data as a number
#include "DriverChannel.h"
#include "TestConfig.h"
#include "WlanDutService.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE *open_bytes(const uint8_t *data, size_t size, std::vector<uint8_t> *copy)
{
    copy->assign(data, data + size);
    copy->push_back(0);  // fmemopen needs a size above 0
    return fmemopen(copy->data(), size ? size : 1, "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 5;
    ++data;
    --size;
    std::vector<uint8_t> copy;
    switch (which) {
    case 0: {
        static const char *const kLookups[][2] = {
            {"DutInitSet", "ETH_PORT"}, {"DEBUG", "debugLog"}, {"DutInitSet", "NoEepromWlanFlexFileName"}, {"", ""}};
        for (const auto &l : kLookups) {
            if (FILE *f = open_bytes(data, size, &copy)) {
                (void)wlantest::IniFind(f, l[0], l[1]);
                std::fclose(f);
            }
        }
        break;
    }
    case 1:
        if (FILE *f = open_bytes(data, size, &copy)) {
            uint8_t bytes[wlantest::kCalibrationMax];
            const size_t n = wlantest::ParseCalibration(f, bytes, sizeof bytes);
            std::fclose(f);
            if (n > sizeof bytes)
                __builtin_trap();
        }
        break;
    case 2: {
        std::vector<iw_priv_args> table(std::min<size_t>(size / sizeof(iw_priv_args), wlantest::kPrivTableMax));
        if (!table.empty())
            std::memcpy(table.data(), data, table.size() * sizeof(iw_priv_args));
        uint32_t request = 0, invalid = 0;
        (void)wlantest::FindHostcmdRequest(table.data(), table.size(), &request, &invalid);
        break;
    }
    case 3: {
        wlantest::MfgCommand answer{};
        std::memcpy(&answer, data, std::min(size, sizeof answer));
        uint32_t expected = 0x9001;
        if (size >= sizeof answer + 4)
            std::memcpy(&expected, data + sizeof answer, 4);
        (void)wlantest::MfgCheckAnswer(answer, expected);
        break;
    }
    default:
        (void)wlantest::DataNumber(std::string(reinterpret_cast<const char *>(data), size));
        break;
    }
    return 0;
}
