// svc1td: the framing and header codes on hand-made RCV inputs, a flat
// picture of DC defaults, refusals that leave the handle usable, and the
// kernels' worked cases. The peer comparison over thumbgen streams is
// tools/thumbdec-dec/tests/vc1_framemd5.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../svc1td_int.h"

namespace {

// Bits go out most significant first, the order in which VC-1 headers and codes are read. Between
// calls acc holds the n bits (0 to 7) that don't yet fill a byte; a full byte moves to out at
// once.
struct bits {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    // Takes the low len bits of v, top one first, and drops anything above them: put(5, 3) writes
    // 1, 0, 1. len 0 writes nothing, and len must stay within 32 for the shift to be defined.
    void put(uint32_t v, int len)
    {
        for (int i = len - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void code(const msm4_code &c) { put(c.code, c.len); }
    // Pads with zero bits until n wraps to 0, so a byte-aligned writer gains nothing. The padding
    // stays in the writer, so bits put after done() start on a new byte.
    std::vector<uint8_t> done()
    {
        while (n) put(0, 1);
        return out;
    }
};

void le32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// STRUCT_C: profile (4 bits), loop filter, overlap, quantizer; the
// standard transform, FASTUVMC and the final reserved bit set.
uint32_t struct_c(uint32_t profile, uint32_t lf = 0, uint32_t ov = 0, uint32_t q = 3, uint32_t last = 1)
{
    // With the defaults, profile 4 gives 0x4001800D: 4 in the top nibble, bits 16 and 15 set,
    // quantizer 3 as 0xC, and the last bit.
    return profile << 28 | lf << 19 | 1u << 16 | 1u << 15 | ov << 9 | q << 2 | last;
}

// Builds the 36-byte RCV header; frame records follow from offset 36. Height comes before width,
// and the STRUCT_B size of 12 lands at offset 20, which the Codes test overwrites by index.
std::vector<uint8_t> seq(uint32_t c, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> v = {1, 0, 0, 0xC5};
    le32(v, 4);
    // Unlike the little-endian fields around it, STRUCT_C goes out high byte first, so that its
    // bits read in order from the profile down.
    for (int i = 3; i >= 0; --i) v.push_back(uint8_t(c >> (8 * i)));
    le32(v, h);
    le32(v, w);
    le32(v, 12);
    le32(v, 0);
    le32(v, 0);
    le32(v, 25);
    return v;
}

// Appends one frame record: a 24-bit little-endian length, the 0x80 byte, a 32-bit zero and the
// payload. claimed replaces the stored length without touching the payload; 0 is a real claim, so
// a negative value stands for "use the true size".
void frame(std::vector<uint8_t> &v, const std::vector<uint8_t> &f, int32_t claimed = -1)
{
    const uint32_t n = claimed < 0 ? uint32_t(f.size()) : uint32_t(claimed);
    v.push_back(uint8_t(n));
    v.push_back(uint8_t(n >> 8));
    v.push_back(uint8_t(n >> 16));
    v.push_back(0x80);
    le32(v, 0);
    v.insert(v.end(), f.begin(), f.end());
}

// An I picture at PQINDEX 4 (uniform) whose macroblocks code nothing:
// every block takes its DC predictor.
std::vector<uint8_t> flat_picture(int32_t mbs, bool p_type = false, uint32_t pqindex = 4)
{
    bits b;
    b.put(0, 2); // FRMCNT
    b.put(p_type ? 1 : 0, 1);
    // A P picture ends after PQINDEX: the tests that use it expect a refusal, so no macroblocks
    // are needed.
    if (p_type) {
        b.put(pqindex, 5);
        return b.done();
    }
    b.put(0, 7);
    b.put(pqindex, 5);
    // HALFQP takes a bit at PQINDEX 1 to 8, so the default of 4 has one. Writing it above 8 would
    // shift every later field by a bit.
    if (pqindex && pqindex <= 8) b.put(0, 1); // HALFQP
    b.put(0, 1);                              // TRANSACFRM
    b.put(0, 1);                              // TRANSACFRM2
    b.put(0, 1);                              // TRANSDCTAB
    const msm4_code *pat = msm4_tbl_pattern_codes();
    for (int32_t m = 0; m < mbs; ++m) {
        // Each macroblock is a pattern code, an AC prediction bit of 0 and six DC codes, four luma
        // and two chroma. Entry 0 of a DC table is a difference of zero, so the predictor passes
        // through unchanged.
        b.code(pat[0]);
        b.put(0, 1);
        for (int n = 0; n < 6; ++n) b.code(msm4_tbl_dc_codes(0, n < 4 ? 0 : 1)[0]);
    }
    return b.done();
}

// Owns one decoder handle for the length of a test. Don't copy a Dec: both copies would delete the
// same handle. Several run() calls on one object test what the handle remembers between inputs.
struct Dec {
    void *h;
    Dec() { h = svc1td_create(0, nullptr); }
    ~Dec() { svc1td_delete(h); }
    // Hands the whole vector over as one input, with zeroed options. The const_cast is there
    // because the vector is const while addr takes a plain pointer.
    int32_t run(const std::vector<uint8_t> &v, sthmbc_info *info = nullptr)
    {
        sthmb_bitb in{};
        in.addr = const_cast<uint8_t *>(v.data());
        in.data_size = int64_t(v.size());
        sthmbc_opt opt{};
        return svc1td_decode(h, &in, &opt, nullptr, info);
    }
};

TEST(Svc1td, FlatPictureTakesTheDcDefaults)
{
    // 40x24: 3 x 2 macroblocks. DC step 8 at PQUANT 4, predictor 128,
    // sample (12 * 1024 / 8 * 12 + 64) >> 7 = 144.
    std::vector<uint8_t> v = seq(struct_c(4), 40, 24);
    frame(v, flat_picture(6));
    Dec d;
    sthmbc_info info{};
    ASSERT_EQ(d.run(v, &info), 0);
    // The reported size is the one in the sequence header, 40x24, whereas the planes checked below
    // run to whole macroblocks: 48x32 luma and 24x16 chroma.
    EXPECT_EQ(info.decoded_width, 40);
    EXPECT_EQ(info.decoded_height, 24);
    EXPECT_EQ(info.picture, 1);
    const uint8_t *pl[3];
    int32_t st[3];
    ASSERT_EQ(svc1td_frame(d.h, pl, st), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 16 : 32); ++y)
            for (int x = 0; x < (p ? 24 : 48); ++x) ASSERT_EQ(pl[p][y * st[p] + x], 144) << p << " " << x << "," << y;
    // A later call on the handle takes a frame record at offset 0.
    std::vector<uint8_t> again;
    // No sequence header here: the handle must have kept the one from the first call.
    frame(again, flat_picture(6));
    EXPECT_EQ(d.run(again), 0);
}

// Pins the return codes for RCV input. In these cases -306 answers broken header framing, -102
// sequence values that are not accepted, and -105 a bad frame record or picture.
TEST(Svc1td, Codes)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        int32_t code;
    };
    std::vector<Case> cases;
    // Takes the header by value, so the frame is appended to a copy and the caller's vector stays
    // as it was.
    auto with = [](std::vector<uint8_t> s, const std::vector<uint8_t> &f, int32_t claimed = -1) {
        frame(s, f, claimed);
        return s;
    };
    // One macroblock, enough for 16x16. The 32x32 case needs four, so there the data runs out
    // after the first.
    const std::vector<uint8_t> ok = flat_picture(1);
    cases.push_back({"P picture first", with(seq(struct_c(4), 16, 16), flat_picture(1, true)), -105});
    cases.push_back({"PQINDEX 0", with(seq(struct_c(4), 16, 16), flat_picture(1, false, 0)), -105});
    cases.push_back({"macroblocks cut short", with(seq(struct_c(4), 32, 32), ok), -105});
    cases.push_back({"frame longer than the input", with(seq(struct_c(4), 16, 16), ok, int32_t(ok.size()) + 1), -105});
    cases.push_back({"frame length 0", with(seq(struct_c(4), 16, 16), ok, 0), -105});
    cases.push_back({"no frame record", seq(struct_c(4), 16, 16), -105});
    cases.push_back({"PROFILE 12", with(seq(struct_c(12), 16, 16), ok), -102});
    cases.push_back({"reserved bit 0", with(seq(struct_c(4, 0, 0, 3, 0), 16, 16), ok), -102});
    cases.push_back({"width 0", with(seq(struct_c(4), 0, 16), ok), -102});
    cases.push_back({"4096 wide", with(seq(struct_c(4), 4096, 16), ok), -102});
    // 4081 lines round up to 256 macroblock rows, just as 4096 samples make 256 columns; 4080
    // would be 255.
    cases.push_back({"4081 tall", with(seq(struct_c(4), 16, 4081), ok), -102});
    std::vector<uint8_t> s = seq(struct_c(4), 16, 16);
    // One byte short of the full 36-byte header.
    cases.push_back({"35 bytes", std::vector<uint8_t>(s.begin(), s.begin() + 35), -306});
    std::vector<uint8_t> bad = s;
    bad[3] = 0xC4;
    cases.push_back({"no 0xC5", bad, -306});
    bad = s;
    bad[4] = 5;
    cases.push_back({"record size not 4", bad, -306});
    bad = s;
    bad[20] = 11;
    cases.push_back({"STRUCT_B size not 12", bad, -306});
    // A new decoder for each case, since a handle that has already taken a sequence header reads
    // its next input differently.
    for (const Case &c : cases) {
        Dec d;
        EXPECT_EQ(d.run(c.in), c.code) << c.what;
    }
}

