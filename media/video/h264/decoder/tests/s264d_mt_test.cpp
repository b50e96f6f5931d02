// Thread modes 3 and 4 of the H.264 decoder (wavefront workers) against one
// thread and ffmpeg's per-picture MD5s, over the h264_recon, h264_cabac and
// h264_mt streams, run after run (S264D_MT_REPEATS, 2 by default, 20 in the
// slow form); the pictures of one thread, in the same number and order, on
// the damaged streams of h264_damaged; and the ends of the threaded path:
// deletion with macroblocks on the workers, parameter sets between the
// slices of a picture, a thread count changed mid-picture.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <md5.h>
#include <pic_writer.h>

#include "s264d_int.h"

namespace {

std::string dir(const char *set) { return std::string(getenv("FIXTURE_DIR") ? getenv("FIXTURE_DIR") : ".") + "/" + set; }

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> v;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);)
        if (!line.empty())
            v.push_back(line);
    return v;
}

// NAL units of an Annex B stream, start codes included.
std::vector<std::vector<uint8_t>> units(const std::vector<uint8_t> &d)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            at.push_back(i);
    std::vector<std::vector<uint8_t>> u;
    for (size_t k = 0; k < at.size(); k++)
        u.emplace_back(d.begin() + long(at[k]), d.begin() + long(k + 1 < at.size() ? at[k + 1] : d.size()));
    return u;
}

inline int nal_type(const std::vector<uint8_t> &u) { return u.size() > 3 ? u[3] & 31 : -1; }

struct run_opts {
    int mode = 0;
    bool damaged = false;
    bool conceal = false;
    // Called before unit k is decoded; may change the handle's settings.
    void (*before)(s264d_ctx *, size_t k, void *) = nullptr;
    void *arg = nullptr;
    size_t stop_after = SIZE_MAX;  // delete the handle right after this unit
    int *errors = nullptr;        // failed worker macroblocks seen
    bool one_pic = false;          // s264d_dec_2dwave_without_db instead of s264d_decode
    size_t one_pic_every = 0;      // else alternating with s264d_decode every this many units
    std::vector<size_t> *at = nullptr;  // the unit after which each picture came (SIZE_MAX: flush)
};

std::vector<std::string> decode(const std::vector<std::vector<uint8_t>> &u, const run_opts &o = {})
{
    std::vector<std::string> out;
    s264_init();
    vcodec_cdsc cdsc{};
    cdsc.h264d.annexb = 1;
    cdsc.h264d.thread_mode = o.mode;
    cdsc.h264d.conceal = o.conceal;
    int err = 0;
    s264d_ctx *h = s264d_create(&cdsc, &err);
    EXPECT_NE(h, nullptr);
    if (!h)
        return out;
    size_t unit = SIZE_MAX;
    auto take = [&](const simgp_img &img) {
        const std::string yuv = pic_yuv420p(img);
        out.push_back(md5_hex(reinterpret_cast<const uint8_t *>(yuv.data()), yuv.size()));
        if (o.at)
            o.at->push_back(unit);
    };
    for (size_t k = 0; k < u.size(); k++) {
        if (o.before)
            o.before(h, k, o.arg);
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(u[k].data());
        bs.size = bs.bsize = static_cast<int32_t>(u[k].size());
        simgp_img img;
        vcodec_stat st{};
        unit = k;
        const bool one = o.one_pic || (o.one_pic_every && (k / o.one_pic_every) % 2 == 1);
        const int rc = one ? s264d_dec_2dwave_without_db(h, &bs, &img, &st) : s264d_decode(h, &bs, &img, &st);
        if (!o.damaged) {
            EXPECT_GE(rc, 0) << "NAL unit " << k;
        }
        if (rc >= 0 && st.pic_out)
            take(img);
        if (o.errors)
            *o.errors += s264d_wave_take_errors(h);
        if (k == o.stop_after) {
            s264d_delete(h);
            return out;
        }
    }
    simgp_img img;
    vcodec_stat st{};
    unit = SIZE_MAX;
    while (s264d_dpb_flush(h, &img, &st) == 0)
        take(img);
    s264d_delete(h);
    return out;
}

struct stream {
    std::string set, name;
};

std::vector<stream> streams()
{
    std::vector<stream> v;
    for (const char *set : {"h264_recon", "h264_cabac", "h264_mt"})
        for (const std::string &n : read_lines(dir(set) + "/list.txt"))
            v.push_back({set, n});
    return v;
}

class ThreadModes : public ::testing::TestWithParam<stream> {
protected:
    std::string base() const { return dir(GetParam().set.c_str()) + "/" + GetParam().name; }
};

