// The threaded mode over the worker table: the parse writes records that
// row tasks replay, the loop filters of every picture run as row tasks,
// and on 2, 4 and 8 threads the pictures are those of one thread, run
// after run (intra, P and B, slices, wavefront rows, lossless CUs, 10 and
// 12 bits among them); a corrupt slice mid-picture gives the pictures of
// one thread and leaves no worker behind, as does a delete with a picture
// still waiting; the record arena stays within its bound, and a picture
// past the bound fails cleanly.
#include "arac_sd.h"
#include "test_util.h"

#include <workers/sxqk_mtal_pthread.h>

#include <mediathumb/sxqk.h>

namespace {

std::vector<uint8_t> read_dir(const std::string &dir_name, const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/" + dir_name + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct MtDecoder {
    sxqk_mtal table{};
    aracd_ctx *h = nullptr;
    explicit MtDecoder(int threads)
    {
        arac_init();
        aracd_cdsc c{1, nullptr};
        if (threads > 1) {
            sxqk_mtal_pthread_table(&table, threads);
            c.mtal = &table;
        }
        int err = 0;
        h = aracd_create(&c, &err);
    }
    ~MtDecoder()
    {
        if (h)
            aracd_delete(h);
    }
};

// MD5 of every picture in output order
// (8-bit streams with crop: the visible samples only, the rows of a broken
// picture hold what the buffer held before past them)
std::vector<std::string> decode_md5(const std::vector<uint8_t> &data, int threads, size_t *peak = nullptr,
                                    size_t *bound = nullptr, bool crop = false)
{
    MtDecoder d(threads);
    std::vector<std::string> out;
    if (!d.h)
        return out;
    auto pull = [&]() {
        sxqk_imgb *img = nullptr;
        int r = aracd_pull(d.h, &img);
        if (r == 0 && img) {
            sxqk_md5_ctx c;
            sxqk_md5_init(&c);
            // whole rows (the border copies too) of the luma rows and of
            // the chroma rows every format has
            for (int p = 0; p < 3; p++) {
                int hh = p ? img->height / 2 : img->height;
                auto *base = static_cast<const uint8_t *>(img->addr[p]);
                for (int y = 0; y < hh; y++)
                    sxqk_md5_update(&c, base + static_cast<ptrdiff_t>(y) * img->stride[p],
                                    crop ? static_cast<size_t>(p ? img->width / 2 : img->width)
                                         : static_cast<size_t>(img->stride[p]) / 2);
            }
            uint8_t dig[16];
            sxqk_md5_finish(&c, dig);
            char hex[33];
            for (int i = 0; i < 16; i++)
                std::snprintf(hex + 2 * i, 3, "%02x", dig[i]);
            out.push_back(hex);
            img->release(img);
        }
        return r;
    };
    for (auto &u : split_units(data)) {
        sxqk_bitb b{};
        b.addr = const_cast<uint8_t *>(u.data());
        b.size = static_cast<int>(u.size());
        aracd_stat st{};
        aracd_decode(d.h, &b, &st);
        if (st.pic_cnt >= 0)
            pull();
    }
    int one = 1, four = 4;
    aracd_config(d.h, ARACD_CFG_FLUSH, &one, &four);
    while (pull() == 0) {
    }
    if (bound)
        *bound = arac_sd_rec_bound(d.h, peak);
    return out;
}

// the stream with its n-th slice cut in half
std::vector<uint8_t> cut_slice(const std::vector<uint8_t> &data, int n)
{
    std::vector<uint8_t> out;
    int slices = 0;
    for (auto &u : split_units(data)) {
        std::vector<uint8_t> v = u;
        int type = (v[v[2] == 1 ? 3 : 4] >> 1) & 63;
        if (type < 32 && ++slices == n)
            v.resize(v.size() / 2);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

TEST(Threads, LoopFilterRowTasksGiveTheSinglePictures)
{
    struct {
        const char *dir, *name;
    } streams[] = {{"hevc_inter", "slices4.hevc"}, {"hevc_inter", "d12_422.hevc"}, {"hevc_inter", "merge5.hevc"}, {"hevc_inter", "d10_filters.hevc"},
                   {"hevc", "ctu32_wpp.hevc"},     {"hevc", "depth10.hevc"}, {"hevc", "ctu16_slices.hevc"},
                   {"hevc_intra", "ctu16.hevc"},   {"hevc_intra", "lossless.hevc"}, {"hevc_lf", "both_slices.hevc"}};
    for (auto &s : streams) {
        auto data = read_dir(s.dir, s.name);
        ASSERT_FALSE(data.empty()) << s.name;
        auto one = decode_md5(data, 1);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 4, 8})
            for (int run = 0; run < 3; run++)
                ASSERT_EQ(decode_md5(data, threads), one) << s.name << " threads " << threads << " run " << run;
    }
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

TEST(Threads, CorruptSliceAndPendingPictureLeaveNoWorker)
{
    auto data = read_dir("hevc_inter", "weighted.hevc");
    ASSERT_FALSE(data.empty());
    auto units = split_units(data);
    {
        MtDecoder d(4);
        ASSERT_NE(d.h, nullptr);
        int slices = 0;
        for (auto &u : units) {
            std::vector<uint8_t> v = u;
            int type = (v[v[2] == 1 ? 3 : 4] >> 1) & 63;
            if (type < 32 && ++slices == 3)
                v.resize(v.size() / 2); // the third picture ends mid-slice
            sxqk_bitb b{};
            b.addr = v.data();
            b.size = static_cast<int>(v.size());
            aracd_stat st{};
            aracd_decode(d.h, &b, &st);
            if (slices == 5)
                break; // deleted with a picture waiting for its filters
        }
    }
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

TEST(Threads, CorruptSliceGivesTheSinglePictures)
{
    // records of a CTB cut mid-CU replay as far as the parse got (the CTBs
    // after the cut hold what the buffer held: a picture no later one
    // predicts from is cut)
    for (const char *name : {"weighted.hevc"}) {
        auto data = read_dir("hevc_inter", name);
        ASSERT_FALSE(data.empty()) << name;
        auto cut = cut_slice(data, 3);
        auto one = decode_md5(cut, 1, nullptr, nullptr, true);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 8})
            EXPECT_EQ(decode_md5(cut, threads, nullptr, nullptr, true), one) << name << " threads " << threads;
    }
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

TEST(Threads, SegmentGoingBackGivesTheSinglePictures)
{
    // the second slice of every picture once more after the third
    auto units = split_units(read_dir("hevc_inter", "slices4.hevc"));
    ASSERT_FALSE(units.empty());
    std::vector<uint8_t> data, second;
    int in_pic = 0;
    for (auto &u : units) {
        int type = (u[u[2] == 1 ? 3 : 4] >> 1) & 63;
        data.insert(data.end(), u.begin(), u.end());
        if (type >= 32)
            continue;
        in_pic = (u[u[2] == 1 ? 5 : 6] & 0x80) ? 1 : in_pic + 1; // first_slice_segment_in_pic_flag
        if (in_pic == 2)
            second = u;
        if (in_pic == 3)
            data.insert(data.end(), second.begin(), second.end());
    }
    auto one = decode_md5(data, 1);
    ASSERT_FALSE(one.empty());
    for (int threads : {2, 8})
        EXPECT_EQ(decode_md5(data, threads), one) << "threads " << threads;
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

// The damaged x265 streams of hevc_damaged (cut, bit flips, zeroed runs,
// splices, repeats): 2, 4 and 8 threads give the pictures of one thread,
// in the same number and order (lost areas filled alike).
std::vector<std::pair<std::string, std::string>> damaged_streams()
{
    std::vector<std::pair<std::string, std::string>> v;
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/hevc_damaged/list.txt");
    for (std::string line; std::getline(f, line);)
        if (!line.empty())
            v.emplace_back(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1));
    return v;
}

TEST(Threads, DamagedStreamsGiveTheOneThreadPictures)
{
    const auto list = damaged_streams();
    ASSERT_GE(list.size(), 40u);
    int broken = 0;
    for (const auto &[name, what] : list) {
        auto data = read_dir("hevc_damaged", name + ".bin");
        ASSERT_FALSE(data.empty()) << name;
        auto one = decode_md5(data, 1, nullptr, nullptr, true);
        broken += one.empty();
        for (int threads : {2, 4, 8})
            EXPECT_EQ(decode_md5(data, threads, nullptr, nullptr, true), one) << name << " (" << what << ") threads "
                                                                                << threads;
    }
    EXPECT_LT(broken, 10);
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

TEST(Threads, RecordsStayWithinTheirBound)
{
    auto data = read_dir("hevc_intra", "ctu16.hevc");
    ASSERT_FALSE(data.empty());
    size_t peak = 0, bound = 0;
    decode_md5(data, 4, &peak, &bound);
    EXPECT_GT(peak, 16u); // the pictures went through records
    EXPECT_LE(peak, bound);

    // a bound no picture fits: the slices fail, nothing is left behind
    auto units = split_units(read_dir("hevc_inter", "merge5.hevc"));
    {
        MtDecoder d(4);
        ASSERT_NE(d.h, nullptr);
        int failed = 0, slices = 0;
        for (auto &u : units) {
            int type = (u[u[2] == 1 ? 3 : 4] >> 1) & 63;
            sxqk_bitb b{};
            b.addr = const_cast<uint8_t *>(u.data());
            b.size = static_cast<int>(u.size());
            aracd_stat st{};
            if (type < 32 && ++slices == 2 && d.h->sd)
                d.h->sd->rec.max = 4096;
            if (aracd_decode(d.h, &b, &st) < 0 && type < 32)
                failed++;
            sxqk_imgb *img = nullptr;
            while (aracd_pull(d.h, &img) == 0 && img)
                img->release(img);
        }
        EXPECT_GT(failed, 0);
        EXPECT_LE(arac_sd_rec_bound(d.h, &peak), 4096u);
        EXPECT_LE(peak, 4096u + (size_t(1) << 20)); // the first picture's, before the bound
    }
    EXPECT_EQ(sxqk_mtal_pthread_live(), 0);
}

} // namespace
