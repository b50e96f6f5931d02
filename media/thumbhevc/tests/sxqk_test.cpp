// Utility layer: bit reader, MD5, image buffers, memory, strings.
#include "arac_ctx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The bit reader points into bytes, so the vector must outlive it. Copying a Reader would leave
// the copy's r pointing into the original's buffer, and changing bytes calls for a new init.
struct Reader {
    std::vector<uint8_t> bytes;
    aracd_bsr r{};
    Reader(std::initializer_list<uint8_t> b, bool decoder_refill = true) : bytes(b)
    {
        sxqk_bsr_init(&r.bs, bytes.data(), static_cast<int>(bytes.size()), decoder_refill ? aracd_bsr_flush : nullptr);
    }
};

// Each case reads the expected bytes one by one and then once more. That last read must give
// 0xFFFFFFFF, which no 8-bit value can equal, so it proves that nothing is left over. In the third
// case a single zero before 0x03 is not enough to drop it, and the fourth checks that the zero
// count starts afresh after a removal.
TEST(Bsr, EmulationPreventionIsRemovedWhileLoading)
{
    struct Case {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {{0x00, 0x03}, {0x00, 0x03}},
        {{0x12, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x12, 0x00, 0x00, 0x00, 0x00, 0x02}},
    };
    for (auto &c : cases) {
        aracd_bsr r{};
        sxqk_bsr_init(&r.bs, c.in.data(), static_cast<int>(c.in.size()), aracd_bsr_flush);
        for (uint8_t want : c.out)
            EXPECT_EQ(sxqk_bsr_read(&r.bs, 8), want);
        EXPECT_EQ(sxqk_bsr_read(&r.bs, 8), 0xFFFFFFFFu);
    }
}

TEST(Bsr, StartCodeEndsTheData)
{
    Reader t{0x12, 0x34, 0x00, 0x00, 0x01, 0x67, 0x68, 0x69, 0x6A};
    // The read runs across the start code: the two data bytes come back with a zero byte below
    // them, and a negative leftbits marks the end of data. A further read then returns all ones.
    EXPECT_EQ(sxqk_bsr_read(&t.r.bs, 24), 0x123400u);
    EXPECT_LT(t.r.bs.leftbits, 0);
    EXPECT_EQ(sxqk_bsr_read(&t.r.bs, 8), 0xFFFFFFFFu);
    // within the last five bytes a start code is data
    Reader u{0x12, 0x00, 0x00, 0x01, 0x67};
    EXPECT_EQ(sxqk_bsr_read(&u.r.bs, 32), 0x12000001u);
}

TEST(Bsr, ExpGolombCodes)
{
    // 1 010 011 00100 0001000 -> 0 1 2 3 7
    Reader t{0};
    // Assigning may move the vector's storage, so the reader is initialised again on the new
    // buffer rather than left on the one from the constructor.
    t.bytes = {0xA6, 0x41, 0x00, 0xFF};
    sxqk_bsr_init(&t.r.bs, t.bytes.data(), 4, nullptr);
    for (int want : {0, 1, 2, 3, 7})
        EXPECT_EQ(sxqk_bsr_read_ue(&t.r.bs), want);
    // The four codes carry 1, 2, 3 and 4, which the signed mapping turns into 1, -1, 2 and -2, the
    // inverse of BitWriter::se().
    std::vector<uint8_t> se = {0x4C, 0x85, 0xFF}; // 010 011 00100 00101
    sxqk_bsr_init(&t.r.bs, se.data(), 3, nullptr);
    for (int want : {1, -1, 2, -2})
        EXPECT_EQ(sxqk_bsr_read_se(&t.r.bs), want);
}

TEST(Bsr, LongPrefixesAreRefused)
{
    // Twelve zero bytes put 96 zeros before the first one bit, far more than a 32-bit code can
    // have, and the reader must answer -2 rather than a value.
    std::vector<uint8_t> z(12, 0);
    z.push_back(0x80);
    sxqk_bsr r;
    sxqk_bsr_init(&r, z.data(), static_cast<int>(z.size()), nullptr);
    EXPECT_EQ(sxqk_bsr_read_ue(&r), -2);
    // 31 zeros, a one and 31 bits: the largest value the reader returns
    std::vector<uint8_t> big = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
    sxqk_bsr_init(&r, big.data(), static_cast<int>(big.size()), nullptr);
    EXPECT_GT(sxqk_bsr_read_ue(&r), 65534);
    // The vector has one element so that data() is a real pointer, while the length passed is 0.
    // This separates an empty input from a null one.
    std::vector<uint8_t> empty = {0};
    sxqk_bsr_init(&r, empty.data(), 0, nullptr);
    EXPECT_EQ(sxqk_bsr_read_ue(&r), -2);
    // The signed mapping turns an even k into -k/2, and for the error value -2 that is 1.
    EXPECT_EQ(sxqk_bsr_read_se(&r), 1);
}

