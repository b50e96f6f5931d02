// What the VP8 decoder refuses (short, cut and oversized frames, inter
// frames before a key frame, bad arguments and config) and that a refused
// frame changes nothing; the possible-CPU list reader.
#include <unistd.h>

#include "vp8_internal.h"
#include "vp8_test_util.h"

namespace {

// Feeds the decoder damaged, cut and oversized frames and wrong arguments, and checks the error
// codes and that good frames still decode afterwards. load splits a fixture into units, unit
// copies one out so that a test can shorten or alter it, and decode hands it to the one-core
// handle made afresh for each test. The last test needs no handle: it writes small files and reads
// them back through possible_cpu_count.
struct Stream {
    std::string data;
    coded_stream s;
};

Stream load(const std::string &name)
{
    Stream st;
    st.data = slurp(fixture(name + ".ivf"));
    std::string err;
    EXPECT_TRUE(ivf_split((const uint8_t *)st.data.data(), st.data.size(), &st.s, &err));
    return st;
}

class Vp8Refusal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svp8_init(); }
    void SetUp() override
    {
        // One core, so the handle starts no workers. The override is read at the first accepted
        // frame and not in svp8d_create, so it has to stay set until TearDown.
        svp8d_set_core_override(1);
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        int e;
        h_ = svp8d_create(&cd, &e);
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override
    {
        svp8d_delete(h_);
        svp8d_set_core_override(0);
    }
    int decode(const std::string &f, vcodec_stat *st = nullptr)
    {
        vcodec_bs bs{};
        bs.addr = (uint8_t *)f.data();
        bs.size = bs.bsize = (int32_t)f.size();
        simgp_img img;
        vcodec_stat s;
        return svp8d_decode(h_, &bs, &img, st ? st : &s);
    }
    svp8d_ctx *h_ = nullptr;
};

std::string unit(const Stream &s, size_t i)
{
    return std::string((const char *)s.s.units[i].data, s.s.units[i].size);
}

// The top 19 bits of the three-byte little-endian tag: bytes 50 01 00 in hex make 0x150, and 0x150
// >> 5 is 10. f must hold at least three bytes.
size_t first_part(const std::string &f)
{
    return ((uint8_t)f[0] | (uint8_t)f[1] << 8 | (uint8_t)f[2] << 16) >> 5;
}

