// QCP parser: files built in memory for the chunk rules and the unsafe
// corners, then the generated QCELP and EVRC files against ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mediathumb/sqcpfd.h>
#include <mfal/mfal_testing.h>

namespace {

const uint8_t kQcelp[16] = {0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                            0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
const int kMap[8] = {0, 3, 7, 16, 34, 0, 0, 0};

using Bytes = std::vector<uint8_t>;

void le32(Bytes &v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void chunk(Bytes &v, const char *id, const Bytes &body, int64_t size = -1)
{
    v.insert(v.end(), id, id + 4);
    le32(v, uint32_t(size < 0 ? int64_t(body.size()) : size));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
}
Bytes fmt_body(size_t size = 150, const uint8_t *guid = kQcelp)
{
    Bytes b(size, 0);
    b[0] = 1;
    std::memcpy(&b[2], guid, 16);
    b[100] = 0xB0, b[101] = 0x36; // 14000 bit/s
    b[102] = 35;
    b[104] = 160;
    b[106] = 0x40, b[107] = 0x1F; // 8000 Hz
    b[108] = 16;
    b[110] = 5;
    return b;
}
Bytes packets(const std::vector<int> &rates)
{
    Bytes d;
    for (int r : rates) {
        d.push_back(uint8_t(r));
        d.insert(d.end(), size_t(r < 8 ? kMap[r] : 0), uint8_t(r * 17));
    }
    return d;
}
Bytes riff(const Bytes &chunks, uint32_t extra = 0)
{
    Bytes v{'R', 'I', 'F', 'F'};
    le32(v, uint32_t(4 + chunks.size()) - extra);
    v.insert(v.end(), {'Q', 'L', 'C', 'M'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}
Bytes vrat(uint32_t n)
{
    Bytes b;
    le32(b, 1);
    le32(b, n);
    return b;
}

sqcpfd *open(mfal::MemFile &m, sqcpfd_info *info, int32_t *err)
{
    const int64_t hint = 0;
    return sqcpfd_create(m.table(), &hint, info, err);
}

TEST(Qcp, ChunkRules)
{
    const Bytes data = packets(std::vector<int>(100, 4));
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t err;
    };
    std::vector<Case> cases;
    auto with = [&](const char *name, auto build, int32_t err) {
        Bytes c;
        build(c);
        cases.push_back({name, riff(c), err});
    };
    with("plain", [&](Bytes &c) { chunk(c, "fmt ", fmt_body()), chunk(c, "vrat", vrat(100)), chunk(c, "data", data); }, 0);
    with("upper_case", [&](Bytes &c) { chunk(c, "FMT ", fmt_body()), chunk(c, "DATA", data); }, 0);
    with("fmt_over_1024", [&](Bytes &c) { chunk(c, "fmt ", fmt_body(1100)), chunk(c, "data", data); }, 0);
    with("unknown_chunk", [&](Bytes &c) { chunk(c, "fmt ", fmt_body()), chunk(c, "zzzz", Bytes(4)); }, -5);
    with("unknown_guid", [&](Bytes &c) {
        const uint8_t g[16] = {1};
        chunk(c, "fmt ", fmt_body(150, g));
    }, -6);
    with("cnfg_size_3", [&](Bytes &c) { chunk(c, "fmt ", fmt_body()), chunk(c, "cnfg", Bytes(3)); }, -5);
    with("short_vrat", [&](Bytes &c) { chunk(c, "fmt ", fmt_body()), c.insert(c.end(), {'v', 'r', 'a', 't', 8, 0, 0, 0, 1}); }, -5);
    with("offs_count_beyond_chunk", [&](Bytes &c) {
        Bytes o;
        le32(o, 10);
        le32(o, 0x40000000); // a count the chunk cannot hold
        le32(o, 0);
        chunk(c, "fmt ", fmt_body()), chunk(c, "offs", o);
    }, -5);
    with("labl_after_data", [&](Bytes &c) {
        chunk(c, "fmt ", fmt_body()), chunk(c, "data", data), chunk(c, "labl", Bytes{'x', 0});
    }, 0);
    cases.push_back({"not_qlcm", Bytes{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'A', 'V', 'E'}, -5});
    cases.push_back({"riff_size_4", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'Q', 'L', 'C', 'M'}, -4});
    {
        Bytes c;
        chunk(c, "fmt ", fmt_body());
        chunk(c, "data", data);
        cases.push_back({"data_beyond_riff", riff(c, 200), -5});
    }
    cases[cases.size() - 2].err = -5; // RIFF size 4: refused by the header check
    for (const Case &c : cases) {
        mfal::MemFile m(c.bytes);
        sqcpfd_info info;
        int32_t err = 7;
        sqcpfd *h = open(m, &info, &err);
        EXPECT_EQ(err, c.err) << c.name;
        ASSERT_EQ(h != nullptr, c.err == 0) << c.name;
        if (!h) continue;
        EXPECT_EQ(info.fourcc, uint32_t('s' | 'q' << 8 | 'c' << 16 | 'p' << 24)) << c.name;
        EXPECT_EQ(info.packet_count, 100u) << c.name;
        EXPECT_EQ(info.duration, 100 * 200000) << c.name;
        EXPECT_EQ(info.offsets_present, 1) << c.name;
        EXPECT_EQ(info.sampling_rate, 8000);
        EXPECT_EQ(info.avg_bit_rate, 14000);
        EXPECT_EQ(0, std::memcmp(info.rate_map, "\0\3\7\x10\x22\0\0\0", 8));
        uint8_t buf[40];
        int32_t len;
        int64_t t, e;
        ASSERT_EQ(sqcpfd_get_frm(h, buf, 36, &len, &t, &e), 0) << c.name;
        EXPECT_EQ(len, 35);
        EXPECT_EQ(buf[0], 4);
        EXPECT_EQ(buf[1], 4 * 17);
        sqcpfd_delete(h);
    }
}

TEST(Qcp, PacketsSeeksAndOddRates)
{
    std::vector<int> rates;
    for (int i = 0; i < 260; ++i) rates.push_back(i % 7 == 3 ? 9 : 1 + i % 4); // rate 9 carries no data
    const Bytes data = packets(rates);
    Bytes c;
    chunk(c, "fmt ", fmt_body());
    chunk(c, "data", data);
    mfal::MemFile m(riff(c));
    sqcpfd_info info;
    int32_t err;
    sqcpfd *h = open(m, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(info.packet_count, 260u);
    int32_t step;
    const uint32_t *tbl;
    ASSERT_EQ(sqcpfd_offsets(h, &step, &tbl), 5);
    EXPECT_EQ(step, 10);
    // entry k - 1 is the packet that starts second k
    size_t at = 0;
    for (int i = 0; i < 50; ++i) at += 1 + (rates[size_t(i)] < 8 ? kMap[rates[size_t(i)]] : 0);
    EXPECT_EQ(tbl[0], at);

    uint8_t buf[4096];
    int32_t len;
    int64_t t, e, found;
    for (int64_t want : {int64_t(35000000), int64_t(5000000), int64_t(0), int64_t(49000000)}) {
        ASSERT_EQ(sqcpfd_seek(h, &want, &found), 0);
        EXPECT_EQ(found, std::min<int64_t>(want, info.duration));
        ASSERT_EQ(sqcpfd_get_frm(h, buf, 36, &len, &t, &e), 0);
        EXPECT_EQ(t, found);
        EXPECT_EQ(buf[0], rates[size_t(found / 200000)]);
    }
    // a 20-byte buffer takes no full-rate packet: nothing, and its time
    int64_t full = -1;
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == 4) {
            full = int64_t(i);
            break;
        }
    const int64_t tf = full * 200000;
    ASSERT_EQ(sqcpfd_seek(h, &tf, &found), 0);
    EXPECT_EQ(sqcpfd_get_frm(h, buf, 20, &len, &t, &e), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(e, tf);
    // everything: then the end
    ASSERT_EQ(sqcpfd_seek(h, &tf, &found), 0);
    EXPECT_EQ(sqcpfd_get_frm(h, buf, sizeof buf, &len, &t, &e), 0);
    size_t before = 0;
    for (int64_t i = 0; i < full; ++i) before += 1 + (rates[size_t(i)] < 8 ? kMap[rates[size_t(i)]] : 0);
    EXPECT_EQ(len, int32_t(data.size() - before));
    EXPECT_EQ(sqcpfd_get_frm(h, buf, sizeof buf, &len, &t, &e), 1);
    const int64_t neg = -1;
    EXPECT_EQ(sqcpfd_seek(h, &neg, &found), 0);
    sqcpfd_delete(h);
    uint32_t fake[64] = {};
    EXPECT_EQ(sqcpfd_get_frm(reinterpret_cast<sqcpfd *>(fake), buf, 10, &len, &t, &e), -1);
    EXPECT_EQ(sqcpfd_get_info(nullptr, &info), -1);
    sqcpfd_delete(reinterpret_cast<sqcpfd *>(fake));
}

TEST(QcpPeer, MatchesFfprobe)
{
    const char *d = std::getenv("FIXTURE_DIR");
    const std::string dir = std::string(d ? d : ".") + "/qcp/";
    struct F {
        const char *name;
        bool evrc, vrat;
        uint32_t packets;
    } files[] = {{"qcelp", false, true, 260}, {"qcelp_offs", false, true, 260}, {"qcelp_novrat", false, false, 230},
                 {"evrc", true, true, 210},   {"evrc_offs", true, false, 180}};
    for (const F &f : files) {
        std::map<std::string, std::string> e;
        std::ifstream in(dir + f.name + ".expect");
        std::string line;
        while (std::getline(in, line))
            if (line.find('=') != std::string::npos) e[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        ASSERT_FALSE(e.empty()) << f.name;
        mfal::PosixFile pf(dir + f.name + ".qcp");
        sqcpfd_info info;
        int32_t err = 1;
        const int64_t hint = 0;
        sqcpfd *h = sqcpfd_create(pf.table(), &hint, &info, &err);
        ASSERT_NE(h, nullptr) << f.name << " " << err;
        EXPECT_EQ(e["codec_name"], f.evrc ? "evrc" : "qcelp");
        EXPECT_EQ(info.fourcc, f.evrc ? uint32_t('e' | 'v' << 8 | 'r' << 16 | 'c' << 24)
                                      : uint32_t('s' | 'q' << 8 | 'c' << 16 | 'p' << 24));
        if (f.evrc) {
            EXPECT_EQ(0, std::memcmp(info.rate_map, "\0\2\0\x0a\x16\0\0\0", 8));
        }
        EXPECT_EQ(info.sampling_rate, std::stoi(e["sample_rate"]));
        EXPECT_EQ(info.channels, std::stoi(e["channels"]));
        EXPECT_EQ(info.packet_count, f.packets) << f.name;
        EXPECT_EQ(info.duration, int64_t(f.packets) * 200000);
        EXPECT_EQ(info.offsets_present, 1);
        EXPECT_EQ(sqcpfd_offsets(h, nullptr, nullptr), int32_t((f.packets - 1) / 50));
        // packets, split by their rate bytes; ffprobe's are the data bytes
        // (without vrat it takes fixed-size packets, a rule we do not share)
        std::vector<int> ours;
        uint8_t buf[8192];
        int32_t len;
        int64_t t, en;
        while (sqcpfd_get_frm(h, buf, sizeof buf, &len, &t, &en) == 0 && len > 0)
            for (int32_t i = 0; i < len;) {
                const int n = info.rate_map[buf[i] & 7];
                ours.push_back(n);
                i += 1 + n;
            }
        EXPECT_EQ(ours.size(), size_t(f.packets));
        if (f.vrat) {
            std::vector<int> peer;
            std::stringstream ss(e["sizes"]);
            std::string x;
            while (std::getline(ss, x, ',')) peer.push_back(std::stoi(x));
            EXPECT_EQ(ours, peer) << f.name;
        }
        // 3.5 s: from the table to 3 s, then 25 packets on
        const int64_t want = 35000000;
        int64_t found = 0;
        ASSERT_EQ(sqcpfd_seek(h, &want, &found), 0);
        EXPECT_EQ(found, want);
        ASSERT_EQ(sqcpfd_get_frm(h, buf, 40, &len, &t, &en), 0);
        EXPECT_EQ(t, want);
        sqcpfd_delete(h);
    }
}

TEST(QcpPeer, UpperCaseChunks)
{
    const char *d = std::getenv("FIXTURE_DIR");
    mfal::PosixFile pf(std::string(d ? d : ".") + "/qcp/upper.qcp");
    sqcpfd_info info;
    int32_t err = 1;
    sqcpfd *h = sqcpfd_create(pf.table(), nullptr, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(info.packet_count, 60u);
    sqcpfd_delete(h);
}

} // namespace
