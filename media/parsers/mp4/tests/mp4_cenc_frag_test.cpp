// Fragmented CENC ('senc' per traf, 'tenc' defaults): every sample the
// parser hands out decrypts with OpenSSL AES-128-CTR, from its header and
// subsample map, to the sample of the clear file; also after seeks. The
// fixture's packager numbers the IVs per track, so each header must carry
// its own sample's IV. With 2-byte NAL lengths in the file the map must
// describe the start-code data the parser writes.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "mp4_cenc_util.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;


std::string frag_fixture(const std::string &name) {
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/mp4_cenc_frag/" + name;
}

// The IV the packager gives the n-th sample (1-based) of a track.
std::vector<uint8_t> expected_iv(int iv_size, uint64_t n) {
    std::vector<uint8_t> iv(static_cast<size_t>(iv_size));
    uint64_t hi = (iv_size == 8 ? 0x0123456700000000ull : 0x89abcdef00000000ull) + n, lo = n << 32;
    for (int i = 0; i < 8; i++) iv[size_t(i)] = uint8_t(hi >> (56 - 8 * i));
    if (iv_size == 16)
        for (int i = 0; i < 8; i++) iv[size_t(8 + i)] = uint8_t(lo >> (56 - 8 * i));
    return iv;
}

struct Decrypted {
    std::string error; // empty when the layout held
    int iv_size = 0;
    std::vector<uint8_t> iv;
    size_t subsamples = 0;
    std::vector<uint8_t> data;
};

// Splits an encrypted sample (header, for NAL tracks the subsample map and
// NAL table, then the data) and decrypts its protected ranges, which form
// one key stream.
Decrypted decrypt(const std::vector<uint8_t> &o, bool nal) {
    Decrypted r;
    if (o.size() < 4) return r.error = "short header", r;
    r.iv_size = o[3];
    if (r.iv_size != 8 && r.iv_size != 16) return r.error = "IV size " + std::to_string(r.iv_size), r;
    size_t p = size_t(SMP4FD_ENC_HEADER_BYTES(r.iv_size));
    if (o.size() < p) return r.error = "short header", r;
    if (o[0] != 0 || o[1] != 0 || o[2] != 1) return r.error = "algorithm ID", r;
    if (std::memcmp(o.data() + 4 + r.iv_size, kKid, 16)) return r.error = "key ID", r;
    r.iv.assign(o.begin() + 4, o.begin() + 4 + r.iv_size);
    std::vector<std::pair<uint32_t, uint32_t>> subs;
    uint32_t nals = 0;
    std::vector<uint32_t> nal_len;
    if (nal) {
        if (o.size() < p + 4) return r.error = "short map", r;
        uint32_t n = rd32(o.data() + p);
        p += 4;
        if ((o.size() - p) / 6 < n) return r.error = "short map", r;
        for (uint32_t k = 0; k < n; k++) {
            uint16_t clear;
            std::memcpy(&clear, o.data() + p, 2);
            subs.push_back({clear, rd32(o.data() + p + 2)});
            p += 6;
        }
        if (o.size() < p + 4) return r.error = "short NAL table", r;
        nals = rd32(o.data() + p);
        p += 4;
        if ((o.size() - p) / 4 < nals) return r.error = "short NAL table", r;
        for (uint32_t k = 0; k < nals; k++) nal_len.push_back(rd32(o.data() + p + 4 * k));
        p += 4 * size_t(nals);
    }
    r.subsamples = subs.size();
    r.data.assign(o.begin() + long(p), o.end());
    if (nal) {
        // the map and the NAL table both describe the start-code data exactly
        uint64_t covered = 0, units = 0;
        for (auto &s : subs) covered += uint64_t(s.first) + s.second;
        for (uint32_t l : nal_len) units += 4 + uint64_t(l);
        if (covered != r.data.size()) return r.error = "subsamples cover " + std::to_string(covered), r;
        if (units != r.data.size()) return r.error = "NAL table covers " + std::to_string(units), r;
    } else {
        subs.push_back({0, uint32_t(r.data.size())});
    }
    std::vector<uint8_t> prot;
    size_t q = 0;
    for (auto &s : subs) {
        q += s.first;
        prot.insert(prot.end(), r.data.begin() + long(q), r.data.begin() + long(q + s.second));
        q += s.second;
    }
    auto dec = ctr(r.iv.data(), r.iv_size, prot);
    q = 0;
    size_t d = 0;
    for (auto &s : subs) {
        q += s.first;
        std::memcpy(r.data.data() + q, dec.data() + d, s.second);
        d += s.second;
        q += s.second;
    }
    return r;
}

