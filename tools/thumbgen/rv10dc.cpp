// thumbgen rv10dc OUT.rm --size WxH --seed N [--qp Q]
// One RealVideo 1.0 intra frame of version 0x10003000 (differential DC,
// initial DC values in the slice header) in a RealMedia file: every 8x8
// block a flat random level, coded as DC only. The file layout follows
// the RealMedia builder of libvornff's RM tests, with a video track and
// ffmpeg's video packet header.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "rv/srvd_dctbl.h"
#include "msb_bits.h"
#include "rm_writer.h"

int rv10dc(int argc, char **argv);

namespace {

using Bits = MsbBits;

void put_diff(Bits &b, int32_t d, bool chroma)
{
    const int s = srvd_dc::size_class(d);
    if (chroma) {
        if (s < 9) b.put(srvd_dc::kChroma[s].len, srvd_dc::kChroma[s].code);
    } else {
        b.put(srvd_dc::kLuma[s].len, srvd_dc::kLuma[s].code);
    }
    if (s) b.put(s, srvd_dc::value_bits(d, s));
}

using thumbgen::Rm;

int usage()
{
    fprintf(stderr, "usage: thumbgen rv10dc OUT.rm --size WxH --seed N [--qp Q]\n");
    return 2;
}

} // namespace

int rv10dc(int argc, char **argv)
{
    if (argc < 1) return usage();
    const std::string path = argv[0];
    int w = 0, h = 0, qp = 8;
    long seed = -1;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--size") && i + 1 < argc) {
            if (sscanf(argv[++i], "%dx%d", &w, &h) != 2) return usage();
        } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = strtol(argv[++i], nullptr, 10);
        } else if (!strcmp(argv[i], "--qp") && i + 1 < argc) {
            qp = atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (w < 16 || h < 16 || w > 1024 || h > 1024 || (w | h) & 15 || seed < 0 || qp < 1 || qp > 31) return usage();
    std::mt19937 rng(static_cast<uint32_t>(seed));
    const int cols = w / 16, rows = h / 16;
    // Mostly small steps, sometimes any level: both code lengths occur.
    std::vector<int> y(size_t(cols) * rows * 4), cb(size_t(cols) * rows), cr(size_t(cols) * rows);
    auto level = [&](int prev) {
        if (rng() % 4 == 0) return int(rng() % 256);
        return (prev + int(rng() % 17) - 8) & 0xFF;
    };
    int py = 128, pb = 128, pr = 128;
    for (size_t m = 0; m < cb.size(); ++m) {
        for (int k = 0; k < 4; ++k) y[4 * m + k] = py = level(py);
        cb[m] = pb = level(pb);
        cr[m] = pr = level(pr);
    }
    Bits b;
    b.put(1, 1); // marker
    b.put(1, 0); // intra
    b.put(1, 0);
    b.put(5, uint32_t(qp));
    b.put(8, uint32_t(y[0]));
    b.put(8, uint32_t(cb[0]));
    b.put(8, uint32_t(cr[0]));
    b.put(3, 0);
    int last[3] = {y[0], cb[0], cr[0]};
    bool first[3] = {true, true, true};
    auto code = [&](int c, int v) {
        if (first[c]) {
            first[c] = false; // the slice header's value
            return;
        }
        int d = (last[c] - v) & 0xFF;
        if (d > 127) d -= 256;
        put_diff(b, d, c != 0);
        last[c] = v;
    };
    for (size_t m = 0; m < cb.size(); ++m) {
        b.put(1, 1);   // MCBPC: intra, no chroma coefficients
        b.put(4, 0x3); // CBPY: no luma coefficients
        for (int k = 0; k < 4; ++k) code(0, y[4 * m + k]);
        code(1, cb[m]);
        code(2, cr[m]);
    }
    b.flush();
    const std::vector<uint8_t> &frame = b.out;
    if (frame.size() >= 0x4000) {
        fprintf(stderr, "thumbgen rv10dc: frame too large\n");
        return 1;
    }
    std::vector<uint8_t> pkt = {0x81, 0x81};
    const uint16_t sz = uint16_t(0x4000 | frame.size());
    for (int k = 0; k < 2; ++k) {
        pkt.push_back(uint8_t(sz >> 8));
        pkt.push_back(uint8_t(sz));
    }
    pkt.push_back(0);
    pkt.insert(pkt.end(), frame.begin(), frame.end());

    Rm vido;
    vido.put32(34);
    vido.str("VIDO");
    vido.str("RV10");
    vido.put16(uint32_t(w));
    vido.put16(uint32_t(h));
    vido.put16(12);
    vido.put32(0);
    vido.put32(10u << 16);
    vido.put32(0);           // SPO flags
    vido.put32(0x10003000u); // differential DC
    Rm file;
    const std::vector<uint8_t> rm = file.build(vido.out, {pkt}, 100);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(rm.data(), 1, rm.size(), f) != rm.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbgen rv10dc: %s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}
