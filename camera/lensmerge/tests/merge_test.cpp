// Merge helpers, profile text files and the merge tool (single thread).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "merge_tool.h"
#include "peer_util.h"

namespace {

using quillat_test::TempDir;

// Checks the merge helpers one at a time on hand-computed numbers, then the profile text files,
// then the command-line tool that joins them. The tool tests call quillat_merge_main directly with
// file paths and take a plain MergeProfiles call on the same data as the expected result. LoadData
// fills up a short file without reporting it, so the tests that need a full profile look at the
// text or at the tool's exit value as well. Refusals are checked twice over: by the return value,
// and by buffers or output files that must not have changed or appeared.
TEST(Merge, Version)
{
    EXPECT_STREQ(GetQuillatVersion(), "1.0.1");
    EXPECT_EQ(GetQuillatVersion(), QuillatVersion);
}

TEST(Merge, WhiteBalanceGains)
{
    int wb[6] = {100, 100, 100, 120, 100, 80};
    double g[3];
    // The outer ratios are 120/100 = 1.2 and 80/100 = 0.8. The smaller one, 0.8, sets the middle
    // gain to 1/0.8 = 1.25, while the outer gains stay the plain ratios.
    WBGainCalculation(g, wb);
    EXPECT_DOUBLE_EQ(g[1], 1.25);
    EXPECT_NEAR(g[0], 1.2, 1e-12);
    EXPECT_NEAR(g[2], 0.8, 1e-12);

    int warm[6] = {50, 100, 200, 80, 100, 240};  // r1 1.6, r2 1.2: m capped at 1
    WBGainCalculation(g, warm);
    EXPECT_DOUBLE_EQ(g[1], 1.0);
    EXPECT_NEAR(g[0], 1.6, 1e-12);
    EXPECT_NEAR(g[2], 1.2, 1e-12);

    // A zero or negative value in any of the six places resets all three gains to exactly 1, not
    // just the gain it belongs to.
    for (int bad = 0; bad < 6; bad++) {
        for (int v : {0, -5}) {
            int w[6] = {100, 100, 100, 120, 100, 80};
            w[bad] = v;
            WBGainCalculation(g, w);
            EXPECT_EQ(g[0], 1.0);
            EXPECT_EQ(g[1], 1.0);
            EXPECT_EQ(g[2], 1.0);
        }
    }
}

TEST(Merge, AdjustModuleProfile)
{
    std::vector<int> p(192, 0);
    for (int i = 64; i < 192; i++)
        p[i] = 128;
    // 255 becomes trunc(319 * 1.25 + 0.5) - 64 = 335, which clamps back to 255.
    p[1] = 255;
    p[2] = -70;  // below the luma range: trunc(-6 * 1.25 + 0.5) - 64 clamps to 0
    p[64] = 200;
    // The first 64 entries take g[1], entries 64 to 127 take g[0] and entries 128 to 191 take
    // g[2]. Luma is scaled with an offset of 64 that is taken off again afterwards; chroma is
    // scaled as it stands.
    double g[3] = {1.2, 1.25, 0.8};
    AdjustModuleProfile(p.data(), g, 192);
    EXPECT_EQ(p[0], 16);  // trunc(64 * 1.25 + 0.5) - 64
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[64], 240);
    EXPECT_EQ(p[65], 154);  // 153.6
    EXPECT_EQ(p[128], 102);  // 102.4

    std::vector<int> q(192, 200);
    double up[3] = {1.5, 1.0, 1.5};
    AdjustModuleProfile(q.data(), up, 192);
    // With a gain of 1 the luma offset cancels out: trunc(264 + 0.5) - 64 = 200.
    EXPECT_EQ(q[0], 200);
    EXPECT_EQ(q[64], 255);   // 300 clamps
    EXPECT_EQ(q[191], 255);

    // Gains that are not numbers cannot reach an integer conversion.
    std::vector<int> r(192, 100);
    double nan[3] = {NAN, NAN, NAN};
    AdjustModuleProfile(r.data(), nan, 192);
    // Both luma and chroma come out as 0 rather than keeping their 100.
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[100], 0);
}