class Mp4CencFrag : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        int32_t err = 1;
        he = smp4fd_create(enc.table(), 0, &ie, &err);
        ASSERT_NE(he, nullptr) << err;
        hc = smp4fd_create(clr.table(), 0, &ic, &err);
        ASSERT_NE(hc, nullptr) << err;
        ASSERT_EQ(ie.track_count, 2);
        ASSERT_EQ(ic.track_count, 2);
    }
    void TearDown() override {
        if (he) smp4fd_delete(he);
        if (hc) smp4fd_delete(hc);
    }
    std::vector<Frame> clear_track(int t) {
        int32_t err;
        smp4fds *s = smp4fds_open(hc, t, &err);
        if (!s) return {};
        int rc;
        auto v = read_all(s, &rc);
        EXPECT_EQ(rc, 0);
        smp4fds_close(s);
        return v;
    }
    mfal::PosixFile enc{frag_fixture(GetParam())}, clr{frag_fixture("clear.mp4")};
    smp4fd_info ie{}, ic{};
    smp4fd *he = nullptr, *hc = nullptr;
};

TEST_P(Mp4CencFrag, EverySampleDecryptsToTheClearOne) {
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        bool video = ie.kind[t] == SMP4FD_KIND_VIDEO;
        // the unencrypted format comes from 'frma'
        EXPECT_EQ(ie.fourcc[t], ic.fourcc[t]);
        int32_t err;
        smp4fds *s = smp4fds_open(he, t, &err);
        ASSERT_NE(s, nullptr) << err;
        int rc;
        auto fe = read_all(s, &rc);
        EXPECT_EQ(rc, 0);
        smp4fds_close(s);
        auto fc = clear_track(t);
        ASSERT_GT(fc.size(), 40u);
        ASSERT_EQ(fe.size(), fc.size());
        for (size_t i = 0; i < fe.size(); i++) {
            SCOPED_TRACE("sample " + std::to_string(i));
            Decrypted d = decrypt(fe[i].data, video);
            ASSERT_EQ(d.error, "");
            // 8-byte IVs for the video track, 16-byte ones for the audio track
            EXPECT_EQ(d.iv_size, video ? 8 : 16);
            EXPECT_EQ(d.iv, expected_iv(d.iv_size, i + 1));
            if (video) {
                EXPECT_GE(d.subsamples, 2u); // two slices a picture
            }
            EXPECT_EQ(fe[i].start, fc[i].start);
            EXPECT_EQ(fe[i].end, fc[i].end);
            EXPECT_EQ(d.data, fc[i].data);
        }
    }
}

// A seek lands inside a fragment; the samples read from there take their
// own entries of that fragment's 'senc'.
TEST_P(Mp4CencFrag, SamplesAfterASeekDecrypt) {
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        bool video = ie.kind[t] == SMP4FD_KIND_VIDEO;
        auto fc = clear_track(t);
        ASSERT_GT(fc.size(), 40u);
        std::map<int64_t, size_t> by_start;
        for (size_t i = 0; i < fc.size(); i++) by_start[fc[i].start] = i;
        int32_t err;
        smp4fds *s = smp4fds_open(he, t, &err);
        ASSERT_NE(s, nullptr) << err;
        // the middle of the file, then back near the start
        for (int64_t tg0 : {fc[fc.size() / 2].start + 10000, fc[fc.size() / 5].start + 10000}) {
            SCOPED_TRACE("target " + std::to_string(tg0));
            int64_t tg = tg0, reached = -1;
            ASSERT_EQ(smp4fds_seek(s, &tg, &reached, 0), 0);
            int rc;
            auto fe = read_all(s, &rc, 3);
            ASSERT_EQ(fe.size(), 3u);
            EXPECT_EQ(fe[0].start, reached);
            auto it = by_start.find(fe[0].start);
            ASSERT_NE(it, by_start.end());
            size_t k = it->second;
            // video lands on a key sample at or before the target, audio on
            // the sample holding the target (inside a fragment)
            EXPECT_LE(fe[0].start, tg0);
            if (video) {
                EXPECT_EQ(k % 12, 0u); // a key sample every 12 (a fragment start)
                EXPECT_LT(tg0 - fe[0].start, 12 * 400000 + 10000);
            } else {
                EXPECT_GT(fe[0].end, tg0);
            }
            for (size_t j = 0; j < fe.size(); j++) {
                SCOPED_TRACE("sample " + std::to_string(k + j));
                ASSERT_LT(k + j, fc.size());
                Decrypted d = decrypt(fe[j].data, video);
                ASSERT_EQ(d.error, "");
                EXPECT_EQ(d.iv, expected_iv(d.iv_size, k + j + 1));
                EXPECT_EQ(fe[j].start, fc[k + j].start);
                EXPECT_EQ(d.data, fc[k + j].data);
            }
        }
        smp4fds_close(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4CencFrag, ::testing::Values("enc.mp4", "enc_nal2.mp4"), [](const auto &i) {
    std::string n = i.param;
    return n.substr(0, n.find('.'));
});

} // namespace
