// The HEVC library set-up is shared: two handles on two threads decode
// at once while the other creates and deletes its own.
#include <atomic>
#include <thread>

#include "hevc_util.h"

TEST(HevcThreads, TwoHandlesDecodeAtOnce)
{
    int64_t found;
    const std::vector<uint8_t> block = extract_block(fixture("hevc.mkv"), 0, &found);
    ASSERT_FALSE(block.empty());
    YuvPic want(176, 144);
    std::vector<uint8_t> copy = block;
    ASSERT_EQ(decode_block(copy, 0, want), 0);
    std::atomic<int> bad{0};
    auto worker = [&] {
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> b = block;
            YuvPic pic(176, 144);
            int32_t err = 0;
            void *h = s265td_create(0, &err);
            if (!h) {
                ++bad;
                continue;
            }
            sthmb_bitb in{};
            in.addr = b.data();
            in.data_size = int64_t(b.size());
            sthmbc_opt opt{};
            if (s265td_decode(h, &in, &opt, &pic.img, nullptr) != 0 || pic.data != want.data) ++bad;
            s265td_delete(h);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);
}