TEST_P(ThreadModes, EqualOneThreadAndFfmpeg)
{
    const std::vector<std::string> want = read_lines(base() + ".md5");
    ASSERT_FALSE(want.empty()) << base();
    const auto u = units(read_file(base() + ".264"));
    const char *rep = getenv("S264D_MT_REPEATS");
    const int repeats = rep ? atoi(rep) : 2;
    ASSERT_EQ(decode(u), want);
    for (int run = 0; run < repeats; run++)
        for (int mode : {3, 4}) {
            run_opts o;
            o.mode = mode;
            ASSERT_EQ(decode(u, o), want) << "thread mode " << mode << ", run " << run;
        }
}

// The workers one picture at a time (s264d_dec_2dwave_without_db): the
// pictures of one thread and ffmpeg, given out at the same calls (no lag).
TEST_P(ThreadModes, OnePictureAtATimeNoLag)
{
    const std::vector<std::string> want = read_lines(base() + ".md5");
    const auto u = units(read_file(base() + ".264"));
    std::vector<size_t> at_one;
    run_opts one;
    one.at = &at_one;
    ASSERT_EQ(decode(u, one), want);
    for (int mode : {3, 4}) {
        std::vector<size_t> at;
        run_opts o;
        o.mode = mode;
        o.one_pic = true;
        o.at = &at;
        ASSERT_EQ(decode(u, o), want) << "thread mode " << mode;
        EXPECT_EQ(at, at_one) << "thread mode " << mode;
    }
}

// Damaged slice data, as in the peer tests: every call returns, every
// thread is joined, nothing is touched out of place (ASan, TSan).
TEST_P(ThreadModes, DamagedStreamsEndCleanly)
{
    const std::vector<uint8_t> clean = read_file(base() + ".264");
    ASSERT_GT(clean.size(), 64u);
    for (uint32_t seed = 1; seed <= 2; seed++) {
        std::vector<uint8_t> d = clean;
        uint32_t x = seed * 2654435761u;
        for (size_t i = 64; i < d.size(); i += 97 + (x >> 27)) {
            x = x * 1664525u + 1013904223u;
            if (seed == 1)
                d[i] ^= static_cast<uint8_t>(1u << (x >> 29));
            else
                memset(&d[i], 0xff, std::min<size_t>(8, d.size() - i));
        }
        run_opts o;
        o.mode = 4;
        o.damaged = true;
        decode(units(d), o);
    }
}

std::string stream_name(const ::testing::TestParamInfo<stream> &i) { return i.param.set + "_" + i.param.name; }

INSTANTIATE_TEST_SUITE_P(Streams, ThreadModes, ::testing::ValuesIn(streams()), stream_name);

TEST(ThreadModesFixture, ListsStreams) { EXPECT_GE(streams().size(), 30u); }

std::vector<std::vector<uint8_t>> slices_stream(std::vector<std::string> *want, const char *set = "h264_mt",
                                                const char *name = "slices_cabac")
{
    *want = read_lines(dir(set) + "/" + name + ".md5");
    return units(read_file(dir(set) + "/" + name + ".264"));
}

// Switching between the pipelined and the one-picture routine mid-stream:
// the late picture of the pipeline is neither lost nor given twice.
TEST(ThreadModesEdge, OnePictureRoutineMixedWithPipeline)
{
    for (const char *name : {"slices_cabac", "wide_cavlc"}) {
        std::vector<std::string> want;
        const auto u = slices_stream(&want, "h264_mt", name);
        ASSERT_FALSE(want.empty());
        for (size_t every : {1u, 3u, 7u}) {
            run_opts o;
            o.mode = 4;
            o.one_pic_every = every;
            EXPECT_EQ(decode(u, o), want) << name << ", every " << every;
        }
    }
}

// Deleting the handle right after any unit, with macroblocks of a picture
// still on the workers: the work completes and every worker is joined.
TEST(ThreadModesEdge, DeleteWhileReconstructing)
{
    std::vector<std::string> want;
    const auto u = slices_stream(&want);
    ASSERT_GT(u.size(), 12u);
    for (size_t k = 0; k < u.size(); k += 3) {
        run_opts o;
        o.mode = 4;
        o.stop_after = k;
        decode(u, o);
    }
}