// The refused P picture must not cost the handle its sequence header: the second input is a bare
// frame record and still decodes. This also covers profile 0.
TEST(Svc1td, RefusalsLeaveTheHandleUsable)
{
    Dec d;
    std::vector<uint8_t> v = seq(struct_c(0), 16, 16);
    frame(v, flat_picture(1, true));
    EXPECT_EQ(d.run(v), -105);
    std::vector<uint8_t> next;
    frame(next, flat_picture(1));
    EXPECT_EQ(d.run(next), 0);
}

// The same bytes give two different codes: -103 refuses the profile, then -306 shows that the
// handle remembers it has ended. Compare the test above, where a refused picture leaves it
// running.
TEST(Svc1td, Profile8RefusedThenEnded)
{
    Dec d;
    std::vector<uint8_t> v = seq(struct_c(8), 16, 16);
    frame(v, flat_picture(1));
    EXPECT_EQ(d.run(v), -103);
    EXPECT_EQ(d.run(v), -306);
}

TEST(Svc1td, Arguments)
{
    sthmbc_opt opt{};
    std::vector<uint8_t> v = seq(struct_c(4), 16, 16);
    sthmb_bitb in{};
    in.addr = v.data();
    in.data_size = int64_t(v.size());
    Dec d;
    // Each call from here spoils one argument and keeps the rest valid, so a -103 can be traced to
    // that argument.
    EXPECT_EQ(svc1td_decode(nullptr, &in, &opt, nullptr, nullptr), -103);
    EXPECT_EQ(svc1td_decode(d.h, nullptr, &opt, nullptr, nullptr), -103);
    EXPECT_EQ(svc1td_decode(d.h, &in, nullptr, nullptr, nullptr), -103);
    in.data_size = 0;
    EXPECT_EQ(svc1td_decode(d.h, &in, &opt, nullptr, nullptr), -103);
    // Its address is a non-null handle that svc1td_create never returned.
    int dummy = 0;
    EXPECT_EQ(svc1td_decode(&dummy, &in, &opt, nullptr, nullptr), -103);
    svc1td_delete(&dummy); // a foreign handle is ignored
    svc1td_delete(nullptr);
    // Starts at 1 so that the 0 expected below proves svc1td_create wrote it.
    int32_t err = 1;
    void *h = svc1td_create(7, &err);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    svc1td_delete(h);
}

