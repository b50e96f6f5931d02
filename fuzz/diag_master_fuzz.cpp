// Datagrams on the master socket: each is a 2-byte length and that many
// bytes, from one of two sender paths.
#include "diag_fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    diagfuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    diagMasterReset();
    size_t at = 0;
    while (at + 2 <= size) {
        const char *sender = data[at] & 0x80 ? "/tmp/client_b" : "/tmp/client_a";
        size_t n = static_cast<size_t>((data[at] & 0x7F) | data[at + 1] << 7) % (DIAG_RX_BUFFER_SIZE + 1);
        at += 2;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> datagram(data + at, data + at + n);
        diagMasterHandleDatagram(datagram.data(), datagram.size(), sender);
        at += n;
    }
    diagMasterHandleDatagram(nullptr, 0, "/tmp/client_a");  // ends an open packet
    diagStopMedium(4);
    diagMediaTable[4].started = 1;
    return 0;
}
