// AMR parser: the magic lines, the frame count, frames to the end, against
// ffprobe's packets of generated NB and WB files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mediathumb/samrfd.h>
#include <mfal/mfal_testing.h>

namespace {

// Falls back to the current directory when the variable is not set.
std::string dir()
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/amr/";
}

// Builds a file in memory: the magic, then for each header byte one frame. samrfd_frame_size
// counts the header byte too, hence the - 1 for the filler.
std::vector<uint8_t> file(const char *magic, std::vector<uint8_t> headers, bool wb)
{
    std::vector<uint8_t> v(magic, magic + std::strlen(magic));
    for (uint8_t h : headers) {
        v.push_back(h);
        v.insert(v.end(), size_t(samrfd_frame_size(wb, h) - 1), 0x33);
    }
    return v;
}

TEST(Amr, CountsAndRates)
{
    // Each frame is expected to add 200000 to the duration, so ten give 2000000. Frames of type 15
    // count as well, although they carry no speech bytes.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t err, mt, rate;
        int64_t duration;
    } cases[] = {
        {"ten_type7", file("#!AMR\n", std::vector<uint8_t>(10, 7 << 3 | 4), false), 0, 309, 8000, 2000000},
        {"wb_type8", file("#!AMR-WB\n", {0x44}, true), 0, 310, 16000, 200000},
        {"magic_only", file("#!AMR\n", {}, false), 0, 309, 8000, 0},
        {"no_data_frames", file("#!AMR\n", {15 << 3, 15 << 3, 15 << 3}, false), 0, 309, 8000, 600000},
        {"multichannel", file("#!AMR_MC1.0\n", {7 << 3}, false), -5, 0, 0, 0},
        {"empty", {}, -5, 0, 0, 0},
    };
    for (auto &c : cases) {
        mfal::MemFile m(c.bytes);
        samrfd_info info;
        int32_t err = 0;
        samrfd *h = samrfd_create(m.table(), nullptr, &info, &err);
        EXPECT_EQ(err, c.err) << c.name;
        // A handle must exist exactly when no error is reported; the failing cases have nothing
        // more to compare.
        ASSERT_EQ(h != nullptr, c.err == 0) << c.name;
        if (!h) continue;
        EXPECT_EQ(info.mt, c.mt) << c.name;
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.duration, c.duration) << c.name;
        // The expected rate is taken over the whole file, magic included: wb_type8 has 9 + 61 = 70
        // bytes over 200000, which is 3500. The test for zero avoids a division by zero.
        EXPECT_EQ(info.byte_rate, c.duration ? int32_t(int64_t(c.bytes.size()) * 10000000 / c.duration) : 0);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.bits_per_sample, 16);
        EXPECT_EQ(info.sixty_four, 64);
        EXPECT_EQ(info.tags, nullptr);
        samrfd_delete(h);
    }
}

TEST(Amr, FramesEndAndShortBuffers)
{
    // Two frames, one of 61 bytes and one that is only its header byte.
    mfal::MemFile m(file("#!AMR-WB\n", {0x44, 15 << 3}, true));
    samrfd_info info;
    int32_t err = 0;
    samrfd *h = samrfd_create(m.table(), nullptr, &info, &err);
    ASSERT_NE(h, nullptr);
    uint8_t buf[61];
    int32_t n;
    int64_t t, e;
    // With no buffer the call just reports the length. It must not consume the frame, as the reads
    // below still expect it at time 0.
    ASSERT_EQ(samrfd_get_frm(h, nullptr, 0, &n, &t, &e), 0);
    EXPECT_EQ(n, 61);
    EXPECT_EQ(samrfd_get_frm(h, buf, 60, &n, &t, &e), -4); // refused, not overrun
    ASSERT_EQ(samrfd_get_frm(h, buf, 61, &n, &t, &e), 0);
    EXPECT_EQ(n, 61);
    EXPECT_EQ(buf[0], 0x44);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(e, 200000);
    // The one-byte frame takes up a full time step, so it starts at 200000.
    ASSERT_EQ(samrfd_get_frm(h, buf, 61, &n, &t, &e), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(t, 200000);
    // The end is reported as 1 with and without a buffer, and asking again does not change it.
    EXPECT_EQ(samrfd_get_frm(h, buf, 61, &n, &t, &e), 1);
    EXPECT_EQ(samrfd_get_frm(h, nullptr, 0, &n, &t, &e), 1);
    samrfd_delete(h);
    // Zeroed memory is no handle: get_frm must refuse it, and delete must leave it alone, because
    // freeing a stack array would be undefined behaviour.
    uint32_t fake[64] = {};
    EXPECT_EQ(samrfd_get_frm(reinterpret_cast<samrfd *>(fake), buf, 61, &n, &t, &e), -1);
    samrfd_delete(reinterpret_cast<samrfd *>(fake));
    samrfd_delete(nullptr);
}

TEST(AmrPeer, FramesEqualFfprobePackets)
{
    for (const char *name : {"nb", "wb", "nb_long"}) {
        std::map<std::string, std::string> e;
        std::ifstream in(dir() + name + ".expect");
        std::string line;
        while (std::getline(in, line))
            if (line.find('=') != std::string::npos) e[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        // Without this a missing expectation file would show up only as confusing failures further
        // down.
        ASSERT_FALSE(e.empty()) << name;
        std::vector<int> sizes;
        // The sizes are one comma-separated list with an entry per packet, so its length is also
        // the expected frame count.
        std::stringstream ss(e["sizes"]);
        std::string x;
        while (std::getline(ss, x, ',')) sizes.push_back(std::stoi(x));
        mfal::PosixFile f(dir() + name + ".amr");
        samrfd_info info;
        int32_t err = 0;
        samrfd *h = samrfd_create(f.table(), nullptr, &info, &err);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(info.sample_rate, std::stoi(e["sample_rate"]));
        EXPECT_EQ(info.mt, e["codec_name"] == "amr_wb" ? 310 : 309);
        EXPECT_EQ(info.duration, int64_t(sizes.size()) * 200000) << name;
        uint8_t buf[64];
        int32_t n;
        int64_t t, en;
        size_t k = 0;
        while (samrfd_get_frm(h, buf, sizeof buf, &n, &t, &en) == 0) {
            // Guards the index below: if the parser returns more frames than expected, the test
            // stops here instead of reading past the vector.
            ASSERT_LT(k, sizes.size());
            EXPECT_EQ(n, sizes[k]) << name << " frame " << k;
            EXPECT_EQ(t, int64_t(k) * 200000);
            ++k;
        }
        // The loop ends on any result other than 0, so an early error is caught only by this
        // count.
        EXPECT_EQ(k, sizes.size()) << name;
        samrfd_delete(h);
    }
}

} // namespace
