// Crafted streams with syntax x265 does not write (tiles, long-term
// references, list modification, sub-layer profiles): the elements the
// decoder parses equal what ffmpeg's trace_headers prints for them.
#include "test_util.h"

#include <cstdio>
#include <unistd.h>

namespace {

void trace_to_file(void *f, const char *name, int64_t v)
{
    std::fprintf(static_cast<FILE *>(f), "%s = %lld\n", name, static_cast<long long>(v));
}

std::string tmp_path(const std::string &name)
{
    return "/tmp/arac_peer_" + std::to_string(::getpid()) + "_" + name;
}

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
        q.slice_type = poc == 4 ? 0 : 1;
        q.poc_lsb = poc;
        q.lt_present = true;
        q.lt_sps_count = 3;
        q.neg = {-1};
        if (poc >= 2)
            q.lt_idx = {0}; // POC 0 from the SPS list
        if (poc == 3)
            q.lt_lsb = {1}; // POC 1 sent in the header
        q.lists_mod = true;
        q.num_ref_l0 = 2;
        if (poc == 3)
            q.list_entry_l0 = {2, 0};
        units.push_back(make_slice(q));
    }
    expect_trace_equal("longterm", units);
}

} // namespace
