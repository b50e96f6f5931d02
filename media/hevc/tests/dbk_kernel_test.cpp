// The four vector deblocking kernels against their scalar models: every
// beta x tC with shaped samples, exemption bytes, odd strides, unaligned
// edges; and on guarded pages, the memory a call may and may not touch.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp.h"
#include "srn_internal.h"

namespace {

// Runs the same edge samples through a scalar model and a vector kernel and compares the resulting
// buffers byte for byte, so a wrong sample and a stray write both show. A Kind picks the function
// pair in callRef and callVec and the edge direction in at, through which the tests lay out their
// samples. Filtering is in place, so the model gets a copy taken before the kernel runs. The guard
// test repeats this on a mapping whose pages are closed around the kernel call, where a forbidden
// access faults. The enumerators also index kNames, so both keep one order.
enum Kind { kLumaVer, kLumaHor, kChromaVer, kChromaHor };
const char *const kNames[4] = {"LumaVer", "LumaHor", "ChromaVer", "ChromaHor"};

// The chroma functions take no beta: b is dropped for the two chroma kinds and may be null there.
void callRef(Kind k, uint8_t *e, int32_t s, const uint8_t *b, const uint8_t *t, const uint8_t *p, const uint8_t *q)
{
    switch (k) {
    case kLumaVer: return srnDbkLumaVerRef(e, s, b, t, p, q);
    case kLumaHor: return srnDbkLumaHorRef(e, s, b, t, p, q);
    case kChromaVer: return srnDbkChromaVerRef(e, s, t, p, q);
    case kChromaHor: return srnDbkChromaHorRef(e, s, t, p, q);
    }
}

// Takes the arguments of callRef in the same order, so a test repeats one call and changes only
// who filters.
void callVec(Kind k, uint8_t *e, int32_t s, const uint8_t *b, const uint8_t *t, const uint8_t *p, const uint8_t *q)
{
    switch (k) {
    case kLumaVer: return ruxasDbkLumaVer_8_H265Dec_NEON_Intrinsics(e, s, b, t, p, q);
    case kLumaHor: return ruxasDbkLumaHor_8_H265Dec_NEON_Intrinsics(e, s, b, t, p, q);
    case kChromaVer: return ruxasDbkChromaVer_8_H265Dec_NEON_Intrinsics(e, s, t, p, q);
    case kChromaHor: return ruxasDbkChromaHor_8_H265Dec_NEON_Intrinsics(e, s, t, p, q);
    }
}

// Sample j (-4..3 across the edge) of line i (0..7).
uint8_t *at(Kind k, uint8_t *e, int32_t stride, int line, int j)
{
    const bool ver = k == kLumaVer || k == kChromaVer;
    return ver ? e + (ptrdiff_t)line * stride + j : e + line + (ptrdiff_t)j * stride;
}

// Samples around the edge shaped like decoded video: per segment a base,
// a slope, a step at the edge and some noise, sometimes near 0 or 255.
void shapeEdge(Kind k, uint8_t *e, int32_t stride, std::mt19937 &rng)
{
    // Each segment of four lines gets its own shape, as it also has its own beta, tC and exemption
    // bytes; a kernel that mixed up the two halves would then differ from the model.
    for (int seg = 0; seg < 2; seg++) {
        const int pick = (int)(rng() % 8);
        // One pick in eight gives a base of 0..11 and one gives 243..255, where the filtered
        // values meet the clipping to 8 bits.
        const int base = pick == 0 ? (int)(rng() % 12) : pick == 1 ? 243 + (int)(rng() % 13) : (int)(rng() % 256);
        const int slope = (int)(rng() % 7) - 3;
        // A third of the steps span -40..40, the others -8..8, so that small steps, which look
        // like coding artefacts, are the common case.
        const int step = rng() % 3 == 0 ? (int)(rng() % 81) - 40 : (int)(rng() % 17) - 8;
        const int noise = (int)(rng() % 4 == 0 ? rng() % 9 : rng() % 3);
        for (int line = 4 * seg; line < 4 * seg + 4; line++)
            for (int j = -4; j < 4; j++) {
                // The sum can leave the sample range and is clipped below: base 250, slope 3 and
                // step 8 give 267 at j = 3, stored as 255. With noise 0 no random number is drawn.
                int v = base + slope * j + (j >= 0 ? step : 0) + (noise ? (int)(rng() % (2 * noise + 1)) - noise : 0);
                *at(k, e, stride, line, j) = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    }
}

// Zero and several nonzero values, among them 2 and 0x80, whose lowest bit is clear: a kernel that
// looked at a single bit would not treat them all alike.
constexpr uint8_t kExempt[5] = {0, 1, 2, 0x80, 0xff};

TEST(SornetDbkKernels, EveryBetaTcEqualsModel)
{
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(53);
    int changed = 0, calls = 0;
    for (int k = 0; k < 4; k++) {
        const Kind kind = (Kind)k;
        const bool luma = kind == kLumaVer || kind == kLumaHor;
        for (int beta = 0; beta <= 64; beta++)
            for (int tc = 0; tc <= 24; tc++)
                for (int rep = 0; rep < 4; rep++) {
                    // Without a beta argument the other 64 rounds would only repeat the chroma
                    // cases. This leaves 13000 luma and 200 chroma calls.
                    if (!luma && beta)
                        continue;
                    // At least 9, so the eight samples across a vertical edge, or along a
                    // horizontal one, fit within one stride.
                    const int32_t stride = 9 + (int32_t)(rng() % 40);  // odd and even strides
                    const int misalign = (int)(rng() % 16);
                    std::vector<uint8_t> a((size_t)stride * 16 + 32);
                    for (auto &v : a)
                        v = (uint8_t)rng();
                    // Six rows and at least six columns lie before the edge sample and more than
                    // eight rows follow it, so the 8x8 area of either direction stays inside the
                    // vector with room for stray writes to show.
                    uint8_t *e = a.data() + (ptrdiff_t)stride * 6 + 6 + misalign;
                    shapeEdge(kind, e, stride, rng);
                    // Segment 1: the mirrored pair, or both the same, or off.
                    const int form = rep & 3;
                    // For beta 10 and tC 5 the four repetitions give beta 10/54, 10/10 and twice
                    // 10/random, with tC 5/19, 5/5, 5/0 and 5/random.
                    const uint8_t b2[2] = {(uint8_t)beta, (uint8_t)(form == 0 ? 64 - beta : form == 1 ? beta : rng() % 65)};
                    const uint8_t t2[2] = {(uint8_t)tc, (uint8_t)(form == 0 ? 24 - tc : form == 1 ? tc : form == 2 ? 0 : rng() % 25)};
                    // The second draw can also give index 0, so a byte is zero in 3/5 + 2/5 * 1/5
                    // = 68 % of the draws and plain filtering stays the common case.
                    const uint8_t noP[2] = {kExempt[rng() % 5 < 3 ? 0 : rng() % 5], kExempt[rng() % 5 < 3 ? 0 : rng() % 5]};
                    const uint8_t noQ[2] = {kExempt[rng() % 5 < 3 ? 0 : rng() % 5], kExempt[rng() % 5 < 3 ? 0 : rng() % 5]};
                    const uint8_t lumaBeta[2] = {b2[0], b2[1]};
                    const uint8_t *bp = luma ? lumaBeta : nullptr;
                    std::vector<uint8_t> ref = a;
                    // The edge pointer belongs to a, so its offset is carried over to the copy.
                    callRef(kind, ref.data() + (e - a.data()), stride, bp, t2, noP, noQ);
                    const std::vector<uint8_t> before = a;
                    callVec(kind, e, stride, bp, t2, noP, noQ);
                    calls++;
                    // Counts the calls in which the model altered at least one sample; equality
                    // alone would also hold if both sides left the input as it was.
                    changed += ref != before;
                    ASSERT_EQ(ref, a) << kNames[k] << " beta " << (int)b2[0] << "/" << (int)b2[1] << " tc " << (int)t2[0]
                                      << "/" << (int)t2[1] << " noP " << (int)noP[0] << "/" << (int)noP[1] << " noQ "
                                      << (int)noQ[0] << "/" << (int)noQ[1] << " stride " << stride;
                }
    }
    // The shaped samples must make the filters work, not only the early exits.
    EXPECT_GT(changed, calls / 3) << changed << " of " << calls;
}

// Twelve rows (-4..7 around the edge row) of two pages each; each page's
// protection is set on its own. Horizontal edges put columns 0-3 at the end
// of a row's left page and 4-7 at the start of its right page; vertical
// edges sit in the middle of the left page.
struct Guarded {
    // Declared before stride, which is computed from it. With 4096-byte pages a row is 8192 bytes
    // and the twelve rows take 98304.
    size_t page;
    int32_t stride;
    uint8_t *base;
    Guarded() : page((size_t)sysconf(_SC_PAGESIZE)), stride((int32_t)(2 * page))
    {
        // A failed mmap leaves MAP_FAILED in base. The test must check for it before the first
        // access, and the destructor then has nothing to unmap.
        base = (uint8_t *)mmap(nullptr, 24 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~Guarded()
    {
        if (base != MAP_FAILED)
            munmap(base, 24 * page);
    }
    // Row 0 is the fifth row of the mapping, which leaves room for rows -4..-1. With 4096-byte
    // pages a horizontal edge starts at 4 * 8192 + 4092, four bytes before a page boundary.
    uint8_t *edge(Kind k) const
    {
        const bool ver = k == kLumaVer || k == kChromaVer;
        return base + 4 * (size_t)stride + (ver ? page / 2 : page - 4);
    }
    // Row r (-4..7), half 0 (left page) or 1 (right page).
    void protect(int r, int half, int prot) const { mprotect(base + (size_t)(r + 4) * stride + half * page, page, prot); }
    // Opens or closes the whole mapping; it has to be open again before the test fills or compares
    // it.
    void protectAll(int prot) const
    {
        for (int r = -4; r < 8; r++)
            for (int h = 0; h < 2; h++)
                protect(r, h, prot);
    }
};

struct GuardCase {
    const char *what;
    Kind kind;
    uint8_t tc[2];
    // Used for both segments; the chroma kinds ignore it.
    uint8_t beta;
    // Protection of row r, half h: PROT_NONE where the call may not read,
    // PROT_READ where it may read but not write.
    int (*prot)(int r, int h);
};

const GuardCase kGuardCases[] = {
    {"ChromaHor tc0 = 0 reads nothing of columns 0-3", kChromaHor, {0, 9}, 0,
     [](int r, int h) { return h == 0 || r < -2 || r > 1 ? PROT_NONE : PROT_READ | PROT_WRITE; }},
    {"ChromaHor tc1 = 0 reads nothing of columns 4-7", kChromaHor, {9, 0}, 0,
     [](int r, int h) { return h == 1 || r < -2 || r > 1 ? PROT_NONE : PROT_READ | PROT_WRITE; }},
    {"ChromaHor writes rows -1 and 0 only", kChromaHor, {9, 9}, 0,
     [](int r, int) { return r == -2 || r == 1 ? PROT_READ : r < -2 || r > 1 ? PROT_NONE : PROT_READ | PROT_WRITE; }},
    {"ChromaVer tc1 = 0 touches no row 4-7", kChromaVer, {9, 0}, 0,
     [](int r, int h) { return h == 0 && r >= 0 && r < 4 ? PROT_READ | PROT_WRITE : PROT_NONE; }},
    {"ChromaVer tc0 = 0 touches no row 0-3", kChromaVer, {0, 9}, 0,
     [](int r, int h) { return h == 0 && r >= 4 ? PROT_READ | PROT_WRITE : PROT_NONE; }},
    {"LumaVer with both tc 0 touches nothing", kLumaVer, {0, 0}, 64, [](int, int) { return PROT_NONE; }},
    {"LumaHor with both tc 0 writes nothing", kLumaHor, {0, 0}, 64, [](int, int) { return PROT_READ; }},
    {"LumaVer with beta 0 reads rows 0, 3, 4, 7 only", kLumaVer, {9, 9}, 0,
     [](int r, int h) { return h == 0 && (r == 0 || r == 3 || r == 4 || r == 7) ? PROT_READ : PROT_NONE; }},
    {"LumaVer tc1 = 0 writes no row 4-7", kLumaVer, {9, 0}, 64,
     [](int r, int h) { return h || r < 0 ? PROT_NONE : r < 4 ? PROT_READ | PROT_WRITE : PROT_READ; }},
    {"LumaVer tc0 = 0 writes no row 0-3", kLumaVer, {0, 9}, 64,
     [](int r, int h) { return h || r < 0 ? PROT_NONE : r >= 4 ? PROT_READ | PROT_WRITE : PROT_READ; }},
    {"LumaHor tc1 = 0 writes nothing of columns 4-7", kLumaHor, {9, 0}, 64,
     [](int r, int h) { return r > 3 ? PROT_NONE : h ? PROT_READ : PROT_READ | PROT_WRITE; }},
    {"LumaHor tc0 = 0 writes nothing of columns 0-3", kLumaHor, {0, 9}, 64,
     [](int r, int h) { return r > 3 ? PROT_NONE : h ? PROT_READ | PROT_WRITE : PROT_READ; }},
};

// A forbidden access ends in a fault rather than a failed expectation; the comparison at the end
// covers the values and stray writes within open pages.
TEST(SornetDbkKernels, GuardPagesHoldTheMemoryRanges)
{
    Guarded g;
    ASSERT_NE(g.base, MAP_FAILED);
    std::mt19937 rng(7);
    for (const GuardCase &c : kGuardCases)
        for (int fill = 0; fill < 3; fill++) {
            SCOPED_TRACE(c.what);
            g.protectAll(PROT_READ | PROT_WRITE);
            for (size_t i = 0; i < 24 * g.page; i++)
                g.base[i] = (uint8_t)rng();
            uint8_t *e = g.edge(c.kind);
            // A step the strong filter takes, one the normal filter takes,
            // and a ramp with noise.
            for (int line = 0; line < 8; line++)
                for (int j = -4; j < 4; j++) {
                    // Fill 1 gives 78, 81, 84, 87 | 104, 106, 108, 110. Both sides are straight
                    // lines, but |p3 - p0| + |q0 - q3| = 15 is not below beta / 8 = 8 for beta 64,
                    // which rules out the strong filter. Fill 0 gives 0 there and a step of 6,
                    // below the limit of 23 for tC 9.
                    const int v = fill == 0   ? (j < 0 ? 100 : 106)
                                  : fill == 1 ? (j < 0 ? 90 + 3 * j : 104 + 2 * j)
                                              : 120 + 2 * j + (int)(rng() % 3);
                    *at(c.kind, e, g.stride, line, j) = (uint8_t)v;
                }
            const uint8_t beta[2] = {c.beta, c.beta}, zero[2] = {0, 0};
            const bool luma = c.kind == kLumaVer || c.kind == kLumaHor;
            std::vector<uint8_t> ref(g.base, g.base + 24 * g.page);
            // The model runs on heap memory, so the page protections apply to the kernel alone.
            callRef(c.kind, ref.data() + (e - g.base), g.stride, luma ? beta : nullptr, c.tc, zero, zero);
            for (int r = -4; r < 8; r++)
                for (int h = 0; h < 2; h++)
                    g.protect(r, h, c.prot(r, h));
            callVec(c.kind, e, g.stride, luma ? beta : nullptr, c.tc, zero, zero);
            // The comparison reads all 24 pages, so they must be readable first.
            g.protectAll(PROT_READ | PROT_WRITE);
            EXPECT_EQ(0, std::memcmp(ref.data(), g.base, ref.size())) << "fill " << fill;
        }
}

// The table order differs from Kind: horizontal comes before vertical, so a Kind value cannot
// serve as a slot offset.
TEST(SornetDbkKernels, TableHoldsEachKernelTwice)
{
    RuxaH265DecState st{};
    appiDspInit_H265Dec(&st, 8);
    EXPECT_EQ(st.dsp.slot[50], (RuxaH265Kernel)ruxasDbkLumaHor_8_H265Dec_NEON_Intrinsics);
    EXPECT_EQ(st.dsp.slot[51], (RuxaH265Kernel)ruxasDbkLumaVer_8_H265Dec_NEON_Intrinsics);
    EXPECT_EQ(st.dsp.slot[52], (RuxaH265Kernel)ruxasDbkChromaHor_8_H265Dec_NEON_Intrinsics);
    EXPECT_EQ(st.dsp.slot[53], (RuxaH265Kernel)ruxasDbkChromaVer_8_H265Dec_NEON_Intrinsics);
    // Slots 54 to 57 repeat 50 to 53 in the same order.
    for (int i = 50; i < 54; i++)
        EXPECT_EQ(st.dsp.slot[i], st.dsp.slot[i + 4]) << i;
}

} // namespace
