// Detail flags, the VC-1 sequence layer, cover information, UTF-8 test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mediathumb/sthmb.h>

namespace {

using Bytes = std::vector<uint8_t>;

// MSB-first bit writer for hand-made headers.
struct BitW {
    Bytes b;
    int n = 0;
    // Opens a new zero byte whenever n is a multiple of 8, then ORs in the set bits, so unused low
    // bits of the last byte stay 0. After put(0, 1), put(17, 8) leaves 0x08 and then 0x80: the
    // value straddles two bytes.
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (n % 8 == 0) b.push_back(0);
            if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
};

int32_t details(int mt, const Bytes &b) { return sthmb_get_details(mt, b.data(), int32_t(b.size())); }

// The result code goes out through rc so that the picture description can be the return value.
// Both structs start zeroed, so a field the library does not write reads as 0.
sthmb_info_img img_info(int32_t type, const Bytes &b, int32_t *rc)
{
    sthmb_cover c{};
    c.addr = const_cast<uint8_t *>(b.data());
    c.data_size = int64_t(b.size());
    c.mt = type;
    sthmb_info_img out{};
    *rc = sthmb_get_img_info(&c, &out);
    return out;
}

} // namespace

TEST(Details, H264)
{
    // High profile, level 4.1
    const Bytes sps = {0, 0, 0, 1, 0x67, 100, 0, 41, 0xAC, 0xD9, 0x40, 0x50};
    // The SPS byte 41 is level 4.1 times ten and appears unchanged in the low bits: 0x800 | 41 is
    // 0x829.
    EXPECT_EQ(details(104, sps), 0x800 | 41);
    // the same SPS length-prefixed (avcC style) has no start code
    EXPECT_EQ(details(104, {0x01, 100, 0, 41, 0xFF, 0xE1, 0x00, 0x08, 0x67, 100, 0, 41}), 0);
    Bytes fp = sps;
    // An SEI unit (type 6) with payload type 0x2D, frame packing arrangement, and size 7. Its
    // first payload byte sits at index 7 after the SPS, behind the 4-byte start code and three
    // header bytes; changing it from 0x81 to 0x01 swaps the expected flag.
    for (uint8_t x : Bytes{0, 0, 0, 1, 6, 0x2D, 7, 0x81, 0, 0, 0, 0}) fp.push_back(x);
    EXPECT_EQ(details(104, fp), 0x800 | 41 | 0x800000);
    fp[sps.size() + 7] = 0x01;
    EXPECT_EQ(details(104, fp), 0x800 | 41 | 0x1000000);
    EXPECT_EQ(details(104, {0, 0, 1, 0x67, 66}), 0) << "SPS cut before its level";
    // The media type picks the parser: the same bytes under 105 yield no details.
    EXPECT_EQ(details(105, sps), 0);
}

TEST(Details, Mpeg4Visual)
{
    // Three start codes in a row: the visual object sequence (B0) with its profile and level byte,
    // the visual object (B5) with version 2 and priority 1, and the video object layer (20), whose
    // bits follow from the writer.
    Bytes b = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x80 | (2 << 3) | 1, 0, 0, 1, 0x20};
    BitW w;
    w.put(0, 1);      // random_accessible_vol
    w.put(17, 8);     // video_object_type_indication
    w.put(1, 1);      // is_object_layer_identifier
    w.put(2, 4);      // verid
    w.put(1, 3);      // priority
    w.put(1, 4);      // aspect ratio
    w.put(1, 1);      // vol_control_parameters
    w.put(1, 2);      // chroma format
    w.put(1, 1);      // low_delay
    w.put(0, 1);      // vbv_parameters
    w.put(0, 2);      // rectangular
    // The unnamed one-bit fields are marker bits. The syntax fixes them at 1, and leaving one out
    // would shift every later field by a bit.
    w.put(1, 1);
    w.put(25, 16);    // time increment resolution
    w.put(1, 1);
    w.put(0, 1);      // fixed rate
    w.put(1, 1);
    w.put(176, 13);
    w.put(1, 1);
    w.put(144, 13);
    w.put(1, 1);
    w.put(0, 1);      // interlaced
    w.put(1, 1);      // obmc_disable
    w.put(0, 2);      // sprite_enable
    w.put(0, 1);      // not_8_bit
    w.put(0, 1);      // quant_type
    w.put(1, 1);      // quarter_sample
    // Trailing filler, so that a reader still finds data after quarter_sample, the 83rd bit. The
    // 99 bits in total take 13 bytes.
    w.put(0, 16);
    b.insert(b.end(), w.b.begin(), w.b.end());
    EXPECT_EQ(details(102, b), 0x20 | 5 | 0x200000 | 0x20000);
    // The bytes 00 00 80 begin the 22-bit short header marker, which is not a 00 00 01 start code.
    EXPECT_EQ(details(102, {0, 0, 0x80, 0x02, 0}), 0x8000 | 0x10000) << "short video header";
    EXPECT_EQ(details(102, {0, 0, 1, 0xB0}), 0x8000);
}