// ---- Advanced profile ----

// A start-code chunk with emulation prevention.
void chunk(std::vector<uint8_t> &v, uint8_t suffix, bits b)
{
    // The closing 1 bit, then zero padding from done(), means the payload can't end in a zero
    // byte. b is a by-value copy, so the caller can go on using its own writer.
    b.put(1, 1);
    const std::vector<uint8_t> pay = b.done();
    v.insert(v.end(), {0, 0, 1, suffix});
    int zeros = 0;
    for (uint8_t x : pay) {
        // After two zero bytes, a byte of 0 to 3 would look like a start code or an escape, so a 3
        // goes in first: 00 00 01 becomes 00 00 03 01. The count restarts at 0 and then takes in
        // the current byte, so 00 00 00 becomes 00 00 03 00 with one zero pending.
        if (zeros >= 2 && x <= 3) {
            v.push_back(3);
            zeros = 0;
        }
        v.push_back(x);
        zeros = x ? 0 : zeros + 1;
    }
}

// Sizes are stored as half the value minus one, so w and h must be even and at least 2: 48 is
// written as 23. The flags left at 0 keep the optional display and HRD fields out of the header.
bits adv_seq(uint32_t w, uint32_t h, uint32_t interlace = 0, uint32_t profile = 3)
{
    bits b;
    b.put(profile, 2);
    b.put(1, 3);  // LEVEL
    b.put(1, 2);  // 4:2:0
    b.put(0, 8);  // FRMRTQ, BITRTQ
    b.put(0, 1);  // POSTPROCFLAG
    b.put(w / 2 - 1, 12);
    b.put(h / 2 - 1, 12);
    b.put(0, 1);  // PULLDOWN
    b.put(interlace, 1);
    b.put(0, 2);  // TFCNTRFLAG, FINTERPFLAG
    b.put(1, 1);  // reserved
    b.put(0, 3);  // PSF, DISPLAY_EXT, HRD_PARAM_FLAG
    return b;
}

