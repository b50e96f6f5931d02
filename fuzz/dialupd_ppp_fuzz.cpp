// dialupd's PPP stack over outside bytes, on one thread: the deframer on
// raw input, then every control handler on packets framed from the input.
// Input: records of [selector][length][bytes].
#include "ppp_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int modem_usb_write(const void *, size_t) { return 0; }
extern "C" int modem_ppprd_write(const void *, size_t) { return 0; }
extern "C" int modem_ppp_connect(uint8_t) { return 1; }
extern "C" int modem_ppp_get_ip(uint8_t)
{
    static const IpParamsRecord params{0x0A010203, 0x0A01020A, 0x0A01020B, {2, 0x11, 0x22, 0x33, 0, 0, 0, 1}};
    PppUpdateIpParams(&params);
    return 1;
}
extern "C" int modem_ppp_authenticate(uint8_t, const PppAuthRequest *auth)
{
    // The credentials must be two NUL-terminated fields.
    volatile size_t n = strnlen(auth->credentials, PPP_AUTH_FIELD) + strnlen(auth->credentials + PPP_AUTH_FIELD, PPP_AUTH_FIELD);
    if (n >= 2 * PPP_AUTH_FIELD)
        __builtin_trap();
    return n % 2;  // accepted and refused credentials alike
}
extern "C" int modem_ppp_terminate(uint8_t) { return 1; }
extern "C" void modem_ppp_link_ended(void) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        ppp::ppp_init_stack(false);
        started = true;
    }
    PppResetControl();
    PppSetCid(0);
    ppp::ppp_run_pending();
    static const uint16_t kProtocols[] = {0xC021, 0xC023, 0xC223, 0x8021, 0x8057, 0x80FD, 0x0021, 0x0057};
    static uint8_t packet[ppp::kPacketSize + 8];
    static uint8_t frame[2 * (ppp::kPacketSize + 10) + 2];
    while (size >= 2) {
        const uint8_t selector = data[0];
        size_t n = data[1] | size_t(selector & 0xF0) << 4;  // up to 4095
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        if ((selector & 0x0F) == 0x0F) {
            PppMessageReq(data, int(n));  // raw bytes for the deframer
        } else if ((selector & 0x0F) == 0x0E) {
            PppRelayMessageFromComm(data, int(n));
        } else {
            const uint16_t protocol = kProtocols[(selector & 0x0F) % 8];
            size_t k = 0;
            if (!(selector & 0x08)) {
                packet[k++] = 0xFF;
                packet[k++] = 0x03;
            }
            packet[k++] = uint8_t(protocol >> 8);
            packet[k++] = uint8_t(protocol);
            const size_t body = n < ppp::kPacketSize - k ? n : ppp::kPacketSize - k;
            std::memcpy(packet + k, data, body);
            const size_t f = ppp::ppp_frame(packet, k + body, frame, 0xFFFFFFFF);
            PppMessageReq(frame, int(f));
        }
        ppp::ppp_run_pending();
        data += n;
        size -= n;
    }
    return 0;
}