TEST(Details, Vc1SequenceLayer)
{
    const uint8_t cfg[4] = {0x4E, 0x29, 0x1A, 0x01};
    uint8_t out[36];
    ASSERT_EQ(sthmb_vc1_enc_slm(cfg, 4, out, 320, 240), 0);
    // All numbers are little-endian. The height is stored before the width, the reverse of the
    // argument order: 240 is F0 00 00 00, then 320 = 0x140 is 40 01 00 00. The four config bytes
    // are copied verbatim behind their length, 4.
    const Bytes want = {0xFF, 0xFF, 0xFF, 0xC5, 4, 0, 0, 0, 0x4E, 0x29, 0x1A, 0x01,
                        240, 0, 0, 0, 0x40, 1, 0, 0, 12, 0, 0, 0};
    EXPECT_EQ(Bytes(out, out + 24), want);
    EXPECT_EQ(sthmb_vc1_enc_slm(cfg, 3, out, 1, 1), -1);
    EXPECT_EQ(sthmb_vc1_enc_slm(nullptr, 4, out, 1, 1), -1);
}

TEST(Covers, TypeAndSize)
{
    int32_t rc;
    // JPEG: SOI, an APP0 segment, SOF2 (progressive) 48 x 64
    const Bytes jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC2, 0, 11, 8, 0, 48, 0, 64, 3, 0, 0, 0};
    sthmb_info_img i = img_info(501, jpg, &rc);
    EXPECT_EQ(rc, 0);
    // A JPEG frame header stores the height first, so the bytes 48 and 64 come back swapped as
    // width 64, height 48.
    EXPECT_EQ(i.width, 64);
    EXPECT_EQ(i.height, 48);
    EXPECT_EQ(i.flag, 1);
    Bytes sof1 = jpg;
    // Index 9 is the second byte of the frame marker: SOI takes 2 bytes and APP0 takes 2 plus its
    // length of 4, which counts the length field itself.
    sof1[9] = 0xC1;
    i = img_info(501, sof1, &rc);
    EXPECT_EQ(rc, -6);
    EXPECT_EQ(i.type, 699);

    Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 0, 200,
                 8, 2, 0, 0, 0, 0, 0, 0, 0};
    // Copied before IEND is added to png, so that acTL directly follows IHDR at offset 33. Only
    // the chunk after IHDR differs between the two files, and it alone decides the flag.
    Bytes apng = png;
    for (uint8_t x : Bytes{0, 0, 0, 8, 'a', 'c', 'T', 'L', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) apng.push_back(x);
    for (uint8_t x : Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0}) png.push_back(x);
    i = img_info(503, png, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(i.width, 256);
    EXPECT_EQ(i.height, 200);
    EXPECT_EQ(i.flag, 0);
    i = img_info(503, apng, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(i.flag, 1);

    // GIF sizes are little-endian 16-bit values at offsets 6 and 8.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 20, 0};
    gif.resize(30, 0);
    i = img_info(502, gif, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(i.width, 10);
    EXPECT_EQ(i.height, 20);

    Bytes bmp(40, 0);
    // The BMP width is at offset 18 and the signed height at 22. FF FF FF FF is -1 and is reported
    // with its sign, not as a magnitude.
    bmp[18] = 33;
    bmp[22] = 0xFF;
    bmp[23] = 0xFF;
    bmp[24] = 0xFF;
    bmp[25] = 0xFF; // negative height: top-down rows
    i = img_info(500, bmp, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(i.width, 33);
    EXPECT_EQ(i.height, -1);

    i = img_info(699, bmp, &rc);
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(i.type, 699);
}

TEST(Utf8, WholeTextExamined)
{
    // Texts are passed by length, so the end of the string is an edge the checker must respect: in
    // "abcdef\xC3" the lead byte is the last one and its continuation is absent. An empty text
    // counts as valid.
    const struct {
        std::string text;
        int want;
    } cases[] = {
        {"plain", 1},
        {"caf\xC3\xA9", 1},
        {"\xE2\x82\xAC euro", 1},
        {"\xFF\xFE\x41", 0},
        {"abcdef\xC3", 0},        // a sequence cut by the end
        {"abcdefgh\x80", 0},      // a stray continuation byte in the last five
        {"\xC3(", 0},
        {"\xF0\x9F\x98\x80", 0},  // four-byte sequences are refused
        {"", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sthmb_check_utf8(reinterpret_cast<const uint8_t *>(c.text.data()), int32_t(c.text.size())),
                  c.want)
            << c.text;
}
