#include <media/stagefright/ESDS.h>
#include <media/stagefright/avc_utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace android;

namespace {

std::vector<uint8_t> load(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/media_esds/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The codec configuration found in ffmpeg's esds equals what ffprobe
// reports for the stream.
TEST(ESDSPeer, CodecSpecificInfoMatchesFfprobe)
{
    const struct {
        const char *name;
        uint8_t objectType, streamType;
    } files[] = {{"aac", 0x40, 5}, {"aac22k", 0x40, 5}, {"mpeg4", 0x20, 4}};
    for (auto &f : files) {
        const std::vector<uint8_t> esds = load(std::string(f.name) + ".esds");
        const std::vector<uint8_t> extradata = load(std::string(f.name) + ".extradata");
        ASSERT_FALSE(esds.empty()) << f.name;
        ASSERT_FALSE(extradata.empty()) << f.name;
        ESDS d(esds.data(), esds.size());
        ASSERT_EQ(d.InitCheck(), OK) << f.name;
        uint8_t ot = 0, st = 0;
        ASSERT_EQ(d.getObjectTypeIndication(&ot), OK);
        EXPECT_EQ(ot, f.objectType) << f.name;
        ASSERT_EQ(d.getStreamType(&st), OK);
        EXPECT_EQ(st, f.streamType) << f.name;
        const void *csd;
        size_t size;
        ASSERT_EQ(d.getCodecSpecificInfo(&csd, &size), OK);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t *>(csd),
                                       static_cast<const uint8_t *>(csd) + size),
                  extradata)
            << f.name;
        if (f.objectType == 0x20) {  // ffmpeg's encoder does not use GMC
            EXPECT_EQ(ParseMPEG4GMCWarpPoint(static_cast<const uint8_t *>(csd), size), 0);
        }
    }
}

}  // namespace