TEST(Bsr, PeekFillsFromTheNextByteWithoutConsuming)
{
    std::vector<uint8_t> b = {0x81, 0x42, 0x24, 0x18, 0xE7, 0x5A};
    sxqk_bsr r;
    sxqk_bsr_init(&r, b.data(), 6, nullptr);
    // Five of the 32 cached bits are used, so a 32-bit peek lacks five bits and has to take them
    // from the fifth byte. The test requires that leftbits still says 27 afterwards and that the
    // following read returns the very bits peeked.
    sxqk_bsr_read(&r, 5); // 27 bits cached
    uint32_t p = sxqk_bsr_peek(&r, 32);
    EXPECT_EQ(r.leftbits, 27);
    EXPECT_EQ(sxqk_bsr_read(&r, 32), p);
}

// In 0x80 the first bit is the stop bit, so no payload remains and the alignment bits are valid.
// In 0xC0 a second one bit follows: as payload it means more data, and as alignment it is an
// error, since the bits after the first must be zero.
TEST(Bsr, MoreRbspDataAndAlignment)
{
    Reader a{0x80};
    EXPECT_EQ(aracd_bsr_is_more_rbsp_data(&a.r), 0);
    Reader b{0xC0};
    EXPECT_EQ(aracd_bsr_is_more_rbsp_data(&b.r), 1);
    Reader c{0x80};
    EXPECT_EQ(aracd_bsr_byte_alignment(&c.r), 0);
    Reader d{0xC0};
    EXPECT_EQ(aracd_bsr_byte_alignment(&d.r), ARACD_ERR_BITSTREAM);
    // A start code with nothing behind it is reported as no data. In the next case the four-byte
    // form is skipped whole, leaving cur on 0x40.
    Reader e{0x00, 0x00, 0x01};
    EXPECT_EQ(aracd_bsr_annexb_to_ebsp(&e.r), ARACD_ERR_NO_DATA);
    Reader f{0x00, 0x00, 0x00, 0x01, 0x40};
    EXPECT_EQ(aracd_bsr_annexb_to_ebsp(&f.r), 0);
    EXPECT_EQ(*f.r.bs.cur, 0x40);
}

TEST(Bsr, BytePositionCountsDroppedBytes)
{
    Reader t{0x11, 0x00, 0x00, 0x03, 0x01, 0x22, 0x33, 0x44, 0x55};
    sxqk_bsr_read(&t.r.bs, 8);
    sxqk_bsr_read(&t.r.bs, 8);
    sxqk_bsr_read(&t.r.bs, 8);
    sxqk_bsr_read(&t.r.bs, 8); // the 0x01 after the dropped 0x03
    // Four bytes were read but five were consumed from the buffer, 11 00 00 03 01, so the position
    // must be 5. Offsets into the raw unit depend on the dropped byte being counted.
    EXPECT_EQ(aracd_bsr_get_byte_pos(&t.r) - t.bytes.data(), 5);
}