// With coded_w 0 the size flag is 0 and coded_h is ignored, so the size in the sequence header
// stands. The nine zero bits also turn the loop filter and overlap off, which keeps flat pictures
// flat.
bits adv_entry(uint32_t coded_w = 0, uint32_t coded_h = 0)
{
    bits b;
    b.put(0, 1);  // BROKEN_LINK
    b.put(1, 1);  // CLOSED_ENTRY
    b.put(0, 9);  // PANSCAN .. OVERLAP (DQUANT 0)
    b.put(3, 2);  // QUANTIZER: uniform
    b.put(coded_w ? 1 : 0, 1);
    if (coded_w) {
        b.put(coded_w / 2 - 1, 12);
        b.put(coded_h / 2 - 1, 12);
    }
    b.put(0, 2); // range mapping
    return b;
}

// Macroblocks that code nothing (raw ACPRED bit 0): every sample 128.
void flat_mbs(bits &b, int32_t n)
{
    const msm4_code *pat = msm4_tbl_pattern_codes();
    for (int32_t m = 0; m < n; ++m) {
        b.code(pat[0]);
        b.put(0, 1);
        for (int k = 0; k < 6; ++k) b.code(msm4_tbl_dc_codes(0, k < 4 ? 0 : 1)[0]);
    }
}

// Picture header of type code (3 bits: 6 I, 2 B; 4 bits: 14 BI, 15
// skipped; 1 bit 0: P), PQINDEX 4, raw ACPRED, then mbs flat macroblocks.
bits adv_frame(int32_t mbs, uint32_t type = 6, int type_len = 3)
{
    bits b;
    b.put(type, type_len);
    // Other picture types carry nothing but their type code, since the tests expect them to be
    // refused. Both the value and its length must match: 6 in 3 bits is the code 110.
    if (type != 6 || type_len != 3) return b;
    b.put(0, 1); // RNDCTRL
    b.put(4, 5); // PQINDEX
    b.put(0, 1); // HALFQP
    // Raw mode moves the ACPRED flags into the macroblocks, which is the single 0 bit flat_mbs
    // writes after each pattern code. As OVERLAP is 0 in adv_entry, no overlap field comes between
    // this and the transform tables.
    b.put(0, 5); // ACPRED bitplane: INVERT 0, raw
    b.put(0, 3); // TRANSACFRM, TRANSACFRM2, TRANSDCTAB
    flat_mbs(b, mbs);
    return b;
}

// addr is the macroblock row where the slice starts, in 9 bits. The 0 bit after it says that no
// picture header is repeated.
bits adv_slice(uint32_t addr, int32_t mbs)
{
    bits b;
    b.put(addr, 9);
    b.put(0, 1);
    flat_mbs(b, mbs);
    return b;
}

// The order matters: sequence header (0x0F), entry point (0x0E), then frame (0x0D). Tests append
// slices or other chunks to the result.
std::vector<uint8_t> adv_stream(uint32_t w, uint32_t h, const bits &f)
{
    std::vector<uint8_t> v;
    chunk(v, 0x0F, adv_seq(w, h));
    chunk(v, 0x0E, adv_entry());
    chunk(v, 0x0D, f);
    return v;
}

