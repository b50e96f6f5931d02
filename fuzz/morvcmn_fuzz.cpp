// Video and audio configuration parsers over arbitrary bytes.
#include <morvcmn/morvcmn.h>
#include <vornscmn/scmn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> cfg(data, data + size);
    static const uint32_t vid[] = {SCMN_FCC('a', 'v', 'c', '1'), SCMN_FCC('m', 'p', '4', 'v'),
                                   SCMN_FCC('W', 'V', 'C', '1'), SCMN_FCC('W', 'M', 'V', '3'),
                                   SCMN_FCC('V', 'P', '8', '0')};
    for (uint32_t f : vid) {
        SVidConfigParserIn in{cfg.data(), static_cast<int32_t>(size), f};
        SVidConfigParserOut out;
        svid_config_parser(&in, &out);
    }
    static const uint32_t aud[] = {SCMN_FCC('m', 'p', '4', 'a'), 0x161, SCMN_FCC('c', 'o', 'o', 'k')};
    for (uint32_t f : aud) {
        SAudConfigParserIn in{cfg.data(), static_cast<int32_t>(size), f};
        SAudConfigParserOut out;
        saud_config_parser(&in, &out);
    }
    return 0;
}
