// The merge against a float64 numpy model of the shading, inversion,
// gains, least-squares fit and quantisation: with gains of 1 every
// merged value lies within 1 of the model's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

namespace {

// Seeded random profiles go through MergeProfiles in-process and through a Python model run as a
// separate process, and the two results are compared entry by entry. The generator makes each
// reference and profile, model_merge hands them over as text files and parses the printed numbers,
// and the test tolerates a difference of 1. The fixed seed and order of draws keep the inputs the
// same on every run.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    int below(int n) { return static_cast<int>(((s = s * 1664525u + 1013904223u) >> 8) % n); }
};

std::vector<int> model_merge(const quillat_test::TempDir &dir, std::vector<int> ref, std::vector<int> p)
{
    std::string rf = dir.file("ref.txt"), pf = dir.file("p.txt");
    SaveData(ref.data(), rf.data(), 192);
    SaveData(p.data(), pf.data(), 192);
    int status = 0;
    const std::string out = quillat_test::run_capture(
        "/usr/bin/python3 " + quillat_test::source_dir() +
            "/camera/lensmerge/tests/peer/quillat_model.py merge " + rf + " " + pf,
        &status);
    EXPECT_EQ(status, 0);
    std::vector<int> v;
    for (double d : quillat_test::parse_doubles(out))
        v.push_back(static_cast<int>(d));
    return v;
}

TEST(MergeModel, WithinOneOfTheFloat64Model)
{
    quillat_test::TempDir dir;
    Lcg g(15101);
    int differing = 0, total = 0;
    // Upper bounds are exclusive: the first range draws luma 0 to 89 and chroma 90 to 169.
    struct Range {
        int lumaMax, chromaLo, chromaHi;
    } ranges[] = {{90, 90, 170}, {40, 115, 141}, {200, 60, 250}};
    for (const Range &r : ranges) {
        std::vector<int> ref(192), p[3];
        for (int i = 0; i < 192; i++)
            ref[i] = i < 64 ? g.below(r.lumaMax) : r.chromaLo + g.below(r.chromaHi - r.chromaLo);
        for (std::vector<int> &q : p) {
            q.resize(192);
            for (int i = 0; i < 192; i++)
                q[i] = i < 64 ? g.below(r.lumaMax) : r.chromaLo + g.below(r.chromaHi - r.chromaLo);
        }
        // The merge overwrites the profiles it is given, so it works on copies and the model still
        // gets the unmerged p[k].
        std::vector<int> merged[3] = {p[0], p[1], p[2]};
        // The second three white balance values repeat the first three, so each ratio is 1 and so
        // is each gain.
        std::vector<int> rr = ref, wb = {100, 120, 90, 100, 120, 90};
        ASSERT_EQ(MergeProfiles(rr.data(), merged[0].data(), merged[1].data(), merged[2].data(),
                                wb.data(), 192),
                  1);
        for (int k = 0; k < 3; k++) {
            const std::vector<int> want = model_merge(dir, ref, p[k]);
            // Stops here if the script printed too little, since the loop below indexes want up to
            // 191.
            ASSERT_EQ(want.size(), 192u);
            for (int i = 0; i < 192; i++) {
                EXPECT_LE(std::abs(merged[k][i] - want[i]), 1)
                    << "luma max " << r.lumaMax << " profile " << k << " entry " << i;
                differing += merged[k][i] != want[i];
                total++;
            }
        }
    }
    std::printf("%d of %d merged values differ from the float64 model by 1\n", differing, total);
}

}  // namespace
