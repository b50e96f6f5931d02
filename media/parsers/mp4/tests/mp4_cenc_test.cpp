// CENC (cenc-aes-ctr) samples: the header and subsample map the parser hands
// out decrypt with OpenSSL AES-128-CTR to the clear samples of the same
// content.
#include <cstring>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "mp4_cenc_util.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;

// Walks both files in step, sample by sample, so the two need the same tracks in the same order.
// An encrypted sample is laid out as header, then for video the subsample map and the NAL size
// table, then the data.
TEST(Mp4Cenc, SamplesDecryptToTheClearOnes) {
    mfal::PosixFile enc(fixture("cenc.mp4")), clr(fixture("h264_aac_fast.mp4"));
    smp4fd_info ie, ic;
    int32_t err;
    smp4fd *he = smp4fd_create(enc.table(), 0, &ie, &err);
    smp4fd *hc = smp4fd_create(clr.table(), 0, &ic, &err);
    ASSERT_NE(he, nullptr);
    ASSERT_NE(hc, nullptr);
    ASSERT_EQ(ie.track_count, 2);
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        // the unencrypted format comes from 'frma'
        EXPECT_EQ(ie.fourcc[t], ic.fourcc[t]);
        smp4fds *se = smp4fds_open(he, t, &err), *sc = smp4fds_open(hc, t, &err);
        ASSERT_NE(se, nullptr);
        ASSERT_NE(sc, nullptr);
        int rc;
        auto fe = read_all(se, &rc);
        EXPECT_EQ(rc, 0);
        auto fc = read_all(sc, &rc);
        ASSERT_EQ(fe.size(), fc.size());
        bool nal = ie.kind[t] == SMP4FD_KIND_VIDEO;
        size_t with_subs = 0;
        for (size_t i = 0; i < fe.size(); i++) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const std::vector<uint8_t> &o = fe[i].data;
            ASSERT_GE(o.size(), 4u);
            int ivs = o[3];
            // Checked before use, since the size sets the header length and how many bytes ctr()
            // copies into its 16-byte counter block.
            ASSERT_TRUE(ivs == 8 || ivs == 16);
            size_t hdr = size_t(SMP4FD_ENC_HEADER_BYTES(ivs));
            ASSERT_GE(o.size(), hdr);
            EXPECT_EQ(std::memcmp(o.data() + 4 + ivs, kKid, 16), 0);
            const uint8_t *iv = o.data() + 4;
            size_t p = hdr;
            std::vector<std::pair<uint32_t, uint32_t>> subs;
            if (nal) {
                uint32_t n = rd32(o.data() + p);
                p += 4;
                // An entry takes 6 bytes, a 16-bit clear count and a 32-bit protected count, in
                // host order and unaligned, hence the memcpy.
                for (uint32_t k = 0; k < n; k++) {
                    uint16_t clear;
                    std::memcpy(&clear, o.data() + p, 2);
                    subs.push_back({clear, rd32(o.data() + p + 2)});
                    p += 6;
                }
                uint32_t nals = rd32(o.data() + p);
                // Skips the count word and one word per NAL unit, 12 bytes for two units, to reach
                // the data.
                p += 4 + 4 * size_t(nals);
                with_subs += n > 0;
            }
            std::vector<uint8_t> data(o.begin() + long(p), o.end());
            // Without a map the whole sample is protected, as for audio.
            if (subs.empty()) subs.push_back({0, uint32_t(data.size())});
            // protected ranges form one key stream
            std::vector<uint8_t> prot;
            size_t q = 0;
            for (auto &s : subs) {
                // For ranges {5, 16} and {3, 32}, q goes 5, 21, 24, 56 and prot collects 48 bytes.
                q += s.first;
                ASSERT_LE(q + s.second, data.size());
                prot.insert(prot.end(), data.begin() + long(q), data.begin() + long(q + s.second));
                q += s.second;
            }
            auto dec = ctr(iv, ivs, prot);
            q = 0;
            size_t d = 0;
            // Puts the decrypted bytes back over the same ranges, whose bounds the first pass
            // checked; clear bytes stay as they were.
            for (auto &s : subs) {
                q += s.first;
                std::memcpy(data.data() + q, dec.data() + d, s.second);
                d += s.second;
                q += s.second;
            }
            EXPECT_EQ(data, fc[i].data);
        }
        if (nal) {
            // Fails if no video sample had a map, as split ranges would then go untested.
            EXPECT_GT(with_subs, 0u);
        }
        smp4fds_close(se);
        smp4fds_close(sc);
    }
    smp4fd_delete(he);
    smp4fd_delete(hc);
}

} // namespace