TEST(Merge, ReverseImage)
{
    CCFAImage img;
    ASSERT_EQ(img.SetSize(7, 1, 1), 1);
    const unsigned short in[7] = {0, 1, 64, 65, 128, 1023, 65535};
    // These fit 65536 divided by the input and truncated, with inputs under 65 counted as 65:
    // 65536 / 65 gives 1008, 65536 / 1023 gives 64 and 65536 / 65535 gives 1. The input 0
    // therefore never becomes a divisor.
    const unsigned short want[7] = {1008, 1008, 1008, 1008, 512, 64, 1};
    std::memcpy(img.m_pData, in, sizeof in);
    EXPECT_EQ(ReverseImage(&img), 1);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(img.m_pData[i], want[i]) << in[i];
    // An image without a size is refused in the same way as a null pointer.
    CCFAImage empty;
    EXPECT_EQ(ReverseImage(&empty), 0);
    EXPECT_EQ(ReverseImage(nullptr), 0);
}

TEST(Merge, RefusedArgumentsChangeNothing)
{
    // Each buffer has its own constant, so the comparisons at the end would show a write to any of
    // them.
    std::vector<int> ref(192, 10), p1(192, 20), p2(192, 30), p3(192, 40);
    int wb[6] = {100, 100, 100, 100, 100, 100};
    EXPECT_EQ(MergeProfiles(ref.data(), p1.data(), p2.data(), p3.data(), wb, 191), 0);
    EXPECT_EQ(MergeProfiles(ref.data(), p1.data(), p2.data(), p3.data(), wb, 768), 0);
    EXPECT_EQ(MergeProfiles(nullptr, p1.data(), p2.data(), p3.data(), wb, 192), 0);
    EXPECT_EQ(MergeProfiles(ref.data(), p1.data(), p2.data(), p3.data(), nullptr, 192), 0);
    for (int i = 0; i < 6; i++) {
        int w[6] = {100, 100, 100, 100, 100, 100};
        // Even places get -1 and odd places 0. WBGainCalculation answers such values with gains of
        // 1, but both merges refuse them outright.
        w[i] = i % 2 ? 0 : -1;
        EXPECT_EQ(MergeProfiles(ref.data(), p1.data(), p2.data(), p3.data(), w, 192), 0);
        EXPECT_EQ(MergeProfiles_OPT(ref.data(), p1.data(), p2.data(), p3.data(), w, 192), 0);
    }
    EXPECT_EQ(MergeProfiles_OPT(ref.data(), p1.data(), p2.data(), p3.data(), wb, 64), 0);
    EXPECT_EQ(p1, std::vector<int>(192, 20));
    EXPECT_EQ(p2, std::vector<int>(192, 30));
    EXPECT_EQ(p3, std::vector<int>(192, 40));
    EXPECT_EQ(ref, std::vector<int>(192, 10));
}

TEST(ProfileFiles, SaveAndLoad)
{
    TempDir dir;
    std::vector<int> v(192);
    // Starts at -300, and 7919 % 600 = 119 makes the second value -181, the two lines looked for
    // in the text below.
    for (int i = 0; i < 192; i++)
        v[i] = (i * 7919) % 600 - 300;
    v[5] = 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int literal.
    v[6] = -2147483647 - 1;
    std::string path = dir.file("p.txt");
    ASSERT_EQ(SaveData(v.data(), path.data(), 192), 1);
    std::string text = quillat_test::read_file(path);
    // rfind with position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(text.rfind("-300\n-181\n", 0), 0u);
    std::vector<int> back(192, 1);
    ASSERT_EQ(LoadData(back.data(), path.data(), 192), 1);
    EXPECT_EQ(back, v);
    std::string bad = dir.file("no/dir/p.txt");
    EXPECT_EQ(SaveData(v.data(), bad.data(), 192), 0);
    EXPECT_EQ(LoadData(back.data(), bad.data(), 192), 0);
    EXPECT_EQ(back, v);  // nothing stored
}

