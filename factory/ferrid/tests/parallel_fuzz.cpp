// The AT+PARALLEL list parser: tokens of an arbitrary list, the header's
// id field and each command's index split, in process.
#include "ferrid.h"

#include <atparser.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string list(reinterpret_cast<const char *>(data), size < 8191 ? size : 8191);
    static char token[8192];
    char id[64];
    if (ferrid::GetParallelToken(0, list.c_str(), token, sizeof(token)))
        GetParam(2, token, id, sizeof(id));
    for (int n = 1; ferrid::GetParallelToken(n, list.c_str(), token, sizeof(token)); ++n) {
        const size_t length = std::strlen(token);
        if (length < 6 || length >= sizeof(token))
            continue;
        char index[7] = {};
        std::memcpy(index, token + length - 6, 6);
        token[length - 6] = '\0';
        if (char *parameter = GetParameter(token)) {
            GetAttr(parameter);
            std::free(parameter);
        }
        if (char *indexed = AddIndex(index, token))
            std::free(indexed);
    }
    return 0;
}