// A picture parameter set re-sent (twice) between the slices of a picture:
// the macroblocks already handed over decode with the sets
// they were parsed with, the output stays ffmpeg's.
TEST(ThreadModesEdge, ParameterSetsBetweenSlices)
{
    std::vector<std::string> want;
    auto u = slices_stream(&want);
    std::vector<uint8_t> pps;
    for (const auto &n : u)
        if (nal_type(n) == 8)
            pps = n;
    ASSERT_FALSE(pps.empty());
    std::vector<std::vector<uint8_t>> v;
    int slice = 0;
    for (const auto &n : u) {
        v.push_back(n);
        if ((nal_type(n) == 1 || nal_type(n) == 5) && ++slice % 4 == 2) {
            v.push_back(pps);
            v.push_back(pps);
        }
    }
    run_opts o;
    o.mode = 3;
    EXPECT_EQ(decode(v, o), want);
    // A re-sent set that fails to parse drops the record; the macroblocks on
    // the workers still hold their own copy of it.
    std::vector<uint8_t> bad(pps.begin(), pps.begin() + 5);
    std::vector<std::vector<uint8_t>> w;
    slice = 0;
    for (const auto &n : u) {
        w.push_back(n);
        if ((nal_type(n) == 1 || nal_type(n) == 5) && ++slice == 6)
            w.push_back(bad);
    }
    o.damaged = true;
    decode(w, o);
}

// The thread count changed through the configuration before any unit, in
// the middle of a picture included (it then takes effect at the next
// picture): the pictures stay ffmpeg's and the count reads back as set.
TEST(ThreadModesEdge, ThreadCountChanged)
{
    std::vector<std::string> want;
    const auto u = slices_stream(&want);
    struct change {
        size_t at;
        int32_t n;
    };
    const int32_t pairs[][2] = {{4, 1}, {0, 4}, {4, 3}, {3, 2}};
    for (const auto &p : pairs)
        for (size_t at = 0; at < u.size(); at += 2) {
            change ch{at, p[1]};
            run_opts o;
            o.mode = p[0];
            o.arg = &ch;
            o.before = [](s264d_ctx *h, size_t k, void *arg) {
                const change &c = *static_cast<change *>(arg);
                if (k != c.at)
                    return;
                int32_t v = c.n;
                int size = 4;
                EXPECT_EQ(s264d_config(h, VCODEC_CFG_SET_THREADS, &v, &size), 0);
                v = 0;
                EXPECT_EQ(s264d_config(h, VCODEC_CFG_GET_THREADS, &v, &size), 0);
                EXPECT_EQ(v, c.n);
            };
            ASSERT_EQ(decode(u, o), want) << "mode " << p[0] << " to " << p[1] << " before unit " << at;
        }
}

// A new picture size in the middle of a picture on the workers: the old
// workers finish and leave before the old memory goes (a fuzzer find: the
// unparsed macroblocks were deblocked with the new width), and the picture
// waiting for late output is not lost.
TEST(ThreadModesEdge, SizeChangeMidPicture)
{
    std::vector<std::string> want, want2;
    const auto big = slices_stream(&want);
    const auto wide = slices_stream(&want2, "h264_mt", "wide_cavlc");
    for (size_t cut = 4; cut < 12; cut++) {
        std::vector<std::vector<uint8_t>> u(big.begin(), big.begin() + long(cut));
        u.insert(u.end(), wide.begin(), wide.end());
        run_opts o;
        o.mode = 4;
        o.damaged = true;
        const std::vector<std::string> got = decode(u, o);
        ASSERT_GE(got.size(), want2.size());
        EXPECT_TRUE(std::equal(want2.begin(), want2.end(), got.end() - long(want2.size()))) << "cut " << cut;
        // The late picture of the old size is given out as one thread gave
        // it out: the same pictures in the same number and order.
        run_opts one;
        one.damaged = true;
        EXPECT_EQ(got, decode(u, one)) << "cut " << cut;
    }
}

