// The HEVC wrapper over the library's HEVC decoder: engine extracts
// against ffmpeg, length-prefixed input.
#include "hevc_util.h"

TEST(Hevc, EngineExtractMatchesFfmpeg)
{
    // Installed before sthmb_open and kept for the whole test, so the engine's decoder lookup
    // finds the HEVC wrapper for both files and both times.
    HevcTable table;
    for (const char *name : {"hevc.mkv", "hevc.mp4"}) {
        for (double t : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << name << " at " << t);
            const std::string path = fixture(name);
            sthmb_info info;
            int32_t err;
            sthmb_ctx *c = sthmb_open(path.c_str(), &info, &err);
            ASSERT_NE(c, nullptr) << err;
            YuvPic pic(info.video[0].width, info.video[0].height);
            sthmb_req req{};
            // Times are in 100 ns units: 1.0 s becomes 10,000,000.
            req.time = int64_t(t * 1e7);
            int64_t found = -1;
            ASSERT_EQ(sthmb_extract(c, &req, &pic.img, &found), 0);
            sthmb_close(c);
            // The reference is taken at the time found, not the time asked for, because the engine
            // may settle on a key frame elsewhere. Dividing by 1e7 turns it back into seconds.
            EXPECT_EQ(pic.data, ffmpeg_key_frame(path, double(found) / 1e7, pic.data.size()));
        }
    }
}

TEST(Hevc, LengthPrefixedUnitsBecomeStartCodes)
{
    int64_t found;
    std::vector<uint8_t> block = extract_block(fixture("hevc.mkv"), 0, &found);
    ASSERT_FALSE(block.empty());
    YuvPic want(176, 144), got(176, 144);
    ASSERT_EQ(decode_block(block, 0, want), 0);
    std::vector<uint8_t> prefixed = to_length_prefixed(block);
    ASSERT_EQ(decode_block(prefixed, 1, got), 0);
    EXPECT_EQ(got.data, want.data);
    // Decoding with option 1 rewrites the caller's buffer: the first 4-byte length has become a
    // start code. A caller that needs the original bytes must keep a copy.
    EXPECT_EQ(std::vector<uint8_t>(prefixed.begin(), prefixed.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));

    // A unit length of zero is refused, here under option 2.
    std::vector<uint8_t> zero = {0, 0, 0, 0, 0x40, 0x01, 0x0C};
    EXPECT_EQ(decode_block(zero, 2, got), -2000);
    std::vector<uint8_t> beyond = {0, 0, 0, 9, 0x40, 0x01};
    EXPECT_EQ(decode_block(beyond, 1, got), -2000) << "a unit longer than what is left";
    // A lone start code with no unit behind it has its own error, distinct from the -2000 of a bad
    // length.
    std::vector<uint8_t> four = {0, 0, 0, 1};
    EXPECT_EQ(decode_block(four, 0, got), -306);
    int32_t err = 0;
    // Options 0 and 1 create a handle in the tests above; 3 yields null and a code in err.
    EXPECT_EQ(s265td_create(3, &err), nullptr);
    EXPECT_EQ(err, -103);
}


TEST(Hevc, DeletingOneHandleLeavesAnotherWorking)
{
    int64_t found;
    std::vector<uint8_t> block = extract_block(fixture("hevc.mkv"), 0, &found);
    ASSERT_FALSE(block.empty());
    int32_t err = 0;
    void *a = s265td_create(0, &err);
    void *b = s265td_create(0, &err);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Deletes the newer handle before the older one has decoded anything, so a delete that tore
    // down state both rely on would show in the decode below.
    s265td_delete(b);
    YuvPic pic(176, 144);
    sthmb_bitb in{};
    in.addr = block.data();
    in.data_size = int64_t(block.size());
    sthmbc_opt opt{};
    EXPECT_EQ(s265td_decode(a, &in, &opt, &pic.img, nullptr), 0);
    s265td_delete(a);
}
