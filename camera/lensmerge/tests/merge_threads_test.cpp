// The threaded merge and Quillat: the same profiles as the plain merge,
// the merge's numeric cases, and the inputs left as they were.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include <platform/log_capture.h>
#include <quillat/quillat.h>

namespace {

using Profile = std::vector<int>;

// Runs the plain merge, the threaded merge and the Quillat entry point on the same sets of
// profiles and requires identical integers from all three. The helper merged copies a set, merges
// the copy in place with either variant and returns it, so the set passed in stays available for
// comparison. Neutral and hand-shaped profiles pin the numbers themselves, and seeded random ones
// compare the variants. The rest covers the log lines, null pointers, outputs that alias inputs,
// and two merges running at once.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    int below(int n) { return static_cast<int>(((s = s * 1664525u + 1013904223u) >> 8) % n); }
};

// The 64 luma entries are 0 and the 128 chroma entries are 128.
Profile neutral()
{
    Profile p(192, 128);
    std::fill(p.begin(), p.begin() + 64, 0);
    return p;
}

// Luma is drawn from 0 to 89 and chroma from 90 to 169. Each call advances g, so the order of
// calls decides which profile a test gets.
Profile random_profile(Lcg &g)
{
    Profile p(192);
    for (int i = 0; i < 192; i++)
        p[i] = i < 64 ? g.below(90) : 90 + g.below(80);
    return p;
}

// One reference and the three profiles that are merged with it. Copying a Set copies all four
// buffers, which the tests rely on to keep their inputs.
struct Set {
    Profile ref, p[3];
};

Set merged(const Set &in, std::vector<int> wb, bool threaded, int *rc = nullptr)
{
    Set s = in;
    // Both variants take the same arguments, so one call serves for either. The results replace
    // s.p, and the status goes out only if the caller asked for it.
    const int r = (threaded ? MergeProfiles_OPT : MergeProfiles)(s.ref.data(), s.p[0].data(),
                                                               s.p[1].data(), s.p[2].data(),
                                                               wb.data(), 192);
    if (rc)
        *rc = r;
    return s;
}

const std::vector<int> kEqualWb = {100, 100, 100, 100, 100, 100};

TEST(MergeThreads, NeutralInNeutralOut)
{
    Set in{neutral(), {neutral(), neutral(), neutral()}};
    for (bool threaded : {false, true}) {
        int rc = 0;
        Set out = merged(in, kEqualWb, threaded, &rc);
        EXPECT_EQ(rc, 1);
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 192; i++)
                ASSERT_EQ(out.p[k][i], i < 64 ? 1 : 128) << threaded << " " << k << " " << i;
        EXPECT_EQ(out.ref, in.ref);
    }
}

TEST(MergeThreads, RaisedEdgesKeepTheirPlaces)
{
    // Luma 0 over the central 4 x 4 points, rising towards the edges.
    Profile p = neutral();
    for (int c = 0; c < 8; c++)
        for (int r = 0; r < 8; r++) {
            // Steps away from the central block: 2, 1, 0, 0, 0, 0, 1, 2 for indices 0 to 7.
            const int dc = c < 2 ? 2 - c : c > 5 ? c - 5 : 0;
            const int dr = r < 2 ? 2 - r : r > 5 ? r - 5 : 0;
            // The weights 6 and 1 tell the two directions apart, and the extra 3 tells column 0
            // from column 7, so a transposed or column-mirrored result would fail. Entry 0 is 6 *
            // 4 + 4 + 3 = 31.
            p[c * 8 + r] = 6 * dc * dc + dr * dr + (c == 0 ? 3 : 0);
        }
    Set in{neutral(), {p, p, p}};
    Set out = merged(in, kEqualWb, true);
    for (int i = 0; i < 64; i++) {
        // For 31 this gives 31.95, and the tolerance of 1.5 leaves room for the fit and the
        // rounding.
        const double want = 1.01 * p[i] + 0.64;
        EXPECT_NEAR(out.p[0][i], want, 1.5) << i << " from " << p[i];
    }
    EXPECT_EQ(p[0], 31);  // 31 becomes 32 or 33
    EXPECT_GE(out.p[0][0], 32);
    EXPECT_LE(out.p[0][0], 33);
    for (int i = 64; i < 192; i++)
        EXPECT_EQ(out.p[0][i], 128) << i;
}

TEST(MergeThreads, WhiteBalanceAppliedAfterTheMerge)
{
    Set in{neutral(), {neutral(), neutral(), neutral()}};
    // The gains are 1.2 and 0.8 for chroma and 1.25 for luma, applied to the merged values 128 and
    // 1.
    Set out = merged(in, {100, 100, 100, 120, 100, 80}, true);
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 192; i++) {
            // luma 1: trunc(65 * 1.25 + 0.5) - 64; chroma 128 * 1.2 and 128 * 0.8
            const int want = i < 64 ? 17 : i < 128 ? 154 : 102;
            ASSERT_EQ(out.p[k][i], want) << k << " " << i;
        }
}

TEST(MergeThreads, ThreadedEqualsPlain)
{
    Lcg g(101);
    for (int round = 0; round < 4; round++) {
        // Braced initialisers are evaluated from left to right, so the draws from g have a fixed
        // order.
        Set in{random_profile(g), {random_profile(g), random_profile(g), random_profile(g)}};
        std::vector<int> wb = {90 + g.below(30), 100, 90 + g.below(30),
                               90 + g.below(30), 100, 90 + g.below(30)};
        // The comparison is exact, with no tolerance: threading must not change a single rounding.
        Set a = merged(in, wb, false), b = merged(in, wb, true);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(a.p[k], b.p[k]) << round << " " << k;
        EXPECT_EQ(b.ref, in.ref);
    }
}