TEST(ProfileFiles, ShortAndMalformedFiles)
{
    TempDir dir;
    // Reading stops at the first thing that is not a number, and the last value read fills the
    // rest, or 0 if there was none. In "8x" the 8 still counts and the 9 after it is not reached.
    // A sign must touch its digits, and numbers too large for an int saturate.
    struct Case {
        const char *text;
        std::vector<int> want;
    } cases[] = {
        {"1\n2\n3\n", {1, 2, 3, 3, 3}},
        {"  4 \r\n\n -5\t+6", {4, -5, 6, 6, 6}},
        {"7\n8x\n9\n", {7, 8, 8, 8, 8}},
        {"abc\n1\n", {0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0}},
        {"- 3\n", {0, 0, 0, 0, 0}},
        {"99999999999\n-99999999999\n", {2147483647, -2147483647 - 1, -2147483647 - 1,
                                        -2147483647 - 1, -2147483647 - 1}},
    };
    for (const Case &c : cases) {
        std::string path = dir.file("in.txt");
        ASSERT_TRUE(quillat_test::write_file(path, c.text));
        // 77 appears in no expected result, so an entry that LoadData left alone would show. Even
        // an empty file returns 1.
        std::vector<int> got(5, 77);
        EXPECT_EQ(LoadData(got.data(), path.data(), 5), 1);
        EXPECT_EQ(got, c.want) << c.text;
    }
    // A profile of 191 values repeats its last.
    std::string text;
    for (int i = 0; i < 191; i++)
        text += std::to_string(i) + "\n";
    std::string path = dir.file("short.txt");
    ASSERT_TRUE(quillat_test::write_file(path, text));
    std::vector<int> got(192, -1);
    EXPECT_EQ(LoadData(got.data(), path.data(), 192), 1);
    EXPECT_EQ(got[190], 190);
    EXPECT_EQ(got[191], 190);
}

// The merge tool, called as its main.
class MergeTool : public ::testing::Test {
protected:
    // The three profiles follow different patterns, so a tool that swapped two of them would not
    // produce the expected files.
    void SetUp() override
    {
        for (int i = 0; i < 192; i++) {
            ref.push_back(i < 64 ? (i % 8 + i / 8) * 3 : 128 + (i % 5) - 2);
            p[0].push_back(i < 64 ? 10 + i % 7 : 120 + i % 11);
            p[1].push_back(i < 64 ? 40 - i % 9 : 140 - i % 13);
            p[2].push_back(i < 64 ? (i * 5) % 30 : 110 + (i * 3) % 30);
        }
    }
    std::string save(const std::string &name, std::vector<int> v)
    {
        std::string path = dir.file(name);
        EXPECT_EQ(SaveData(v.data(), path.data(), static_cast<int>(v.size())), 1);
        return path;
    }
    int run(std::vector<std::string> args)
    {
        // The program name goes in before any pointer is taken, because inserting moves the
        // strings. The pointers in argv stay valid until the call returns, as args is this
        // function's own copy.
        args.insert(args.begin(), "quillat_merge");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The closing null is not counted in argc, as for a real main.
        argv.push_back(nullptr);
        return quillat_merge_main(static_cast<int>(args.size()), argv.data());
    }
    std::vector<int> load(const std::string &path, int count = 192)
    {
        // LoadData repeats the last value of a short file, so a result without -999 does not prove
        // that the file held count values.
        std::vector<int> v(count, -999);
        EXPECT_EQ(LoadData(v.data(), const_cast<char *>(path.c_str()), count), 1);
        return v;
    }
    bool exists(const std::string &name) { return access(dir.file(name).c_str(), F_OK) == 0; }

    // gtest builds a new fixture for each test, so each one starts with an empty directory and no
    // _new files from another.
    TempDir dir;
    std::vector<int> ref, p[3];
    std::vector<int> wb{100, 100, 100, 120, 100, 80};
};

