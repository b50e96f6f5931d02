// The PC's side of a PPP link for tests, written from RFC 1661/1662 alone:
// a bit-serial FCS, its own framer and deframer and packet builders.
#ifndef DIALUPD_TESTS_PPP_PEER_H
#define DIALUPD_TESTS_PPP_PEER_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace peer {

uint16_t fcs16(const Bytes &data);  // the complemented FCS as sent
// 7E, octets with 7D escapes (every control character when escapeControl),
// FCS low octet first, 7E.
Bytes frame(const Bytes &packet, bool escapeControl = true);
// FF 03 (unless omitted), protocol, code, id, length, data.
Bytes packet(uint16_t protocol, uint8_t code, uint8_t id, const Bytes &data, bool addrCtl = true);

struct Frame {
    Bytes content;  // without the FCS
    bool fcsGood = false;
    bool rawControl = false;  // an unescaped octet below 0x20
};
// Splits a byte stream at flags.
std::vector<Frame> deframe(const Bytes &stream);

// A frame's parts: protocol and the packet from its code octet on.
struct Parsed {
    bool addrCtl = false;
    uint16_t protocol = 0;
    Bytes body;
    uint8_t code() const { return body.size() > 0 ? body[0] : 0; }
    uint8_t id() const { return body.size() > 1 ? body[1] : 0; }
    Bytes data() const { return body.size() >= 4 ? Bytes(body.begin() + 4, body.end()) : Bytes{}; }
};
Parsed parse(const Bytes &content);

std::string hex(const Bytes &b);
Bytes unhex(const std::string &text);

}  // namespace peer

#endif