// Checks that a picture may arrive in one frame chunk or be finished by slices, and that a slice
// must start exactly where the decoded rows end.
TEST(Svc1tdAdvanced, FlatPictureAndSlices)
{
    Dec d;
    sthmbc_info info{};
    ASSERT_EQ(d.run(adv_stream(48, 32, adv_frame(6)), &info), 0);
    EXPECT_EQ(info.decoded_width, 48);
    EXPECT_EQ(info.decoded_height, 32);
    const uint8_t *pl[3];
    int32_t st[3];
    ASSERT_EQ(svc1td_frame(d.h, pl, st), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 16 : 32); ++y)
            for (int x = 0; x < (p ? 24 : 48); ++x) ASSERT_EQ(pl[p][y * st[p] + x], 128);
    // Later calls skip the chunk at offset 0 (the repeated sequence header).
    EXPECT_EQ(d.run(adv_stream(48, 32, adv_frame(6))), 0);

    // Two rows from the frame chunk, the third from a slice; then a slice
    // whose address is not where the picture stands.
    std::vector<uint8_t> v;
    // 48x48 is 3 x 3 macroblocks. The frame chunk brings 6, rows 0 and 1, so the picture still
    // lacks row 2.
    chunk(v, 0x0F, adv_seq(48, 48));
    chunk(v, 0x0E, adv_entry());
    chunk(v, 0x0D, adv_frame(6));
    std::vector<uint8_t> good = v, bad = v;
    chunk(good, 0x0B, adv_slice(2, 3));
    // Address 1 names a row that is already decoded, while the picture stands at row 2.
    chunk(bad, 0x0B, adv_slice(1, 3));
    // A slice that repeats the picture header (PIC_HEADER_FLAG).
    std::vector<uint8_t> with_header = v;
    bits sh;
    sh.put(2, 9);
    sh.put(1, 1);
    sh.put(6, 3);  // I
    sh.put(0, 1);  // RNDCTRL
    sh.put(4, 5);  // PQINDEX
    sh.put(0, 1);  // HALFQP
    sh.put(0, 5);  // raw ACPRED
    sh.put(0, 3);
    flat_mbs(sh, 3);
    chunk(with_header, 0x0B, sh);
    // Separate handles, because a handle that has already decoded would skip the chunk at offset
    // 0.
    Dec s1, s2, s3;
    EXPECT_EQ(s1.run(good), 0);
    EXPECT_EQ(s2.run(bad), -105);
    EXPECT_EQ(s3.run(with_header), 0);
}