// Damaged streams in which reconstruction fails on the workers: the failed
// macroblocks count as done, so the pictures complete and every call
// returns; the failures were seen.
// Modes 3 and 4 parse picture n + 1 while the workers reconstruct picture
// n, so each picture comes out one picture later than on one thread (the
// same pictures, in the same order); an end-of-stream call (no data) waits
// for the picture on the workers and the flush gives it out first.
TEST(ThreadModesEdge, OutputOnePictureLate)
{
    for (const char *set : {"h264_mt", "h264_cabac"}) {
        const std::string name = read_lines(dir(set) + "/list.txt").at(0);
        const auto u = units(read_file(dir(set) + "/" + name + ".264"));
        const std::vector<std::string> want = read_lines(dir(set) + "/" + name + ".md5");
        std::vector<size_t> at[2];
        for (int m = 0; m < 2; m++) {
            s264_init();
            vcodec_cdsc cdsc{};
            cdsc.h264d.annexb = 1;
            cdsc.h264d.thread_mode = m ? 4 : 0;
            int err = 0;
            s264d_ctx *h = s264d_create(&cdsc, &err);
            ASSERT_NE(h, nullptr);
            std::vector<std::string> got;
            simgp_img img;
            vcodec_stat st{};
            for (size_t k = 0; k < u.size(); k++) {
                vcodec_bs bs{};
                bs.addr = const_cast<uint8_t *>(u[k].data());
                bs.size = bs.bsize = static_cast<int32_t>(u[k].size());
                ASSERT_GE(s264d_decode(h, &bs, &img, &st), 0);
                if (st.pic_out) {
                    at[m].push_back(k);
                    const std::string yuv = pic_yuv420p(img);
                    got.push_back(md5_hex(reinterpret_cast<const uint8_t *>(yuv.data()), yuv.size()));
                }
            }
            if (m) {
                uint8_t none = 0;
                vcodec_bs end{};
                end.addr = &none;
                EXPECT_EQ(s264d_decode(h, &end, &img, &st), 0);
                EXPECT_EQ(st.pic_out, 0);
            }
            while (s264d_dpb_flush(h, &img, &st) == 0) {
                const std::string yuv = pic_yuv420p(img);
                got.push_back(md5_hex(reinterpret_cast<const uint8_t *>(yuv.data()), yuv.size()));
            }
            s264d_delete(h);
            EXPECT_EQ(got, want) << set << "/" << name << " mode " << (m ? 4 : 0);
        }
        ASSERT_FALSE(at[0].empty());
        ASSERT_EQ(at[1].size() + 1, at[0].size()) << set << "/" << name;
        for (size_t i = 0; i < at[1].size(); i++)
            EXPECT_GT(at[1][i], at[0][i]) << "output " << i;
    }
}

// Many bit flips: the intra macroblocks whose modes need neighbours they do
// not have are refused when parsed, so no worker ever fails one, and the
// pictures are those of one thread.
TEST(ThreadModesEdge, DamagedStreamsNoWorkerFails)
{
    for (const char *name : {"intra_deblock", "b_spatial", "slices"}) {
        const std::vector<uint8_t> clean = read_file(dir("h264_recon") + "/" + name + ".264");
        ASSERT_GT(clean.size(), 64u);
        for (uint32_t seed = 1; seed <= 8; seed++) {
            std::vector<uint8_t> d = clean;
            uint32_t x = seed * 2654435761u;
            for (size_t i = 64; i < d.size(); i += 61 + (x >> 26)) {
                x = x * 1664525u + 1013904223u;
                d[i] ^= static_cast<uint8_t>(1u << (x >> 29));
            }
            run_opts one;
            one.damaged = true;
            one.conceal = seed & 2;
            const auto want = decode(units(d), one);
            int errors = 0;
            run_opts o = one;
            o.mode = 3 + (seed & 1);
            o.errors = &errors;
            EXPECT_EQ(decode(units(d), o), want) << name << " seed " << seed;
            EXPECT_EQ(errors, 0) << name << " seed " << seed;
        }
    }
}

// The damaged streams of h264_damaged (cut, bit flips, zeroed runs,
// splices, repeats of x264 streams), with and without concealment: thread
// modes 3 and 4 give the pictures of one thread, in the same number and
// order.
struct damaged {
    std::string name, what;
};

std::vector<damaged> damaged_streams()
{
    std::vector<damaged> v;
    for (const std::string &line : read_lines(dir("h264_damaged") + "/list.txt")) {
        const size_t sp = line.find(' ');
        v.push_back({line.substr(0, sp), line.substr(sp + 1)});
    }
    return v;
}

class DamagedStreams : public ::testing::TestWithParam<damaged> {};

TEST_P(DamagedStreams, ThreadModesGiveTheOneThreadPictures)
{
    const auto u = units(read_file(dir("h264_damaged") + "/" + GetParam().name + ".bin"));
    ASSERT_FALSE(u.empty());
    for (bool conceal : {true, false}) {
        run_opts one;
        one.damaged = true;
        one.conceal = conceal;
        const auto want = decode(u, one);
        for (int mode : {3, 4}) {
            run_opts o = one;
            o.mode = mode;
            EXPECT_EQ(decode(u, o), want) << GetParam().what << ", mode " << mode << ", conceal " << conceal;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(H264Damaged, DamagedStreams, ::testing::ValuesIn(damaged_streams()),
                         [](const ::testing::TestParamInfo<damaged> &i) { return i.param.name; });

TEST(DamagedStreamsFixture, ListsEveryKind)
{
    const auto v = damaged_streams();
    EXPECT_GE(v.size(), 45u);
    for (const char *kind : {"cut ", "flip ", "zero ", "splice ", "repeat "})
        EXPECT_TRUE(std::any_of(v.begin(), v.end(), [&](const damaged &d) { return d.what.rfind(kind, 0) == 0; }))
            << kind;
}

}  // namespace