std::string md5_of(const void *p, size_t n)
{
    sxqk_md5_ctx c;
    uint8_t d[16];
    sxqk_md5_init(&c);
    sxqk_md5_update(&c, p, n);
    sxqk_md5_finish(&c, d);
    char s[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(s + 2 * i, 3, "%02x", d[i]);
    return s;
}

TEST(Md5, Rfc1321Vectors)
{
    EXPECT_EQ(md5_of("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_of("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    // These 80 characters are longer than MD5's 64-byte block, so the update has to process a full
    // block and keep the rest for the finish.
    std::string d = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(md5_of(d.data(), d.size()), "57edf4a22be3c955ac49da2e2107b67a");
    // The 16-bit update must hash each sample low byte first, so 0x0102 counts as 02 01 and the
    // digest equals that of s8. Its length argument is in samples: 2 here for 4 bytes.
    uint16_t s16[2] = {0x0102, 0x0304};
    uint8_t s8[4] = {0x02, 0x01, 0x04, 0x03};
    sxqk_md5_ctx c;
    uint8_t a[16];
    sxqk_md5_init(&c);
    sxqk_md5_update_16(&c, s16, 2);
    sxqk_md5_finish(&c, a);
    char hex[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(hex + 2 * i, 3, "%02x", a[i]);
    EXPECT_EQ(hex, md5_of(s8, 4));
}

// Each plane size is rounded up to the alignment and then padded on both sides. Luma: 100 becomes
// 104, plus 160 is a stride of 264; 50 becomes 56, plus 160 is 216 rows. Chroma: 50 becomes 52,
// plus 80 is 132; 25 becomes 28, plus 80 is 108.
TEST(Imgb, LayoutOfAPaddedPicture)
{
    const uint32_t align[3] = {SXQK_HV(8, 8), SXQK_HV(4, 4), SXQK_HV(4, 4)};
    const uint32_t pad[3] = {SXQK_HV(80, 80), SXQK_HV(40, 40), SXQK_HV(40, 40)};
    int err = 1;
    sxqk_imgb *img = sxqk_imgb_create(100, 50, 11, 0, align, pad, nullptr, nullptr, &err);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(img->stride[0], 264);
    EXPECT_EQ(img->rows[0], 216);
    EXPECT_EQ(img->stride[1], 132);
    EXPECT_EQ(img->rows[1], 108);
    // The first visible sample lies 80 full rows and 80 bytes into the allocation.
    EXPECT_EQ(static_cast<uint8_t *>(img->addr[0]) - static_cast<uint8_t *>(img->base[0]), 80 * 264 + 80);
    EXPECT_EQ(img->addref(img), 2);
    EXPECT_EQ(img->release(img), 1);
    // Rebirth reuses the existing memory, so a larger picture must be refused, and the width check
    // after it shows that the image keeps its old layout. The smaller picture below fits, with
    // total_size still giving the original allocation.
    EXPECT_EQ(sxqk_imgb_rebirth(img, 200, 100, 11, 0, align, pad), SXQK_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(img->width, 100);
    size_t total = img->total_size;
    EXPECT_EQ(sxqk_imgb_rebirth(img, 64, 32, 11, 0, align, pad), 0);
    EXPECT_EQ(img->total_size, total);
    EXPECT_EQ(img->release(img), 0);
    EXPECT_EQ(sxqk_imgb_create(16, 16, 19, 0, nullptr, nullptr, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, SXQK_ERR_IMAGE_FORMAT);
    img = sxqk_imgb_create(16, 16, 400, 0, nullptr, nullptr, nullptr, nullptr, &err);
    ASSERT_NE(img, nullptr);
    // This format can be allocated but not expanded, so the call must report an error instead of
    // touching the planes.
    EXPECT_EQ(sxqk_imgb_expand(img, pad), SXQK_ERR_IMAGE_FORMAT);
    img->release(img);
}

TEST(Imgb, ExpandRepeatsEdgeSamples)
{
    // Runs the same picture with one-byte and two-byte samples, because the expansion has to
    // repeat whole samples and not single bytes.
    for (int colour : {11, 61}) {
        const uint32_t align[3] = {SXQK_HV(8, 8), SXQK_HV(4, 4), SXQK_HV(4, 4)};
        const uint32_t pad[3] = {SXQK_HV(8, 8), SXQK_HV(4, 4), SXQK_HV(4, 4)};
        int err;
        sxqk_imgb *img = sxqk_imgb_create(16, 8, colour, 0, align, pad, nullptr, nullptr, &err);
        ASSERT_NE(img, nullptr);
        int bytes = colour >= 60 ? 2 : 1;
        auto at = [&](int p, int x, int y) -> int {
            // The stride is in bytes, so the row step is taken on a byte pointer before the column
            // is indexed in samples.
            auto *b = static_cast<uint8_t *>(img->addr[p]) + static_cast<ptrdiff_t>(y) * img->stride[p];
            return bytes == 1 ? b[x] : reinterpret_cast<uint16_t *>(b)[x];
        };
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                auto *b = static_cast<uint8_t *>(img->addr[0]) + static_cast<ptrdiff_t>(y) * img->stride[0];
                if (bytes == 1)
                    b[x] = static_cast<uint8_t>(y * 16 + x);
                else
                    reinterpret_cast<uint16_t *>(b)[x] = static_cast<uint16_t>(y * 16 + x);
            }
        ASSERT_EQ(sxqk_imgb_expand(img, pad), 0);
        // Sample (x, y) holds y * 16 + x, so each value names its origin. Column -8 of row 3 must
        // repeat 48, column 23 must repeat 63, and the far corner (23, 15) must repeat the last
        // sample, 127.
        EXPECT_EQ(at(0, -8, 3), 3 * 16);
        EXPECT_EQ(at(0, 23, 3), 3 * 16 + 15);
        EXPECT_EQ(at(0, -8, -8), 0);
        EXPECT_EQ(at(0, 23, 15), 7 * 16 + 15);
        img->release(img);
    }
}

TEST(Mem, AlignedBlocksCopiesAndLogs)
{
    // The sizes lie below, at and above the 32-byte alignment. Filling all n bytes before the free
    // lets a memory checker catch a block that is too small.
    for (size_t n : {1u, 31u, 32u, 1000u}) {
        auto *p = static_cast<uint8_t *>(sxqk_malloc_align32(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 0xAB, n);
        sxqk_mfree_align32(p);
    }
    uint8_t src[100], dst[110];
    for (int i = 0; i < 100; i++)
        src[i] = static_cast<uint8_t>(i);
    std::memset(dst, 0xEE, sizeof(dst));
    sxqk_mcpy_pic(dst, src, 10, 10, 10, 10);
    EXPECT_EQ(std::memcmp(dst, src, 100), 0);
    // The byte just past the 10x10 area keeps its fill value, which shows that the copy does not
    // overrun.
    EXPECT_EQ(dst[100], 0xEE);
    uint8_t blk[160];
    std::memset(blk, 0xEE, sizeof(blk));
    uint8_t s2[128];
    std::memset(s2, 7, sizeof(s2));
    // Four rows of 32 bytes make 128, so index 127 is the last byte written and 128 must stay
    // untouched.
    sxqk_mcpy_blk(blk, s2, 32, 32, 32, 4);
    EXPECT_EQ(blk[127], 7);
    EXPECT_EQ(blk[128], 0xEE);
    // Between powers of two the results differ: 5 gives 3 rounded up and 2 rounded down. Zero has
    // no logarithm, and both functions must return -1 for it.
    struct { int x, ceil, floor; } logs[] = {{1, 0, 0}, {5, 3, 2}, {8, 3, 3}, {0, -1, -1}};
    for (auto &l : logs) {
        EXPECT_EQ(sxqk_ceil_log2(l.x), l.ceil);
        EXPECT_EQ(sxqk_floor_log2(l.x), l.floor);
    }
    sxqk_vdata v{};
    EXPECT_EQ(sxqk_vdata_set(&v, "abc", 3, 9), 0);
    EXPECT_EQ(v.length, 3);
    // The two bytes after the payload must be zero, so text stored this way can be read as a
    // terminated string.
    EXPECT_EQ(v.data[3], 0);
    EXPECT_EQ(v.data[4], 0);
    EXPECT_EQ(sxqk_vdata_set(&v, "abc", 0, 9), SXQK_ERR_ARGUMENT);
    sxqk_vdata_free(&v);
    EXPECT_EQ(v.data, nullptr);
}

TEST(Str, UriAndLineParsing)
{
    char sc[16], host[16], port[8], path[16];
    char *rest;
    // Parts absent from the input must come back as empty strings, so callers need no separate
    // presence flags. An input without a scheme separator is refused, and its output buffers are
    // not examined.
    struct { const char *in; int r; const char *sc, *host, *port, *path; } uris[] = {
        {"abc://srv:554/a/b", 0, "abc", "srv", "554", "/a/b"},
        {"abc://srv/x", 0, "abc", "srv", "", "/x"},
        {"abc:///x", 0, "abc", "", "", "/x"},
        {"abc://srv", 0, "abc", "srv", "", ""},
        {"srv/x", -1, "", "", "", ""},
    };
    for (auto &u : uris) {
        EXPECT_EQ(sxqk_str_parse_uri(u.in, sc, sizeof sc, host, sizeof host, port, sizeof port, path, sizeof path, &rest), u.r) << u.in;
        if (u.r == 0) {
            EXPECT_STREQ(sc, u.sc);
            EXPECT_STREQ(host, u.host) << u.in;
            EXPECT_STREQ(port, u.port) << u.in;
            EXPECT_STREQ(path, u.path) << u.in;
        }
    }
    // a part that does not fit its buffer is refused, nothing overruns
    char tiny[3];
    EXPECT_EQ(sxqk_str_parse_uri("abcdef://srv/x", tiny, sizeof tiny, host, sizeof host, port, sizeof port, path,
                                 sizeof path, &rest), -1);
    int len;
    char *next;
    // The length excludes the line ending, and next points past both of its characters. A carriage
    // return without a line feed is an error.
    EXPECT_EQ(sxqk_str_parse_one_line("ab\r\ncd", &len, &next), 0);
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(next, "cd");
    EXPECT_EQ(sxqk_str_parse_one_line("ab\rcd", &len, &next), -1);
    char out[16];
    EXPECT_EQ(sxqk_str_conv_a2uri("a b", out, sizeof out), 5);
    EXPECT_STREQ(out, "a%20b");
    EXPECT_EQ(sxqk_str_conv_uri2a("a%20b%41", out, sizeof out), 4);
    EXPECT_STREQ(out, "a b\x41");
    // The result has five characters and needs a sixth byte for the terminator, so a buffer of
    // five is refused.
    EXPECT_EQ(sxqk_str_conv_a2uri("a b", out, 5), -1);
    EXPECT_STREQ(sxqk_str_move_to_validw("  x"), "x");
    EXPECT_EQ(sxqk_str_move_to_validw("   "), nullptr);
    // Six bytes is the exact fit for the path and its terminator.
    char tmp[6];
    EXPECT_EQ(sxqk_get_temp_path(tmp, sizeof tmp), 5);
    EXPECT_STREQ(tmp, "/tmp/");
    char ver[64];
    EXPECT_NE(sxqk_version(ver, sizeof ver), nullptr);
}

TEST(Sys, MacAddressFromSysfs)
{
    // The process id keeps test runs in parallel from sharing a directory.
    auto root = std::filesystem::temp_directory_path() / ("sxqk_mac_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sys/class/net/wlan0");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the lookup reads it.
    std::ofstream(root / "sys/class/net/wlan0/address") << "12:34:56:78:9a:bc\n";
    sxqk_set_sysfs_root(root.c_str());
    // The buffer holds four bytes, so just the start of the six-byte address is expected; 0x78 is
    // its fourth byte.
    uint8_t mac[4];
    EXPECT_EQ(sxqk_get_mac_addr(0, mac), 0);
    EXPECT_EQ(mac[0], 0x12);
    EXPECT_EQ(mac[3], 0x78);
    // Index 1 has no interface in the fake tree. The call must fail and also clear the bytes left
    // from the previous success.
    EXPECT_EQ(sxqk_get_mac_addr(1, mac), -1);
    EXPECT_EQ(mac[0], 0);
    sxqk_set_sysfs_root("");
    std::filesystem::remove_all(root);
}

} // namespace

namespace {

TEST(Imgb, AlignmentMarginsAreZeroed)
{
    const uint32_t align[3] = {SXQK_HV(8, 8), SXQK_HV(4, 4), SXQK_HV(4, 4)};
    int err;
    sxqk_alloc_fn own = [](size_t n, uintptr_t *aux) -> void * {
        *aux = 0;
        void *p = sxqk_malloc_align32(n);
        // The fill makes the test meaningful: fresh memory might be zero by chance, while with
        // 0xCD every zero found later must have been written by the library.
        std::memset(p, 0xCD, n); // dirty memory
        return p;
    };
    sxqk_free_fn own_free = [](void *p, uintptr_t) { sxqk_mfree_align32(p); };
    sxqk_imgb *img = sxqk_imgb_create(100, 50, 11, SXQK_IMGB_OPT_ZERO_ALIGN, align, nullptr, own, own_free, &err);
    ASSERT_NE(img, nullptr);
    auto *y = static_cast<uint8_t *>(img->addr[0]);
    EXPECT_EQ(y[99], 0xCD);
    // Width 100 is aligned to 104, so columns 100 to 103 are margin, while column 99 is picture
    // and keeps the fill. Likewise rows 50 to 55 are margin, and row 51 is probed.
    for (int x = 100; x < 104; x++)
        EXPECT_EQ(y[x], 0);
    EXPECT_EQ(y[51 * img->stride[0] + 3], 0); // rows below the height
    img->release(img);
}

TEST(Buffers, OtherKindsCountTheirReferences)
{
    int err = 1;
    sxqk_bitb *b = sxqk_bitb_create(64, 120, 0, nullptr, nullptr, &err);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(b->mtype, 120);
    EXPECT_EQ(b->addref(b), 2);
    EXPECT_EQ(b->release(b), 1);
    EXPECT_EQ(b->release(b), 0);
    EXPECT_EQ(sxqk_bitb_create(8, 0, 0, [](size_t, uintptr_t *) -> void * { return nullptr; }, nullptr, &err), nullptr);
    EXPECT_EQ(err, SXQK_ERR_ARGUMENT); // alloc_fn without free_fn
    sxqk_audb *a = sxqk_audb_create(256, 2, 16, 0, 1, 0, nullptr, nullptr, &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->interleaved, 1);
    // Interleaved audio shares one plane: 256 samples for 2 channels at 2 bytes each make 1024
    // bytes.
    EXPECT_EQ(a->bytes[0], 1024);
    EXPECT_EQ(a->release(a), 0);
    sxqk_mfal *m = sxqk_mfal_create(0, &err);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getref(m), 1);
    EXPECT_EQ(m->release(m), 0);
}

} // namespace