TEST(Svc1tdAdvanced, Codes)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        int32_t code;
    };
    std::vector<Case> cases;
    auto custom = [](const bits &sq, const bits &ep, const bits &f) {
        std::vector<uint8_t> v;
        chunk(v, 0x0F, sq);
        chunk(v, 0x0E, ep);
        chunk(v, 0x0D, f);
        return v;
    };
    // In this profile the non-I types give -306, whereas the RCV test expects -105 for a P
    // picture.
    cases.push_back({"P picture", adv_stream(16, 16, adv_frame(1, 0, 1)), -306});
    cases.push_back({"B picture", adv_stream(16, 16, adv_frame(1, 2, 2)), -306});
    cases.push_back({"BI picture", adv_stream(16, 16, adv_frame(1, 14, 4)), -306});
    cases.push_back({"skipped picture", adv_stream(16, 16, adv_frame(1, 15, 4)), -306});
    cases.push_back({"INTERLACE 1", custom(adv_seq(16, 16, 1), adv_entry(), adv_frame(1)), -102});
    cases.push_back({"PROFILE 2", custom(adv_seq(16, 16, 0, 2), adv_entry(), adv_frame(1)), -105});
    cases.push_back({"entry point wider", custom(adv_seq(16, 16), adv_entry(32, 16), adv_frame(1)), -105});
    // The frame carries 4 macroblocks, the count for the sequence header's 32x32, not the 1 that
    // the entry point's 16x16 would take.
    cases.push_back({"entry point smaller", custom(adv_seq(32, 32), adv_entry(16, 16), adv_frame(4)), 0});
    // 4096 fits the 12-bit field, as 2047, so this refusal comes from the decoder's own size
    // limit.
    cases.push_back({"256 macroblocks wide", custom(adv_seq(4096, 16), adv_entry(), adv_frame(1)), -102});
    cases.push_back({"macroblocks missing", adv_stream(32, 32, adv_frame(3)), -105});
    // 32x16 needs two macroblocks and the frame holds one, so the decoder has to go on to the next
    // chunk and meets the field start code.
    std::vector<uint8_t> v = adv_stream(32, 16, adv_frame(1));
    chunk(v, 0x0C, adv_frame(1));
    cases.push_back({"field start code", v, -105});
    v = adv_stream(32, 16, adv_frame(1));
    chunk(v, 0x10, bits{});
    cases.push_back({"reserved start code", v, -105});
    // The frame brings row 0 of two. The slice for row 1 must be found past the user data for the
    // picture to complete.
    v = adv_stream(16, 32, adv_frame(1));
    chunk(v, 0x1F, bits{}); // user data is skipped
    chunk(v, 0x0B, adv_slice(1, 1));
    cases.push_back({"user data, then a slice", v, 0});
    v.clear();
    chunk(v, 0x0F, adv_seq(16, 16));
    chunk(v, 0x0E, adv_entry());
    // The second header says 32x16 while 16x16 is in force. The frame does hold the two
    // macroblocks of the new size, so it is the change itself that is refused.
    chunk(v, 0x0F, adv_seq(32, 16));
    chunk(v, 0x0D, adv_frame(2));
    cases.push_back({"sequence header of another size", v, -105});
    v.clear();
    chunk(v, 0x0F, adv_seq(16, 16));
    chunk(v, 0x0E, adv_entry());
    chunk(v, 0x0F, adv_seq(16, 16));
    chunk(v, 0x0D, adv_frame(1));
    cases.push_back({"sequence header repeated", v, 0});
    v = adv_stream(16, 16, adv_frame(1, 0, 1));
    // The slice that follows must not turn the P picture's -306 into a slice error.
    chunk(v, 0x0B, adv_slice(0, 1));
    cases.push_back({"slice of a P picture", v, -306});
    // 2 x 2: MAX_CODED_WIDTH and HEIGHT 0 put zero bytes in a row into the
    // header, so the chunk carries an emulation-prevention byte.
    v = adv_stream(2, 2, adv_frame(1));
    // Offsets 0 to 3 are the start code and 4 is the first header byte; 5 and 6 are zeros, so the
    // inserted 3 sits at 7. If it were kept as data, the height field would read 0x300, a height
    // of 1538, and one macroblock would no longer fill the picture.
    ASSERT_EQ(v[6], 0);
    ASSERT_EQ(v[7], 3);
    cases.push_back({"emulation prevention", v, 0});
    for (const Case &c : cases) {
        Dec d;
        sthmbc_info info{};
        EXPECT_EQ(d.run(c.in, &info), c.code) << c.what;
        // The case is picked by its label, so renaming that label would silently drop the width
        // check.
        if (!c.code && !std::strcmp(c.what, "emulation prevention")) {
            EXPECT_EQ(info.decoded_width, 2);
        }
    }
}

TEST(Svc1td, TransformOfADcBlock)
{
    int16_t blk[64] = {};
    // Row pass: (12 * 1024 + 4) >> 3 = 1536 across the first row. Column pass: (12 * 1536 + 64) >>
    // 7 = 144 everywhere, the same sample as in the flat RCV picture.
    blk[0] = 1024;
    svc1t_itrans8(blk);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blk[i], 144) << i;
}

TEST(Svc1td, OverlapWorkedCase)
{
    // a b | c d = 0 0 | 64 64: d1 = -64, d2 = -128.
    int16_t row[4 * 8];
    for (int r = 0; r < 8; ++r) {
        row[4 * r] = 0;
        row[4 * r + 1] = 0;
        row[4 * r + 2] = 64;
        row[4 * r + 3] = 64;
    }
    // The edge lies between columns 1 and 2, so p is column 2 and the filter reaches two samples
    // to each side. The step 0 0 64 64 becomes the ramp 8 16 48 56.
    svc1t_overlap_ver(row + 2, 4);
    // Even rows round with 4, 3; odd rows with 3, 4.
    EXPECT_EQ(row[0], (64 + 4) >> 3);
    EXPECT_EQ(row[1], (128 + 3) >> 3);
    // 512 is 8 * 64: samples are scaled by 8, corrected by d1 or d2, rounded and shifted back.
    EXPECT_EQ(row[2], (512 - 128 + 4) >> 3);
    EXPECT_EQ(row[3], (512 - 64 + 3) >> 3);
    EXPECT_EQ(row[4], (64 + 3) >> 3);
    EXPECT_EQ(row[5], (128 + 4) >> 3);
}