TEST(MergeThreads, TimeIsLogged)
{
    Set in{neutral(), {neutral(), neutral(), neutral()}};
    platform::log_capture_begin();
    merged(in, kEqualWb, true);
    std::vector<std::string> lines = platform::log_capture_end();
    int merges = 0, flows = 0;
    // Each comparison adds 0 or 1. One merge logs a single total and one flow line for each of its
    // three profiles.
    for (const std::string &l : lines) {
        merges += l.rfind("D/YUVCA: merge time cost:", 0) == 0 && l.find(" ms") != std::string::npos;
        flows += l.rfind("D/YUVCA: CCalibrationFlow::Processing time cost:", 0) == 0;
    }
    EXPECT_EQ(merges, 1);
    EXPECT_EQ(flows, 3);
}

TEST(Quillat, NullAnywhereTouchesNothing)
{
    Lcg g(7);
    Profile buf[8];
    for (Profile &b : buf)
        b = random_profile(g);
    // Argument 4 is the white balance. Its six values are padded with 5 to the length of the other
    // buffers.
    buf[4] = {100, 100, 100, 120, 100, 80};
    buf[4].resize(192, 5);
    // Leaves out one of the eight pointers at a time. The other seven buffers are valid and must
    // come back unchanged, outputs included.
    for (int gap = 0; gap < 8; gap++) {
        Profile copy[8];
        int *ptr[8];
        for (int i = 0; i < 8; i++) {
            copy[i] = buf[i];
            ptr[i] = i == gap ? nullptr : copy[i].data();
        }
        EXPECT_EQ(Quillat(ptr[0], ptr[1], ptr[2], ptr[3], ptr[4], ptr[5], ptr[6], ptr[7]), 0) << gap;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(copy[i], buf[i]) << gap << " " << i;
    }
}

TEST(Quillat, OutputsHoldTheMergeAndInputsStay)
{
    Lcg g(8);
    Set in{random_profile(g), {random_profile(g), random_profile(g), random_profile(g)}};
    std::vector<int> wb = {100, 110, 95, 120, 100, 80};
    Set want = merged(in, wb, false);
    Set s = in;
    // Unlike MergeProfiles, Quillat writes to separate buffers. Starting them at -1 shows that
    // every entry is filled.
    Profile out[3] = {Profile(192, -1), Profile(192, -1), Profile(192, -1)};
    EXPECT_EQ(Quillat(s.ref.data(), s.p[0].data(), s.p[1].data(), s.p[2].data(), wb.data(),
                      out[0].data(), out[1].data(), out[2].data()),
              1);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(s.p[k], in.p[k]) << k;
        EXPECT_EQ(out[k], want.p[k]) << k;
    }
    EXPECT_EQ(s.ref, in.ref);

    // Outputs that are the inputs get the merge.
    EXPECT_EQ(Quillat(s.ref.data(), s.p[0].data(), s.p[1].data(), s.p[2].data(), wb.data(),
                      s.p[0].data(), s.p[1].data(), s.p[2].data()),
              1);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(s.p[k], want.p[k]) << k;

    // A white balance of 0 is refused with nothing written.
    std::vector<int> zero = {100, 100, 100, 0, 100, 80};
    // One buffer stands in for all three outputs, so a write through any of them would show.
    Profile untouched(192, -1);
    EXPECT_EQ(Quillat(in.ref.data(), in.p[0].data(), in.p[1].data(), in.p[2].data(), zero.data(),
                      untouched.data(), untouched.data(), untouched.data()),
              0);
    EXPECT_EQ(untouched, Profile(192, -1));
}

TEST(Quillat, SeparateCallsAtOnce)
{
    // Two threaded merges on separate buffers from two threads.
    Lcg g(9);
    Set in[2];
    for (Set &s : in)
        s = Set{random_profile(g), {random_profile(g), random_profile(g), random_profile(g)}};
    // The expected results come from plain merges made one after the other before any thread
    // starts.
    Set want[2] = {merged(in[0], kEqualWb, false), merged(in[1], kEqualWb, false)};
    Set got[2] = {in[0], in[1]};
    std::vector<int> wb[2] = {kEqualWb, kEqualWb};
    // A lambda without captures converts to the function pointer that pthread_create takes, so all
    // it needs comes in through arg.
    auto body = [](void *arg) -> void * {
        auto *pair = static_cast<std::pair<Set *, std::vector<int> *> *>(arg);
        Set &s = *pair->first;
        MergeProfiles_OPT(s.ref.data(), s.p[0].data(), s.p[1].data(), s.p[2].data(),
                          pair->second->data(), 192);
        return nullptr;
    };
    // The threads read these pairs through pointers, so the array has to outlive them; the joins
    // below ensure that.
    std::pair<Set *, std::vector<int> *> args[2] = {{&got[0], &wb[0]}, {&got[1], &wb[1]}};
    pthread_t t[2];
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(pthread_create(&t[i], nullptr, body, &args[i]), 0);
    for (pthread_t &th : t)
        pthread_join(th, nullptr);
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(got[i].p[k], want[i].p[k]);
}

}  // namespace
