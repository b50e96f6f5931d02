// The IVF and FLV readers against ffprobe's packet lists of streams
// ffmpeg made, and on cut and damaged files.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "containers.h"

namespace {

// Paths are resolved under FIXTURE_DIR, or under the current directory when it is unset; the null
// test matters because a std::string cannot be built from a null pointer.
std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/vidcodec_streams/" + name;
}

// A file that cannot be opened comes back as an empty string, so a missing fixture shows up only
// in the checks made on the content.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Reads whitespace-separated decimal sizes and stops at the end or at the first thing that is not
// a number; a missing list gives an empty vector.
std::vector<size_t> probe_sizes(const std::string &name)
{
    std::ifstream f(fixture(name + ".sizes"));
    std::vector<size_t> v;
    size_t n;
    while (f >> n)
        v.push_back(n);
    return v;
}

using split_fn = bool (*)(const uint8_t *, size_t, coded_stream *, std::string *);

// Compares unit sizes in order, then the frame rate. ASSERT_TRUE returns from the function it
// stands in, which is why this one is void; the trace names the file in a failure.
void expect_like_ffprobe(const std::string &file, const std::string &name, split_fn split)
{
    SCOPED_TRACE(file);
    const std::string bytes = slurp(fixture(file));
    coded_stream s;
    std::string err;
    ASSERT_TRUE(split((const uint8_t *)bytes.data(), bytes.size(), &s, &err)) << err;
    std::vector<size_t> sizes;
    for (const auto &u : s.units)
        sizes.push_back(u.size);
    EXPECT_EQ(probe_sizes(name), sizes);
    // The rate is compared as text, unreduced and with its newline: rate_num 25 and rate_den 1
    // must match a file holding "25/1\n".
    EXPECT_EQ(slurp(fixture(name + ".rate")), std::to_string(s.rate_num) + "/" + std::to_string(s.rate_den) + "\n");
}

TEST(Containers, IvfLikeFfprobe) { expect_like_ffprobe("vp8.ivf", "vp8", ivf_split); }

TEST(Containers, FlvLikeFfprobe) { expect_like_ffprobe("sorenson.flv", "sorenson", flv_split_sorenson); }

TEST(Containers, CutFilesFailOrStayInside)
{
    const std::pair<const char *, split_fn> cases[] = {{"vp8.ivf", ivf_split}, {"sorenson.flv", flv_split_sorenson}};
    for (auto [file, split] : cases) {
        const std::string bytes = slurp(fixture(file));
        // Starts at 0, so empty input is covered too; the step of 7 samples the cut points instead
        // of trying each length.
        for (size_t cut = 0; cut < bytes.size(); cut += 7) {
            // The prefix gets a buffer of its own, so a read past the cut leaves the allocation
            // rather than landing in the rest of the file.
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + (long)cut);
            coded_stream s;
            std::string err;
            // Either outcome is allowed for a cut file: success with each unit ending inside the
            // prefix, or failure with a message.
            if (split(part.data(), part.size(), &s, &err)) {
                for (const auto &u : s.units)
                    ASSERT_LE(u.data + u.size, part.data() + part.size());
            } else {
                EXPECT_FALSE(err.empty());
            }
        }
    }
}

TEST(Containers, DamagedHeaders)
{
    std::string ivf = slurp(fixture("vp8.ivf"));
    coded_stream s;
    std::string err;
    ivf[6] = 40;  // header size
    EXPECT_FALSE(ivf_split((const uint8_t *)ivf.data(), ivf.size(), &s, &err));
    // Loaded afresh, so that the header damage above cannot be what makes the next call fail.
    ivf = slurp(fixture("vp8.ivf"));
    // Little-endian, these four bytes make 0x7FFFFFFF, the largest positive 32-bit value, which
    // catches size sums done in a narrow signed type.
    ivf[32] = (char)0xFF, ivf[33] = (char)0xFF, ivf[34] = (char)0xFF, ivf[35] = (char)0x7F;  // first frame size
    EXPECT_FALSE(ivf_split((const uint8_t *)ivf.data(), ivf.size(), &s, &err));
    std::string flv = slurp(fixture("sorenson.flv"));
    // The field is big-endian, so this is its top byte and the size becomes at least 0x7F000000.
    flv[5] = (char)0x7F;  // header size far past the end
    EXPECT_FALSE(flv_split_sorenson((const uint8_t *)flv.data(), flv.size(), &s, &err));
    // A bare signature: the length passed ends right after it, so no further header field may be
    // read.
    EXPECT_FALSE(flv_split_sorenson((const uint8_t *)"FLV", 3, &s, &err));
    EXPECT_FALSE(ivf_split((const uint8_t *)"DKIF", 4, &s, &err));
}

}  // namespace
