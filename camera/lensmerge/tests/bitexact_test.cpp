// The float and double results, and the merged profiles, are the same bits
// on every target: fixed inputs, a hash of the result bits, one constant
// for x86-64 and ARM.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

namespace {

// Feeds fixed pseudo-random input through the fit, the matrix inverse, the smoothing filters and
// the profile merge, and compares a hash of the raw result bytes with one constant per helper.
// Each helper seeds its own Lcg, fills its input in a set order and passes the output to Fnv. The
// number and order of draws are thus part of the expected value: one extra call to next shifts all
// later input.
struct Fnv {
    uint64_t h = 1469598103934665603ULL;
    void add(const void *p, size_t n)
    {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 1099511628211ULL;
        }
    }
};

// A small integer generator, the same on every target.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    // next returns 24 bits, which a float holds exactly, so the division by 2^24 is exact and the
    // result stays below 1. Seed 1 first draws 3967065, about 0.2365.
    float unit() { return static_cast<float>(next()) / 16777216.0f; }
};

uint64_t fit_hash()
{
    const int w = 200, h = 150;
    std::vector<float> in(w * h);
    Lcg g(1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            in[y * w + x] = 1.0f + 0.003f * static_cast<float>((x - 100) * (x - 100) + (y - 75) * (y - 75)) /
                                       100.0f + 0.01f * g.unit();
    CBSPLineInterpolation fit;
    std::vector<float> out(64);
    fit.Processing(out.data(), in.data(), w, h, 8, 8);
    Fnv f;
    f.add(out.data(), out.size() * sizeof(float));
    return f.h;
}

uint64_t inverse_hash()
{
    Fnv f;
    Lcg g(2);
    for (int n = 1; n <= 12; n++) {
        CMatrix a(n, n);
        // i % (n + 1) is 0 on the diagonal, as at 0, 4 and 8 for n = 3. Adding n lifts those
        // entries to at least n - 1, while the others stay within 1 of zero.
        for (int i = 0; i < n * n; i++)
            a.m_pData[i] = g.unit() * 2.0f - 1.0f + ((i % (n + 1)) == 0 ? static_cast<float>(n) : 0.0f);
        CMatrix inv = a.Inversed();
        f.add(inv.m_pData, sizeof(float) * n * n);
    }
    return f.h;
}

uint64_t smooth_hash()
{
    const int w = 37, h = 29;
    std::vector<double> img(w * h), out(w * h);
    Lcg g(3);
    for (double &v : img)
        v = g.next() / 65536.0;
    Fnv f;
    CGaussianSmoothFilter gauss;
    gauss.Processing(out.data(), img.data(), w, h);
    // Hashed now because the median filter writes into the same buffer.
    f.add(out.data(), out.size() * sizeof(double));
    CMedianSmoothFilter median;
    median.Processing(out.data(), img.data(), w, h);
    f.add(out.data(), out.size() * sizeof(double));
    return f.h;
}

uint64_t merge_hash()
{
    Lcg g(4);
    std::vector<int> p[4];
    for (std::vector<int> &q : p) {
        q.resize(192);
        for (int i = 0; i < 192; i++)
            q[i] = i < 64 ? static_cast<int>(g.next() % 90) : 90 + static_cast<int>(g.next() % 80);
    }
    int wb[6] = {100, 110, 95, 120, 100, 80};
    MergeProfiles(p[0].data(), p[1].data(), p[2].data(), p[3].data(), wb, 192);
    Fnv f;
    for (int k = 1; k < 4; k++)
        f.add(p[k].data(), p[k].size() * sizeof(int));
    return f.h;
}

TEST(BitExact, SameBitsOnEveryTarget)
{
    EXPECT_EQ(fit_hash(), 0xc539ba75e7b6386bULL);
    EXPECT_EQ(inverse_hash(), 0xd7a21218939dc18cULL);
    EXPECT_EQ(smooth_hash(), 0xf9173d93c141c39fULL);
    EXPECT_EQ(merge_hash(), 0x41c8134d8104836eULL);
}

}  // namespace
