// thumbgen mpeg4-rvlc IN.m4v OUT.m4v: the texture partitions of a
// data-partitioned I-VOP stream re-coded with the reversible intra
// TCOEF table, reversible_vlc set in the layer header. Everything else
// is copied bit for bit (packet and partition layout unchanged).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../media/thumbnail/decoders/h263/s263td_vlc.h"
#include "../../media/thumbnail/decoders/mpeg4v/smp4vtd_vlc.h"

namespace {

struct Rd {
    const std::vector<uint8_t> *b;
    size_t pos = 0; // bits
    uint32_t peek(int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const size_t p = pos + size_t(i);
            const int bit = p / 8 < b->size() ? ((*b)[p / 8] >> (7 - p % 8)) & 1 : 0;
            v = v << 1 | uint32_t(bit);
        }
        return v;
    }
    uint32_t get(int n)
    {
        const uint32_t v = peek(n);
        pos += size_t(n);
        return v;
    }
    bool end() const { return pos >= b->size() * 8; }
};

struct Wr {
    std::vector<uint8_t> out;
    size_t n = 0;
    void put(uint32_t v, int len)
    {
        for (int i = len - 1; i >= 0; --i) {
            if (n % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void stuff()
    {
        put(0, 1);
        while (n % 8) put(1, 1);
    }
};

// Copies n bits and returns them.
struct Cp {
    Rd r;
    Wr w;
    uint32_t c(int n)
    {
        const uint32_t v = r.get(n);
        w.put(v, n);
        return v;
    }
};

[[noreturn]] void fail(const char *why)
{
    fprintf(stderr, "thumbgen mpeg4-rvlc: %s\n", why);
    exit(1);
}

struct Layer {
    int verid = 1, time_bits = 1, mb_count = 0, dp = 0, resync_disable = 1;
};

int bitlen(unsigned v)
{
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

void vol(Cp &s, Layer &L, int vo_verid)
{
    s.c(32);
    s.c(1);
    s.c(8);
    L.verid = vo_verid;
    if (s.c(1)) {
        L.verid = int(s.c(4));
        s.c(3);
    }
    if (s.c(4) == 15) s.c(16);
    if (s.c(1)) {
        s.c(2);
        s.c(1);
        if (s.c(1)) s.c(79 + 5);
    }
    if (s.c(2) != 0) fail("shape");
    s.c(1);
    const unsigned res = s.c(16);
    s.c(1);
    L.time_bits = res < 2 ? 1 : bitlen(res - 1);
    if (s.c(1)) s.c(L.time_bits);
    s.c(1);
    const unsigned w = s.c(13);
    s.c(1);
    const unsigned h = s.c(13);
    s.c(1);
    L.mb_count = int(((w + 15) / 16) * ((h + 15) / 16));
    s.c(1);
    s.c(1);
    if (s.c(L.verid == 1 ? 1 : 2)) fail("sprite");
    s.c(1);
    if (s.c(1)) fail("quant_type 1 layers are not handled");
    if (L.verid != 1) s.c(1);
    if (!s.c(1)) fail("complexity estimation");
    L.resync_disable = int(s.c(1));
    L.dp = int(s.c(1));
    if (!L.dp) fail("not data-partitioned");
    s.r.get(1);
    s.w.put(1, 1); // reversible_vlc
    if (L.verid != 1) s.c(2);
    s.c(1);
    s.w.stuff();
}

struct Ev {
    int last, run, level;
};

bool tcoef(Rd &r, Ev *e)
{
    using namespace smp4vt_vlc;
    const Tcoef *t = &kIntraLookup[r.peek(12)];
    if (!t->len) return false;
    r.get(t->len);
    if (!t->esc) {
        *e = {t->last, t->run, r.get(1) ? -t->level : t->level};
        return true;
    }
    const int mode = !r.get(1) ? 1 : !r.get(1) ? 2 : 3;
    if (mode == 3) {
        e->last = int(r.get(1));
        e->run = int(r.get(6));
        r.get(1);
        int l = int(r.get(12));
        if (l & 0x800) l -= 0x1000;
        r.get(1);
        e->level = l;
        return true;
    }
    const Tcoef *f = &kIntraLookup[r.peek(12)];
    if (!f->len || f->esc) return false;
    r.get(f->len);
    int run = f->run, mag = f->level;
    if (mode == 1) mag += kIntraLimits.lmax[f->last][run];
    else run += kIntraLimits.rmax[f->last][mag] + 1;
    *e = {f->last, run, r.get(1) ? -mag : mag};
    return true;
}

void put_rvlc(Wr &w, const Ev &e)
{
    using namespace smp4vt_vlc;
    const int mag = e.level < 0 ? -e.level : e.level;
    for (int i = 0; i < 169; ++i)
        if ((i >= kRvlcLast0) == (e.last != 0) && kRvlcRun[i] == e.run && kRvlcLevel[i] == mag) {
            w.put(kRvlcCodes[i].code, kRvlcCodes[i].len);
            w.put(e.level < 0, 1);
            return;
        }
    if (mag == 0 || mag > 2047) fail("level out of the escape's reach");
    w.put(0, 4);
    w.put(1, 1);
    w.put(uint32_t(e.last), 1);
    w.put(uint32_t(e.run), 6);
    w.put(1, 1);
    w.put(uint32_t(mag), 11);
    w.put(1, 1);
    w.put(0, 4);
    w.put(e.level < 0, 1);
}

bool dc(Cp &s, int chroma)
{
    using namespace smp4vt_vlc;
    const Dc &d = (chroma ? kDcChromaLookup : kDcLumaLookup)[s.r.peek(12)];
    if (!d.len) return false;
    s.c(d.len);
    if (d.size) s.c(d.size);
    if (d.size > 8) s.c(1);
    return true;
}

const uint8_t kThr[8] = {32, 13, 15, 17, 19, 21, 23, 0};
const int kDq[4] = {-1, -2, 1, 2};

void vop(Cp &s, const Layer &L)
{
    s.c(32);
    if (s.c(2) != 0) fail("not an I-VOP");
    while (s.c(1)) {
    }
    s.c(1);
    s.c(L.time_bits);
    s.c(1);
    if (!s.c(1)) {
        return;
    }
    int thr = int(s.c(3));
    int qp = int(s.c(5));
    int index = 0;
    bool first = true;
    for (;;) {
        // Partition 1.
        std::vector<int> mbs;
        for (;;) {
            if (s.r.peek(19) == 0x6B001) break;
            if (index >= L.mb_count || s.r.end()) fail("no DC marker");
            uint32_t mcbpc;
            for (;;) {
                const s263t_code &c = s263t_vlc::kMcbpcLookup[s.r.peek(9)];
                if (!c.len) fail("MCBPC");
                s.c(c.len);
                if (c.value != 0xff) {
                    mcbpc = c.value;
                    break;
                }
            }
            int q = qp;
            if ((mcbpc & 7) == 4) {
                q += kDq[s.c(2)];
                q = q < 1 ? 1 : q > 31 ? 31 : q;
                if (first) qp = q;
            }
            const bool use_dc = qp < kThr[thr];
            if (use_dc)
                for (int k = 0; k < 6; ++k)
                    if (!dc(s, k >= 4)) fail("DC size");
            qp = q;
            first = false;
            mbs.push_back(int(mcbpc >> 4));
            ++index;
        }
        s.c(19);
        // Partition 2.
        std::vector<uint8_t> pk;
        for (size_t j = 0; j < mbs.size(); ++j) {
            s.c(1);
            const s263t_code &cb = s263t_vlc::kCbpyLookup[s.r.peek(6)];
            if (!cb.len) fail("CBPY");
            s.c(cb.len);
            pk.push_back(uint8_t(mbs[j] | (cb.value ^ 15) << 2));
        }
        // Textures, re-coded.
        for (size_t j = 0; j < mbs.size(); ++j)
            for (int k = 0; k < 6; ++k) {
                if (!((pk[j] >> (5 - k)) & 1)) continue;
                for (;;) {
                    Ev e;
                    if (!tcoef(s.r, &e)) fail("TCOEF");
                    put_rvlc(s.w, e);
                    if (e.last) break;
                }
            }
        // Stuffing, then the next packet or the VOP's end.
        const int n = 8 - int(s.r.pos % 8);
        s.r.pos += size_t(n);
        s.w.stuff();
        if (L.resync_disable || s.r.peek(17) != 1 || s.r.peek(24) == 1) return;
        s.c(17);
        const int mbn = int(s.c(bitlen(unsigned(L.mb_count - 1))));
        index = mbn;
        qp = int(s.c(5));
        first = true;
        if (s.c(1)) {
            while (s.c(1)) {
            }
            s.c(1);
            s.c(L.time_bits);
            s.c(1);
            if (s.c(2) != 0) fail("packet of another VOP type");
            thr = int(s.c(3));
        }
    }
}

} // namespace

int mpeg4_rvlc(int argc, char **argv)
{
    if (argc != 2) return 2;
    std::ifstream f(argv[0], std::ios::binary);
    const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < in.size(); ++i)
        if (!in[i] && !in[i + 1] && in[i + 2] == 1) at.push_back(i);
    at.push_back(in.size());
    std::vector<uint8_t> out(in.begin(), in.begin() + long(at[0]));
    Layer L;
    int vo_verid = 1;
    for (size_t u = 0; u + 1 < at.size(); ++u) {
        const std::vector<uint8_t> unit(in.begin() + long(at[u]), in.begin() + long(at[u + 1]));
        const uint8_t sc = unit.size() > 3 ? unit[3] : 0;
        Cp s;
        s.r.b = &unit;
        if (sc >= 0x20 && sc <= 0x2F) {
            vol(s, L, vo_verid);
        } else if (sc == 0xB6 && L.mb_count) {
            vop(s, L);
        } else {
            if (sc == 0xB5 && unit.size() > 4 && (unit[4] & 0x80)) vo_verid = (unit[4] >> 3) & 15;
            out.insert(out.end(), unit.begin(), unit.end());
            continue;
        }
        out.insert(out.end(), s.w.out.begin(), s.w.out.end());
    }
    std::ofstream o(argv[1], std::ios::binary);
    o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return o ? 0 : 1;
}