TEST_F(Vp8Refusal, FirstFrameMustBeAUsableKeyFrame)
{
    const Stream s = load("parts3");
    const std::string key = unit(s, 0), inter = unit(s, 1);
    vcodec_stat st;
    // No key frame has been accepted yet, so each refusal up to the good key frame sets start_code
    // to -1. That key frame then shows that none of them left the handle unusable.
    EXPECT_EQ(decode(inter, &st), VCODEC_ERR_DATA);
    EXPECT_EQ(st.start_code, -1);
    EXPECT_EQ(decode(key.substr(0, 9), &st), VCODEC_ERR_DATA);
    EXPECT_EQ(st.start_code, -1);
    std::string bad = key;
    bad[4] = 0x02;  // start code
    EXPECT_EQ(decode(bad, &st), VCODEC_ERR_DATA);
    std::string zero = key;
    zero[6] = zero[7] = 0;
    EXPECT_EQ(decode(zero, &st), VCODEC_ERR_DATA);
    std::string wide = key;
    // 5000 is 0x1388, stored low byte first as 88 13. It fits the 14-bit width field, so the
    // decoder sees 5000 itself and refuses it as too wide.
    wide[6] = (char)(5000 & 0xff);
    wide[7] = (char)(5000 >> 8);
    EXPECT_EQ(decode(wide, &st), VCODEC_ERR_UNSUPPORTED);
    std::string tall = key;
    tall[8] = (char)(4096 & 0xff);
    tall[9] = (char)(4096 >> 8);
    EXPECT_EQ(decode(tall, &st), VCODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(decode(key, &st), 0);
    EXPECT_EQ(st.start_code, 0);
    EXPECT_EQ(st.pic_out, 1);
    EXPECT_EQ(st.pic_type, 0);
    EXPECT_EQ(decode(inter, &st), 0);
    EXPECT_EQ(st.pic_type, 1);
}

TEST_F(Vp8Refusal, PartitionsPastTheDataAreRefused)
{
    const Stream s = load("parts3");
    const std::string key = unit(s, 0);
    // In a key frame the first partition starts at byte 10, so the partition-size table begins at
    // 10 + fp. Ending one byte before that leaves the first partition one byte short.
    const size_t fp = first_part(key);
    // first partition longer than the frame
    EXPECT_EQ(decode(key.substr(0, 10 + fp - 1)), VCODEC_ERR_DATA);
    // partition-size table cut
    EXPECT_EQ(decode(key.substr(0, 10 + fp + 5)), VCODEC_ERR_DATA);
    // a listed partition that runs past the end
    EXPECT_EQ(decode(key.substr(0, 10 + fp + 9 + 1)), VCODEC_ERR_DATA);
    // Three bytes of 0xff give the first listed partition a size of 16777215, far past the end.
    std::string big = key;
    big[10 + fp] = big[10 + fp + 1] = big[10 + fp + 2] = (char)0xff;
    EXPECT_EQ(decode(big), VCODEC_ERR_DATA);
    // an inter frame under three bytes
    EXPECT_EQ(decode(key), 0);
    EXPECT_EQ(decode(std::string("\x01\x00", 2)), VCODEC_ERR_DATA);
}

// Refused frames between the good ones leave the pictures unchanged.
// Bytes consumed: the end of the last token partition, which runs to the
// end of the data, whatever room the buffer has after it.
TEST_F(Vp8Refusal, ConsumedIsTheEndOfTheLastPartition)
{
    const Stream s = load("parts3");
    for (size_t i = 0; i < 3; i++) {
        std::string f = unit(s, i);
        const size_t n = f.size();
        // The buffer has room for n + 64 bytes but the frame is only n long: consumed must follow
        // size, not bsize.
        f.append(64, '\x55');
        vcodec_bs bs{};
        bs.addr = (uint8_t *)f.data();
        bs.bsize = (int32_t)f.size();
        bs.size = (int32_t)n;
        simgp_img img;
        vcodec_stat st;
        ASSERT_EQ(svp8d_decode(h_, &bs, &img, &st), VCODEC_OK);
        EXPECT_EQ(st.consumed, (int32_t)n) << i;
    }
}

// The pictures are hashed after refused attempts and must still give the stream's own MD5. The
// hash does not look at pic_out, so the stream must show each of its frames.
TEST_F(Vp8Refusal, RefusedFramesChangeNothing)
{
    const Stream s = load("parts3");
    Md5 md5;
    for (size_t i = 0; i < s.s.units.size(); i++) {
        const std::string f = unit(s, i);
        if (i > 0) {
            // Cut inside the first partition: with a partition of 100 bytes an inter frame keeps
            // 60, which is 57 after its 3-byte header and too few. decode_frame refuses this
            // before it changes the context.
            EXPECT_NE(decode(f.substr(0, 10 + first_part(f) / 2)), 0);
            EXPECT_NE(decode(f.substr(0, 2)), 0);
        }
        vcodec_bs bs{};
        bs.addr = (uint8_t *)f.data();
        bs.size = bs.bsize = (int32_t)f.size();
        simgp_img img;
        vcodec_stat st;
        ASSERT_EQ(svp8d_decode(h_, &bs, &img, &st), 0) << i;
        for (int p = 0; p < 3; p++) {
            const int w = p ? (st.width + 1) / 2 : st.width, hh = p ? (st.height + 1) / 2 : st.height;
            for (int y = 0; y < hh; y++)
                md5.update(img.plane[p] + (size_t)y * img.stride[p], w);
        }
    }
    EXPECT_EQ(md5.hex(), trim(slurp(fixture("parts3.md5"))));
}

TEST_F(Vp8Refusal, ArgumentsAndConfig)
{
    vcodec_bs bs{};
    simgp_img img;
    vcodec_stat st;
    uint8_t byte = 0;
    EXPECT_EQ(svp8d_decode(h_, &bs, &img, &st), VCODEC_ERR_ARG);
    bs.addr = &byte;
    bs.size = 0;
    EXPECT_EQ(svp8d_decode(h_, &bs, &img, &st), VCODEC_ERR_ARG);
    bs.size = 1;
    EXPECT_EQ(svp8d_decode(h_, &bs, nullptr, &st), VCODEC_ERR_ARG);
    EXPECT_EQ(svp8d_decode(h_, &bs, &img, nullptr), VCODEC_ERR_ARG);
    EXPECT_EQ(svp8d_decode(nullptr, &bs, &img, &st), VCODEC_ERR_ARG);
    // The handle check compares the first word with the tag. This word differs, so decode, config
    // and delete all turn the pointer away.
    uint32_t foreign[16] = {0x12345678};
    EXPECT_EQ(svp8d_decode((svp8d_ctx *)foreign, &bs, &img, &st), VCODEC_ERR_ARG);
    svp8d_delete(nullptr);
    svp8d_delete((svp8d_ctx *)foreign);

    uint32_t v = 1;
    int size = 4;
    EXPECT_EQ(svp8d_config(h_, VCODEC_CFG_SET_AFFINITY, &v, &size), 0);
    v = 7;
    EXPECT_EQ(svp8d_config(h_, VCODEC_CFG_GET_AFFINITY, &v, &size), 0);
    EXPECT_EQ(v, 1u);
    v = 2;
    EXPECT_EQ(svp8d_config(h_, VCODEC_CFG_SET_AFFINITY, &v, &size), VCODEC_ERR_ARG);
    // 0 is a legal value, so the refusal is for the size alone.
    size = 2;
    v = 0;
    EXPECT_EQ(svp8d_config(h_, VCODEC_CFG_SET_AFFINITY, &v, &size), VCODEC_ERR_ARG);
    size = 4;
    EXPECT_EQ(svp8d_config(h_, 555, &v, &size), VCODEC_ERR_HEADER);
    EXPECT_EQ(svp8d_config((svp8d_ctx *)foreign, VCODEC_CFG_SET_AFFINITY, &v, &size), VCODEC_ERR_ARG);

    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    cd.word[3] = 1;
    int e = 0;
    EXPECT_EQ(svp8d_create(&cd, &e), nullptr);
    EXPECT_EQ(e, VCODEC_ERR_UNSUPPORTED);
}

// Lists and ranges give the highest index plus one, text without digits gives 1, and 99999999 is
// held at 4095, hence 4096.
TEST(Vp8Cores, PossibleCpuList)
{
    const std::string path = testing::TempDir() + "/vp8_possible_" + std::to_string(getpid());
    const struct {
        const char *text;
        int count;
    } cases[] = {{"0\n", 1}, {"0-3\n", 4}, {"0-14\n", 15}, {"0,2-5\n", 6}, {"", 1}, {"x-y\n", 1}, {"0-99999999\n", 4096}};
    for (const auto &c : cases) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(c.text, f);
        fclose(f);
        EXPECT_EQ(vp8::possible_cpu_count(path.c_str()), c.count) << c.text;
    }
    unlink(path.c_str());
    EXPECT_EQ(vp8::possible_cpu_count(path.c_str()), 1);
}

}  // namespace
