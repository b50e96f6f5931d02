#include "ppp_peer.h"

#include <cstdio>

namespace peer {

uint16_t fcs16(const Bytes &data)
{
    // RFC 1662, C.2 in bit-serial form: x^16 + x^12 + x^5 + 1, reflected.
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data)
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ (byte >> bit)) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8408;
        }
    return uint16_t(~crc);
}

Bytes frame(const Bytes &packet, bool escapeControl)
{
    Bytes body = packet;
    const uint16_t fcs = fcs16(packet);
    body.push_back(uint8_t(fcs & 0xFF));
    body.push_back(uint8_t(fcs >> 8));
    Bytes out{0x7E};
    for (uint8_t b : body) {
        if (b == 0x7E || b == 0x7D || (escapeControl && b < 0x20)) {
            out.push_back(0x7D);
            out.push_back(b ^ 0x20);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7E);
    return out;
}

Bytes packet(uint16_t protocol, uint8_t code, uint8_t id, const Bytes &data, bool addrCtl)
{
    Bytes p;
    p.reserve(data.size() + 8);
    if (addrCtl) {
        p.push_back(0xFF);
        p.push_back(0x03);
    }
    const size_t length = data.size() + 4;
    for (uint8_t b : {uint8_t(protocol >> 8), uint8_t(protocol), code, id, uint8_t(length >> 8), uint8_t(length)})
        p.push_back(b);
    for (uint8_t b : data)
        p.push_back(b);
    return p;
}

std::vector<Frame> deframe(const Bytes &stream)
{
    std::vector<Frame> out;
    Frame f;
    bool inside = false, escape = false;
    for (uint8_t b : stream) {
        if (b == 0x7E) {
            const size_t n = f.content.size();
            if (inside && n >= 2) {
                const uint16_t got = uint16_t(f.content[n - 2] | f.content[n - 1] << 8);
                f.content.resize(n - 2);
                f.fcsGood = fcs16(f.content) == got;
                out.push_back(f);
            }
            f = Frame{};
            inside = true;
            escape = false;
            continue;
        }
        if (b == 0x7D) {
            escape = true;
            continue;
        }
        if (b < 0x20)
            f.rawControl = true;
        f.content.push_back(escape ? b ^ 0x20 : b);
        escape = false;
    }
    return out;
}

Parsed parse(const Bytes &content)
{
    Parsed p;
    size_t i = 0;
    if (content.size() >= 2 && content[0] == 0xFF && content[1] == 0x03) {
        p.addrCtl = true;
        i = 2;
    }
    if (i < content.size() && (content[i] & 1)) {
        p.protocol = content[i];
        i += 1;
    } else if (i + 2 <= content.size()) {
        p.protocol = uint16_t(content[i] << 8 | content[i + 1]);
        i += 2;
    }
    p.body.assign(content.begin() + long(i), content.end());
    return p;
}

std::string hex(const Bytes &b)
{
    std::string s;
    char pair[4];
    for (uint8_t x : b) {
        std::snprintf(pair, sizeof(pair), "%02x", x);
        s += pair;
    }
    return s;
}

Bytes unhex(const std::string &text)
{
    Bytes out;
    int half = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(uint8_t(half << 4 | v));
            half = -1;
        }
    }
    return out;
}

}  // namespace peer
