#include "sei_hash.h"

#include <cstdio>

#include "md5.h"

namespace {

std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

} // namespace

std::vector<SrnPictureHash> srnReadPictureHashes(const std::vector<uint8_t> &s)
{
    std::vector<SrnPictureHash> out;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); k++) {
        size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        if (e <= b + 2)
            continue;
        int type = (s[b] >> 1) & 63;
        if (type != 39 && type != 40)
            continue;
        std::vector<uint8_t> rbsp;
        int zeros = 0;
        for (size_t i = b + 2; i < e; i++) {
            if (zeros >= 2 && s[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = s[i] == 0 ? zeros + 1 : 0;
            rbsp.push_back(s[i]);
        }
        size_t p = 0;
        while (p + 2 <= rbsp.size() && rbsp[p] != 0x80) {
            uint32_t pt = 0, ps = 0;
            while (p < rbsp.size() && rbsp[p] == 0xff)
                pt += rbsp[p++];
            if (p >= rbsp.size())
                break;
            pt += rbsp[p++];
            while (p < rbsp.size() && rbsp[p] == 0xff)
                ps += rbsp[p++];
            if (p >= rbsp.size())
                break;
            ps += rbsp[p++];
            if (p + ps > rbsp.size())
                break;
            if (pt == 132 && ps >= 1) {
                SrnPictureHash h;
                h.type = rbsp[p];
                const size_t len = h.type == 0 ? 16 : h.type == 1 ? 2 : 4;
                if (h.type <= 2 && ps >= 1 + 3 * len) {
                    for (int c = 0; c < 3; c++)
                        h.plane[c] = hex(&rbsp[p + 1 + c * len], len);
                    out.push_back(h);
                }
            }
            p += ps;
        }
    }
    return out;
}

SrnPictureHash srnHashPicture(const RuxaH265PicBuf &pic, int type)
{
    SrnPictureHash h;
    h.type = type;
    for (int c = 0; c < 3; c++) {
        const int w = c ? pic.width / 2 : pic.width, hgt = c ? pic.height / 2 : pic.height;
        const uint8_t *base = pic.planes[c];
        if (type == 0) {
            Md5 m;
            for (int y = 0; y < hgt; y++)
                m.update(base + (size_t)y * pic.strides[c], (size_t)w);
            h.plane[c] = m.hex();
        } else if (type == 1) {
            uint32_t crc = 0xffff;
            for (int y = 0; y < hgt; y++)
                for (int x = 0; x < w; x++) {
                    const uint32_t v = base[(size_t)y * pic.strides[c] + x];
                    for (int bit = 0; bit < 8; bit++) {
                        const uint32_t msb = (crc >> 15) & 1, in = (v >> (7 - bit)) & 1;
                        crc = (((crc << 1) + in) & 0xffff) ^ (msb * 0x1021);
                    }
                }
            for (int bit = 0; bit < 16; bit++) {
                const uint32_t msb = (crc >> 15) & 1;
                crc = ((crc << 1) & 0xffff) ^ (msb * 0x1021);
            }
            const uint8_t b[2] = {(uint8_t)(crc >> 8), (uint8_t)crc};
            h.plane[c] = hex(b, 2);
        } else {
            uint32_t sum = 0;
            for (int y = 0; y < hgt; y++)
                for (int x = 0; x < w; x++) {
                    const uint32_t mask = (uint32_t)((x & 0xff) ^ (y & 0xff) ^ (x >> 8) ^ (y >> 8));
                    sum += (base[(size_t)y * pic.strides[c] + x] & 0xffu) ^ mask;
                }
            const uint8_t b[4] = {(uint8_t)(sum >> 24), (uint8_t)(sum >> 16), (uint8_t)(sum >> 8), (uint8_t)sum};
            h.plane[c] = hex(b, 4);
        }
    }
    return h;
}