TEST(Svc1td, LoopFilterWorkedCases)
{
    // A step of 4 between flat sides at PQUANT 4: a0 = (2 * -4 - 5 * -4 +
    // 4) >> 3 = 2 < 4, a1 = a2 = 0, clip 2, d = min(5 * 2 >> 3, 2) = 1.
    uint8_t line[8] = {100, 100, 100, 100, 104, 104, 104, 104};
    uint8_t pix[8 * 8];
    for (int r = 0; r < 8; ++r) std::memcpy(pix + 8 * r, line, 8);
    // Lines are 8 bytes apart and samples across the edge 1 apart, so this is a vertical edge
    // before column 4. Each side moves by d = 1 towards the other.
    svc1t_lf_edge(pix + 4, 8, 1, 8, 4);
    EXPECT_EQ(pix[3], 101);
    EXPECT_EQ(pix[4], 103);
    // At PQUANT 2 a0 = 2 is not below it: unchanged.
    for (int r = 0; r < 8; ++r) std::memcpy(pix + 8 * r, line, 8);
    // The filter works in place, so pix had to be refilled before this second call.
    svc1t_lf_edge(pix + 4, 8, 1, 8, 2);
    EXPECT_EQ(pix[3], 100);
    EXPECT_EQ(pix[4], 104);
}

} // namespace

#include <random>

#include "../svc1t_dsp.h"

