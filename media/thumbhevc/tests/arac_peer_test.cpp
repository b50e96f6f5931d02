// Crafted streams with syntax x265 does not write (tiles, long-term
// references, list modification, sub-layer profiles): the elements the
// decoder parses equal what ffmpeg's trace_headers prints for them.
#include "test_util.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Callback for aracd_set_trace: f is the FILE that expect_trace_equal opened, passed back as a
// plain pointer. Each syntax element becomes one "name = value" line, the form that
// hevc_trace_diff.py reads as our side of the comparison.
void trace_to_file(void *f, const char *name, int64_t v)
{
    std::fprintf(static_cast<FILE *>(f), "%s = %lld\n", name, static_cast<long long>(v));
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files; within a process the caller's name must be distinct.
std::string tmp_path(const std::string &name)
{
    return "/tmp/arac_peer_" + std::to_string(::getpid()) + "_" + name;
}

// Each unit goes both into a stream file and into our decoder, whose trace lands in a second file.
// The script then gets both paths and its exit status is the verdict, 0 meaning that the traces
// agree.
void expect_trace_equal(const std::string &name, const std::vector<std::vector<uint8_t>> &units)
{
    std::string stream = tmp_path(name + ".hevc"), ours = tmp_path(name + ".hdr");
    FILE *s = std::fopen(stream.c_str(), "wb");
    FILE *t = std::fopen(ours.c_str(), "w");
    ASSERT_TRUE(s && t);
    Decoder d;
    aracd_set_trace(d.h, trace_to_file, t);
    for (auto &u : units) {
        std::fwrite(u.data(), 1, u.size(), s);
        EXPECT_GE(d.feed(u), 0) << name;
    }
    // Both files are closed before the script starts, since stdio may still hold the last lines in
    // its buffers and the script would read cut files.
    std::fclose(s);
    std::fclose(t);
    const char *src = std::getenv("TEST_SRC_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tools/fixtures/hevc_trace_diff.py " +
                      stream + " " + ours;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    std::remove(stream.c_str());
    std::remove(ours.c_str());
}

TEST(Peer, TilesAndSubLayers)
{
    SpsOpt s;
    s.width = 160;
    s.height = 176;
    s.sub_layers = 2;
    PpsOpt p;
    p.tiles_cols = 3;
    p.tiles_rows = 2;
    // With explicit sizes only the leading columns and rows are listed and the last one takes the
    // rest. The picture is 10 x 11 CTBs of 16, so the columns are 4, 4 and 2 wide and the rows 5
    // and 6 high.
    p.uniform = false;
    p.col_widths = {4, 4};
    p.row_heights = {5};
    SliceOpt o;
    o.entry_points = true;
    expect_trace_equal("tiles", {make_vps(2), make_sps(s), make_pps(p), make_slice(o)});
}

TEST(Peer, LongTermReferencesAndListModification)
{
    SpsOpt s;
    s.lt_present = 1;
    s.lt_sps_lsb = {0, 3, 7};
    PpsOpt p;
    p.lists_mod = true;
    std::vector<std::vector<uint8_t>> units = {make_vps(), make_sps(s), make_pps(p)};
    SliceOpt idr;
    idr.lt_present = true;
    units.push_back(make_slice(idr));
    for (int poc = 1; poc <= 4; poc++) {
        SliceOpt q;
        q.nal_type = 1;
        // Slice type 0 is B and 1 is P, so POC 4 is the one picture here whose header also carries
        // the syntax of the second list.
        q.slice_type = poc == 4 ? 0 : 1;
        q.poc_lsb = poc;
        q.lt_present = true;
        // Must equal the number of entries in lt_sps_lsb: it sets how many bits the index into the
        // SPS list takes, here 2 bits for 3 candidates.
        q.lt_sps_count = 3;
        q.neg = {-1};
        if (poc >= 2)
            q.lt_idx = {0}; // POC 0 from the SPS list
        if (poc == 3)
            q.lt_lsb = {1}; // POC 1 sent in the header
        q.lists_mod = true;
        q.num_ref_l0 = 2;
        // The candidates at POC 3 are POC 2 (short-term), then POC 0 and POC 1 (long-term), so
        // entries 2 and 0 select POC 1 followed by POC 2.
        if (poc == 3)
            q.list_entry_l0 = {2, 0};
        units.push_back(make_slice(q));
    }
    expect_trace_equal("longterm", units);
}

// The decoded picture's cropped planes, as dec265 -o writes them.
std::vector<uint8_t> planes_of(const sxqk_imgb *img, const aracd_ctx *h)
{
    // Samples above 8 bits take two bytes, so a row of w samples is w * bytes long. Chroma width
    // is halved in both formats used here, chroma height only in 4:2:0: a 64x48 picture in 4:2:2
    // has 32x48 chroma planes.
    int bytes = h->sps->BitDepthY > 8 ? 2 : 1;
    int cw = (img->width + 1) / 2, ch = h->sps->chroma_format_idc == 1 ? (img->height + 1) / 2 : img->height;
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; p++) {
        int w = p ? cw : img->width, hh = p ? ch : img->height;
        auto *base = static_cast<const uint8_t *>(img->addr[p]);
        for (int y = 0; y < hh; y++) {
            const uint8_t *row = base + static_cast<ptrdiff_t>(y) * img->stride[p];
            out.insert(out.end(), row, row + w * bytes);
        }
    }
    return out;
}

// Our first picture equals libde265's
void expect_picture_equal(const std::string &name, const std::vector<std::vector<uint8_t>> &units)
{
    std::string stream = tmp_path(name + ".hevc"), theirs = tmp_path(name + ".yuv");
    FILE *s = std::fopen(stream.c_str(), "wb");
    ASSERT_TRUE(s);
    Decoder d;
    for (auto &u : units) {
        std::fwrite(u.data(), 1, u.size(), s);
        EXPECT_EQ(d.feed(u), 0) << name;
    }
    std::fclose(s);
    // Without flush mode a lone picture could be held back for reordering and the pull below would
    // fail.
    d.set(ARACD_CFG_FLUSH, 1);
    sxqk_imgb *img = nullptr;
    ASSERT_EQ(d.pull(nullptr, &img), 0) << name;
    // The planes are copied out while the image is still held and the decoder still has its SPS,
    // because planes_of reads both.
    std::vector<uint8_t> ours = planes_of(img, d.h);
    img->release(img);
    std::string cmd = "libde265-dec265 -q -o " + theirs + " " + stream + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
    std::ifstream f(theirs, std::ios::binary);
    std::vector<uint8_t> ref((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(ours.size(), ref.size()) << name;
    EXPECT_TRUE(ours == ref) << name << ": planes differ from libde265";
    // Setting ARAC_KEEP leaves the crafted stream in /tmp so that a mismatch can be examined; the
    // reference planes are deleted either way.
    if (!std::getenv("ARAC_KEEP"))
        std::remove(stream.c_str());
    std::remove(theirs.c_str());
}

// Crafted all-intra pictures with what x265 never writes: PCM (8-bit,
// above 8 bits, 4:2:2), tiles, slices that start inside a tile or a row,
// dependent segments. (libde265 refuses tiles with wavefronts.)
TEST(Peer, CraftedIntraPicturesEqualLibde265)
{
    struct Case {
        const char *name;
        SpsOpt s;
        PpsOpt p;
        std::vector<SliceOpt> slices;
    };
    // pcm_y and pcm_c are the PCM sample depths and may not exceed bd. Smaller ones make the
    // decoder scale samples up: in "pcm8" 7-bit luma is shifted left by 1 and 5-bit chroma by 3.
    auto sps = [](int w, int h, int bd, int cfi, int pcm_y, int pcm_c, int log2_ctb = 4) {
        SpsOpt s;
        s.width = w;
        s.height = h;
        s.bit_depth = bd;
        s.cfi = cfi;
        s.pcm_bd_y = pcm_y;
        s.pcm_bd_c = pcm_c;
        s.log2_ctb = log2_ctb;
        return s;
    };
    auto tiles = [](int cols, int rows, bool wpp) {
        PpsOpt p;
        p.no_deblock = true;
        p.tiles_cols = cols;
        p.tiles_rows = rows;
        p.wpp = wpp;
        return p;
    };
    // An address of 0 marks the first segment of the picture, and a count of -1 is used for the
    // segment that runs to the picture's end. The 6 address bits are only a start value, replaced
    // for each case in the loop below.
    auto slice = [](uint32_t addr, int count, bool entry, int dependent = -1, int slice_addr = -1) {
        SliceOpt o;
        o.first = addr == 0;
        o.address = addr;
        o.address_bits = 6;
        o.ctu_count = count;
        o.entry_points = entry;
        o.auto_entry = entry;
        o.dependent = dependent;
        o.slice_addr = slice_addr;
        return o;
    };
    PpsOpt plain, dep, wpp;
    plain.no_deblock = dep.no_deblock = wpp.no_deblock = true;
    dep.dependent_slices = true;
    wpp.wpp = true;
    // The "dependent" picture has 4 x 4 CTBs: CTUs 0 to 4 form an independent segment, 5 to 10
    // continue the slice that starts at 0, and 11 to 15 start a new slice.
    std::vector<Case> cases = {
        {"pcm8", sps(64, 48, 8, 1, 7, 5), plain, {slice(0, -1, false)}},
        {"pcm10_422", sps(64, 48, 10, 2, 9, 10), plain, {slice(0, -1, false)}},
        {"pcm12", sps(48, 32, 12, 1, 12, 11, 5), plain, {slice(0, -1, false)}},
        {"tiles", sps(96, 80, 8, 1, 8, 8), tiles(3, 2, false), {slice(0, -1, true)}},
        // a slice starting inside a row ends in it
        {"wpp_slices", sps(96, 64, 8, 1, 8, 8), wpp, {slice(0, 9, true), slice(9, 3, true), slice(12, -1, true)}},
        // the second slice starts at tile scan 5, raster 8
        {"tile_slices", sps(96, 64, 8, 1, 8, 8), tiles(2, 1, false), {slice(0, 5, true), slice(8, -1, true)}},
        {"dependent", sps(64, 64, 8, 1, 8, 8), dep, {slice(0, 5, false, -1), slice(5, 6, false, 1, 0), slice(11, -1, false, 0)}},
    };
    for (auto &c : cases) {
        std::vector<std::vector<uint8_t>> units = {make_vps(), make_sps(c.s), make_pps(c.p)};
        int ctb = 1 << c.s.log2_ctb;
        // The slice address field is Ceil(Log2(n)) bits wide for n CTBs, and a wrong width would
        // shift every later header field. 64x48 with CTBs of 16 gives n = 12 and 4 bits; 48x32
        // with CTBs of 32 gives n = 2 and 1 bit.
        int n = ((c.s.width + ctb - 1) / ctb) * ((c.s.height + ctb - 1) / ctb), bits = 0;
        while ((1 << bits) < n)
            bits++;
        for (auto o : c.slices) {
            o.address_bits = bits;
            units.push_back(make_slice(o));
        }
        expect_picture_equal(c.name, units);
    }
}

} // namespace
