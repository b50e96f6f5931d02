// The LPM request and cplink message readers over arbitrary bytes.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "lpm_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LpmRequest request;
    if (lpm_parse_request(data, int(size > LPM_RECEIVE_SIZE ? LPM_RECEIVE_SIZE : size), &request) &&
        (request.source < 1 || request.source > 2 || request.type < 1 || request.type > 10))
        __builtin_trap();
    std::vector<uint8_t> buffer(LPM_RECEIVE_SIZE, 0);
    memcpy(buffer.data(), data, size < buffer.size() ? size : buffer.size());
    GpsCplkMessage message;
    cplk_parse_message(buffer.data(), &message);
    return 0;
}