namespace {

// Runs the portable and the NEON kernel on equal copies and compares whole buffers, so a stray
// write fails as surely as a wrong sample. The fixed seed makes a failing iteration repeatable.
TEST(Svc1tKernels, OverlapNeonEqualsScalar)
{
    const svc1t_dsp *ref = svc1t_dsp_ref(), *simd = svc1t_dsp_simd();
    std::mt19937 rng(43);
    for (int iter = 0; iter < 2000; ++iter) {
        const int32_t stride = 8 + int32_t(rng() % 29); // odd strides too
        // 65536 spans all of int16_t, -32768 to 32767, where intermediate sums no longer fit 16
        // bits; 512 and 64 give -256 to 255 and -32 to 31.
        const int32_t range = iter % 3 == 0 ? 65536 : iter % 3 == 1 ? 512 : 64;
        std::vector<int16_t> a(size_t(6 * stride) + 16), b;
        for (auto &v : a) v = int16_t(int32_t(rng() % uint32_t(range)) - range / 2);
        b = a;
        // p is the first row below the edge. The kernel works on rows 1 to 4 of the buffer,
        // leaving the rows before and after as guards.
        ref->overlap_hor(a.data() + 3 * stride + 4, stride);
        simd->overlap_hor(b.data() + 3 * stride + 4, stride);
        ASSERT_EQ(a, b) << "iteration " << iter; // guard samples around the 8x4 window included
    }
}

TEST(Svc1tKernels, DequantNeonEqualsScalar)
{
    const svc1t_dsp *ref = svc1t_dsp_ref(), *simd = svc1t_dsp_simd();
    std::mt19937 rng(7);
    for (int iter = 0; iter < 2000; ++iter) {
        int16_t lv[64], a[64 + 2], b[64 + 2];
        const int32_t range = iter % 2 ? 4096 : 9;
        // About two levels in three are zero, as in sparse blocks. The rest span -2048 to 2047 on
        // odd iterations and -4 to 4 on even ones.
        for (auto &v : lv) v = rng() % 3 ? 0 : int16_t(int32_t(rng() % uint32_t(range)) - range / 2);
        // Both outputs start from the same noise, so a coefficient that one kernel writes and the
        // other skips shows up as a difference.
        for (int k = 0; k < 66; ++k) a[k] = b[k] = int16_t(rng());
        // scale is 2 * pq, or one more for the half step: pq 4 gives 8 or 9.
        const int32_t pq = 1 + int32_t(rng() % 31), scale = 2 * pq + int32_t(rng() % 2);
        const int32_t uniform = int32_t(rng() % 2);
        ref->dequant(a + 1, lv, scale, pq, uniform);
        simd->dequant(b + 1, lv, scale, pq, uniform);
        // Entries 0 and 65 are guards, because the kernels were given the buffer from index 1.
        for (int k = 0; k < 66; ++k) ASSERT_EQ(a[k], b[k]) << "iteration " << iter << " at " << k;
    }
}

TEST(Svc1tKernels, VerticalOverlapNeonEqualsScalar)
{
    const svc1t_dsp *ref = svc1t_dsp_ref(), *simd = svc1t_dsp_simd();
    std::mt19937 rng(44);
    for (int iter = 0; iter < 2000; ++iter) {
        const int32_t stride = 4 + int32_t(rng() % 29); // odd strides too
        const int32_t range = iter % 3 == 0 ? 65536 : iter % 3 == 1 ? 512 : 64;
        std::vector<int16_t> a(size_t(10 * stride) + 16), b;
        for (auto &v : a) v = int16_t(int32_t(rng() % uint32_t(range)) - range / 2);
        b = a;
        // p is column 4 of row 1, so the window is columns 2 to 5 of rows 1 to 8. At the smallest
        // stride, 4, it wraps into the next row but stays inside the buffer.
        ref->overlap_ver(a.data() + stride + 4, stride);
        simd->overlap_ver(b.data() + stride + 4, stride);
        ASSERT_EQ(a, b) << "iteration " << iter; // guard samples around the 4x8 window included
    }
}

TEST(Svc1tKernels, LoopFilterNeonEqualsScalar)
{
    const svc1t_dsp *ref = svc1t_dsp_ref(), *simd = svc1t_dsp_simd();
    std::mt19937 rng(45);
    // Counts the iterations in which the filter altered something. Without it, two kernels that do
    // nothing would pass.
    int changed = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        const bool rows = iter & 1; // lines are rows: vertical edge
        const int32_t stride = 10 + int32_t(rng() % 23);
        std::vector<uint8_t> a(size_t(12 * stride) + 16), b;
        // Smooth sides with a step at the edge and some noise, so that every
        // branch of the filter is taken.
        const int32_t base = int32_t(rng() % 256), step = int32_t(rng() % 41) - 20, noise = 1 + int32_t(rng() % 6);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < stride; ++x) {
                // The edge is at 6 in both layouts, so one expression serves columns (vertical
                // edge) and rows (horizontal edge).
                const int32_t across = rows ? x : y;
                int32_t v = base + (across >= 6 ? step : 0) + int32_t(rng() % uint32_t(noise));
                // Every seventh picture is pure noise, which brings in extremes that the smooth
                // sides don't reach.
                if (iter % 7 == 0) v = int32_t(rng() % 256);
                a[size_t(y) * stride + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        b = a;
        const std::vector<uint8_t> orig = a;
        const int32_t pq = 1 + int32_t(rng() % 31);
        uint8_t *pa = a.data() + 2 * stride + 6, *pb = b.data() + 2 * stride + 6;
        // lf8 takes the step along the edge, then the step across it; swapping the two turns a
        // vertical edge into a horizontal one. It covers 8 lines with 4 samples on each side,
        // positions 2 to 9, hence the stride of at least 10.
        if (rows) {
            ref->lf8(pa, stride, 1, pq);
            simd->lf8(pb, stride, 1, pq);
        } else {
            pa = a.data() + 6 * stride + 1;
            pb = b.data() + 6 * stride + 1;
            ref->lf8(pa, 1, stride, pq);
            simd->lf8(pb, 1, stride, pq);
        }
        ASSERT_EQ(a, b) << "iteration " << iter; // guard bytes around the 8x8 window included
        changed += a != orig;
    }
    EXPECT_GT(changed, 400); // the filter did act
}

TEST(Svc1tKernels, TransformNeonEqualsScalar)
{
    const svc1t_dsp *ref = svc1t_dsp_ref(), *simd = svc1t_dsp_simd();
    std::mt19937 rng(46);
    for (int iter = 0; iter < 2000; ++iter) {
        int16_t a[64 + 8], b[64 + 8];
        const int32_t range = iter % 3 == 0 ? 4096 : iter % 3 == 1 ? 256 : 16;
        // Fills the block and its guards with noise; the next loop then replaces just the block,
        // entries 4 to 67, with coefficients.
        for (int k = 0; k < 72; ++k) a[k] = b[k] = int16_t(rng());
        for (int k = 4; k < 68; ++k)
            a[k] = b[k] = rng() % 2 ? 0 : int16_t(int32_t(rng() % uint32_t(range)) - range / 2);
        ref->itrans8(a + 4);
        simd->itrans8(b + 4);
        // The transform is in place, so this compares all 64 results and the four guard values at
        // each end.
        for (int k = 0; k < 72; ++k) ASSERT_EQ(a[k], b[k]) << "iteration " << iter << " at " << k;
    }
}

} // namespace