TEST_F(MergeTool, WritesTheMergedProfilesNextToTheirInputs)
{
    std::vector<int> merged[3] = {p[0], p[1], p[2]};
    std::vector<int> r = ref;
    ASSERT_EQ(MergeProfiles(r.data(), merged[0].data(), merged[1].data(), merged[2].data(), wb.data(),
                            192),
              1);
    EXPECT_EQ(run({save("ref.txt", ref), save("p1.txt", p[0]), save("p2.txt", p[1]),
                   save("p3.txt", p[2]), save("wb.txt", wb)}),
              0);
    for (int k = 0; k < 3; k++) {
        const std::string out = dir.file("p" + std::to_string(k + 1) + "_new.txt");
        const std::string text = quillat_test::read_file(out);
        // Counting lines shows that all 192 values were written; load alone would hide a short
        // file.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 192);
        EXPECT_EQ(load(out), merged[k]) << out;
    }
}

TEST_F(MergeTool, CutsFourCharactersWhateverTheExtension)
{
    // Taking four characters off p1.dat1 leaves "p1.", dot included, so the output is p1._new.txt.
    std::vector<std::string> args = {save("ref.txt", ref), save("p1.dat1", p[0]), save("p2.txt", p[1]),
                                     save("p3.txt", p[2]), save("wb.txt", wb)};
    EXPECT_EQ(run(args), 0);
    EXPECT_TRUE(exists("p1._new.txt"));
    EXPECT_TRUE(exists("p2_new.txt"));
    EXPECT_TRUE(exists("p3_new.txt"));
}

// LoadData repeats a short file's last value; the tool refuses the file.
TEST_F(MergeTool, ShortOrNonNumericProfileIsRefused)
{
    // One value short of the 192 that the tool needs.
    std::vector<int> shortProfile(p[0].begin(), p[0].begin() + 191);
    EXPECT_EQ(run({save("ref.txt", ref), save("p1.txt", shortProfile), save("p2.txt", p[1]),
                   save("p3.txt", p[2]), save("wb.txt", wb)}),
              -1);
    // Replaces the p2.txt saved by the run above with a file that stops being numeric after two
    // values.
    ASSERT_TRUE(quillat_test::write_file(dir.file("p2.txt"), "1\n2\nnan\n"));
    EXPECT_EQ(run({save("ref.txt", ref), save("p1.txt", p[0]), dir.file("p2.txt"), save("p3.txt", p[2]),
                   save("wb.txt", wb)}),
              -1);
    // In the second run p1 was a full profile, yet it has no output either: one bad input holds
    // back all of them.
    EXPECT_FALSE(exists("p1_new.txt"));
    EXPECT_FALSE(exists("p2_new.txt"));
}

TEST_F(MergeTool, FailuresWriteNothing)
{
    const std::string r = save("ref.txt", ref), a = save("p1.txt", p[0]), b = save("p2.txt", p[1]),
                      c = save("p3.txt", p[2]);
    EXPECT_EQ(run({r, a, b, c, dir.file("missing.txt")}), -1);
    EXPECT_EQ(run({dir.file("missing.txt"), a, b, c, save("wb.txt", wb)}), -1);
    EXPECT_EQ(run({r, a, b, c}), -1);  // four arguments
    // This name is shorter than the four characters the tool cuts off.
    EXPECT_EQ(run({r, a, "p2", c, save("wb.txt", wb)}), -1);
    EXPECT_EQ(run({r, a, b, std::string(2048, 'x'), save("wb.txt", wb)}), -1);
    // All files load here; it is the 0 in the white balance that makes the run fail.
    EXPECT_EQ(run({r, a, b, c, save("wb0.txt", {100, 100, 0, 100, 100, 100})}), -1);
    EXPECT_FALSE(exists("p1_new.txt"));
    EXPECT_FALSE(exists("p2_new.txt"));
    EXPECT_FALSE(exists("p3_new.txt"));
}

}  // namespace
