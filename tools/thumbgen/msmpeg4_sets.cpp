// thumbgen msmpeg4-sets IN.mkv OUT.mkv --seed N
// Re-codes the first picture of a WMV7 (ffmpeg wmv1) or WMV8 (ffmpeg
// wmv2, whose configuration allows the per-macroblock flag) Matroska file
// with per-macroblock table sets: for WMV7 the header's bit rate is raised
// above 50 (units of 1024 bit/s) so the per-macroblock flag is sent; the
// flag is set, and every macroblock with coded blocks gets a seeded set (0, 1 or
// 2) and its AC coefficients coded again with that set's codes and
// escapes. Pattern, AC-prediction and DC codes are copied, so the picture
// decodes to the same samples. OUT.mkv holds that one frame with IN's
// track configuration. Exit status 0, 2 on bad arguments, 1 when IN
// cannot be read or re-coded or OUT cannot be written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <mediathumb/sthmb.h>
#include <vornff/smkvd.h>

#include "msmpeg4/msm4_int.h"

namespace {

// Takes a picture apart into values and bit ranges, then writes it again with other code tables.
// msmpeg4_sets loads the file, mkv_first_frame extracts the frame, parse fills a Picture, rewrite
// builds the new bits and matroska wraps them. AC coefficients are decoded into Symbols: run
// zeros, then one signed level, with last set on a block's final one. The other macroblock bits
// are kept as positions in the input frame, so rewrite needs that same buffer beside the Picture.
// parse_ac on one side and form_of with rewrite on the other must agree on the escape forms.
struct Symbol {
    uint8_t last;
    uint8_t run;
    int16_t level;
};

// ac stays empty when the block's bit in final_pattern is 0.
struct Block {
    int64_t dc_from, dc_to; // bit range of the DC code in IN
    std::vector<Symbol> ac;
};

// final_pattern is the pattern after prediction, not the code as sent. Bit 5 stands for block 0
// and bit 0 for block 5; blocks 0 to 3 are luma, 4 and 5 chroma.
struct Macroblock {
    int64_t head_from, head_to; // pattern code and AC-prediction bit
    int final_pattern;
    Block blk[6];
};

// slice, fps, rate and rounding are set only for WMV7; with wmv2 true the header is copied as bits
// instead. luma_set and chroma_set serve only to read the input, because rewrite chooses new sets.
struct Picture {
    uint32_t type, quant, slice, fps, rate, rounding, dc_set, luma_set, chroma_set;
    bool wmv2 = false;
    int64_t flag_at = 0; // WMV8: bit position of the per-macroblock-set flag
    std::vector<Macroblock> mbs;
};

bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart. An empty file
    // counts as success.
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The first video track's size, configuration and first frame.
bool mkv_first_frame(const std::vector<uint8_t> &file, int32_t *w, int32_t *h, std::vector<uint8_t> *cfg,
                     std::vector<uint8_t> *frame)
{
    sthmb_mem_src src{file.data(), 0, int64_t(file.size())};
    scmn_mfal t;
    memset(&t, 0, sizeof t);
    t.open = sthmb_mem_open;
    t.close = sthmb_mem_close;
    t.read = sthmb_mem_read;
    t.write = sthmb_mem_write;
    t.tell = sthmb_mem_tell;
    t.seek = sthmb_mem_seek;
    t.skip = sthmb_mem_skip;
    t.size = sthmb_mem_size;
    t.user = &src;
    smkvd_info info;
    int32_t err = 0;
    smkvd *p = smkvd_create(&t, 0, &info, &err);
    if (!p) return false;
    bool ok = false;
    // Only the first video track is tried: past the kind test each path ends in break, so a
    // failure leaves ok false and still reaches smkvd_delete.
    for (int32_t i = 0; i < info.stream_count && i < SMKVD_MAX_STREAMS; ++i) {
        if (info.kind[i] != SMKVD_KIND_VIDEO) continue;
        smkvd_info_vid v;
        int32_t n = 0;
        // The call with a null buffer asks for the length alone; the vector is then sized and the
        // call repeated for the bytes. The frame below is fetched the same way.
        if (smkvd_get_info_vid(p, i, &v) != 0 || smkvd_get_format(p, i, nullptr, &n) != 0 || n < 0) break;
        cfg->resize(size_t(n));
        if (n && smkvd_get_format(p, i, cfg->data(), &n) != 0) break;
        smkvds *s = smkvds_open(p, i, &err);
        if (!s) break;
        int32_t len = 0, got = 0;
        if (smkvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr) == 0 && len > 0) {
            frame->resize(size_t(len));
            ok = smkvds_get_frm(s, frame->data(), len, &got, nullptr, nullptr) == 0 && got == len;
        }
        *w = v.width;
        *h = v.height;
        smkvds_close(s);
        break;
    }
    smkvd_delete(p);
    return ok;
}

// Reads a set number: "0" is 0, "10" is 1 and "11" is 2. rewrite sends the same codes per
// macroblock.
int32_t read012(s263t_bits *b)
{
    if (!s263t_read(b, 1)) return 0;
    return s263t_read(b, 1) ? 2 : 1;
}

// One block's AC codes of set cs, as the decoder reads them.
bool parse_ac(s263t_bits *b, const msm4_coef_set &cs, uint32_t quant, int *esc3_level, int *esc3_run,
              std::vector<Symbol> *out)
{
    // n is the next free position among the block's 64 coefficients. It starts at 1 because DC
    // takes position 0, and each symbol moves it by run + 1: a first run of 62 gives 64 and
    // passes, 63 gives 65 and is refused.
    int32_t n = 1;
    for (;;) {
        int32_t code = msm4_vlc_read(b, cs.vlc);
        if (code < 0) return false;
        int32_t last, run, level;
        if (code != cs.escape) {
            last = cs.last[code];
            run = cs.run[code];
            level = cs.level[code];
        } else if (s263t_read(b, 1)) {
            code = msm4_vlc_read(b, cs.vlc);
            if (code < 0 || code == cs.escape) return false;
            last = cs.last[code];
            run = cs.run[code];
            // After escape "1" the level lies beyond the largest one in the table for this last
            // and run, so that maximum is added: with a maximum of 12, a coded 3 means 15.
            level = cs.level[code] + cs.max_level[last][run];
        } else if (s263t_read(b, 1)) {
            code = msm4_vlc_read(b, cs.vlc);
            if (code < 0 || code == cs.escape) return false;
            last = cs.last[code];
            level = cs.level[code];
            // After escape "01" the run is the one beyond the table. The extra 1 is there because
            // runs count from 0: with a maximum of 5, a coded 0 means 6.
            run = cs.run[code] + cs.max_run[last][level] + 1;
        } else {
            last = int32_t(s263t_read(b, 1));
            // Escape "00" uses fixed-length fields. Their widths are sent once, at the picture's
            // first such escape, and stay in the caller's variables for all later blocks. Zero
            // means not read yet, as a real level width is at least 1.
            if (!*esc3_level) {
                int ll;
                if (quant < 8) {
                    ll = int(s263t_read(b, 3));
                    if (ll == 0) ll = 8 + int(s263t_read(b, 1));
                } else {
                    ll = 2;
                    while (ll < 8 && !s263t_read(b, 1)) ++ll;
                }
                *esc3_level = ll;
                *esc3_run = int(s263t_read(b, 2)) + 3;
            }
            run = int32_t(s263t_read(b, *esc3_run));
            const bool neg = s263t_read(b, 1);
            level = int32_t(s263t_read(b, *esc3_level));
            out->push_back({uint8_t(last), uint8_t(run), int16_t(neg ? -level : level)});
            n += run + 1;
            if (n > 64) return false;
            if (last) return true;
            continue;
        }
        const bool neg = s263t_read(b, 1);
        out->push_back({uint8_t(last), uint8_t(run), int16_t(neg ? -level : level)});
        n += run + 1;
        if (n > 64) return false;
        if (last) return true;
    }
}

// A WMV2 track's codec private data: BITMAPINFOHEADER and the 4
// configuration bytes (the parser hands out none for VFW tracks).
bool wmv2_private(const std::vector<uint8_t> &file, std::vector<uint8_t> *priv)
{
    // Scans for the id bytes 63 A2 instead of walking the element tree, so chance matches can turn
    // up; the size range and the FourCC test weed them out.
    for (size_t i = 0; i + 3 < file.size(); ++i) {
        if (file[i] != 0x63 || file[i + 1] != 0xA2 || !file[i + 2]) continue;
        // The first set bit of the size's first byte tells how many bytes the size has, and is
        // masked off the value: 0xAC is one byte long and means 44. The nonzero test above makes
        // the loop end.
        size_t len = 1;
        while (!(file[i + 2] & (0x80 >> (len - 1)))) ++len;
        if (i + 2 + len > file.size()) continue;
        uint64_t size = file[i + 2] & (0xFF >> len);
        for (size_t k = 1; k < len; ++k) size = size << 8 | file[i + 2 + k];
        const size_t at = i + 2 + len;
        // 44 is the 40-byte header plus the 4 configuration bytes, which lets the caller point at
        // cfg[40]. The bounds tests come before memcmp so that it stays inside the file.
        if (size < 44 || size > 4096 || at + size > file.size() || memcmp(&file[at + 16], "WMV2", 4) != 0) continue;
        priv->assign(file.begin() + long(at), file.begin() + long(at + size));
        return true;
    }
    return false;
}

// A null wmv2_cfg selects the WMV7 header. False means a picture that is not intra, a quantiser of
// 0, sets already chosen per macroblock or a bad code, and *pic may then be partly filled.
bool parse(const std::vector<uint8_t> &frame, int cols, int rows, const uint8_t *wmv2_cfg, Picture *pic)
{
    const msm4_tables *t = msm4_tables_get();
    if (!t) return false;
    s263t_bits b;
    s263t_bits_init(&b, frame.data(), int32_t(frame.size()));
    if (wmv2_cfg) {
        // Intra bit, 7-bit code, quantiser, X8 bit, per-macroblock flag.
        pic->wmv2 = true;
        const bool x8_allowed = (wmv2_cfg[2] >> 4) & 1, flag_allowed = (wmv2_cfg[2] >> 2) & 1;
        pic->type = s263t_read(&b, 1);
        s263t_read(&b, 7);
        pic->quant = s263t_read(&b, 5);
        if (pic->type != 0 || pic->quant == 0 || !flag_allowed) return false;
        if (x8_allowed && s263t_read(&b, 1)) return false;
        // Taken before the flag is read, so that rewrite can copy the bits in front of it and send
        // its own 1.
        pic->flag_at = s263t_bit_pos(&b);
        if (s263t_read(&b, 1)) return false; // already per-macroblock
    } else {
        pic->type = s263t_read(&b, 2);
        pic->quant = s263t_read(&b, 5);
        pic->slice = s263t_read(&b, 5);
        pic->fps = s263t_read(&b, 5);
        pic->rate = s263t_read(&b, 11);
        pic->rounding = s263t_read(&b, 1);
        if (pic->type != 0 || pic->quant == 0) return false;
        // The flag exists only for rates above 50. The short circuit keeps a lower rate from
        // consuming a bit that belongs to the set numbers.
        if (pic->rate > 50 && s263t_read(&b, 1)) return false; // already per-macroblock
    }
    pic->chroma_set = uint32_t(read012(&b));
    pic->luma_set = uint32_t(read012(&b));
    pic->dc_set = s263t_read(&b, 1);
    // The extra top row and left column stay 0, so macroblocks at the edge see neighbours without
    // coded blocks.
    std::vector<int> map(size_t(cols + 1) * (rows + 1), 0);
    int esc3_level = 0, esc3_run = 0;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            // Data ending between macroblocks is accepted: the picture then holds fewer than cols
            // * rows of them.
            if (s263t_used_up(&b)) return true;
            Macroblock mb;
            mb.head_from = s263t_bit_pos(&b);
            const int coded = msm4_vlc_read(&b, t->pattern);
            if (coded < 0) return false;
            int *m = &map[size_t(row + 1) * (cols + 1) + col + 1];
            const int left = m[-1], above = m[-(cols + 1)], diag = m[-(cols + 1) - 1];
            auto bit = [](int pat, int k) { return (pat >> (5 - k)) & 1; };
            auto pred = [](int l, int d, int u) { return d == u ? l : u; };
            // Luma bits are sent XORed with a prediction: the left neighbour's bit if the diagonal
            // and upper ones agree, else the upper one. With no coded neighbours, a sent 0x20
            // gives b0 = 1, which makes b1, b2 and b3 predicted as 1 too, so final_pattern is
            // 0x3C. Later bits use earlier ones, so the order matters.
            const int b0 = bit(coded, 0) ^ pred(bit(left, 1), bit(diag, 3), bit(above, 2));
            const int b1 = bit(coded, 1) ^ pred(b0, bit(above, 2), bit(above, 3));
            const int b2 = bit(coded, 2) ^ pred(bit(left, 3), bit(left, 1), b0);
            const int b3 = bit(coded, 3) ^ pred(b2, b0, b1);
            mb.final_pattern = (coded & 3) | b0 << 5 | b1 << 4 | b2 << 3 | b3 << 2;
            *m = mb.final_pattern;
            // The value is not used, but reading it puts the bit inside the copied head range.
            s263t_read(&b, 1); // AC prediction
            mb.head_to = s263t_bit_pos(&b);
            for (int k = 0; k < 6; ++k) {
                Block &blk = mb.blk[k];
                blk.dc_from = s263t_bit_pos(&b);
                const int32_t diff = msm4_vlc_read(&b, t->dc[pic->dc_set][k >= 4]);
                if (diff < 0) return false;
                // Only the extent of the DC code matters here: 9 more bits after an escape, 1
                // after another nonzero value, none after 0.
                if (diff == MSM4_DC_ESCAPE) s263t_read(&b, 9);
                else if (diff) s263t_read(&b, 1);
                blk.dc_to = s263t_bit_pos(&b);
                if ((mb.final_pattern >> (5 - k)) & 1) {
                    const msm4_coef_set &cs = t->coef[k < 4 ? MSM4_SET_LUMA + pic->luma_set
                                                            : MSM4_SET_CHROMA + pic->chroma_set];
                    if (!parse_ac(&b, cs, pic->quant, &esc3_level, &esc3_run, &blk.ac)) return false;
                }
            }
            if (s263t_bits_left(&b) < 0) return false;
            pic->mbs.push_back(mb);
        }
    return true;
}

// Each new byte starts as 0 and has its bits ORed in from the top, so the last byte is zero-padded
// without a flush. put takes the value first and the length second, the reverse of MsbBits::put.
struct Writer {
    std::vector<uint8_t> b;
    int64_t n = 0;
    void put(uint32_t v, int len)
    {
        for (int i = len - 1; i >= 0; --i) {
            if (n % 8 == 0) b.push_back(0);
            if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void code(const msm4_code &c) { put(c.code, c.len); }
    void copy(const std::vector<uint8_t> &src, int64_t from, int64_t to)
    {
        for (int64_t i = from; i < to; ++i) put((src[size_t(i / 8)] >> (7 - i % 8)) & 1, 1);
    }
};

int32_t find(const msm4_coef_set &cs, int last, int run, int level)
{
    for (int32_t i = 0; i < cs.count; ++i)
        if (cs.last[i] == last && cs.run[i] == run && cs.level[i] == level) return i;
    return -1;
}

// How a symbol is coded with set cs: 0 ordinary, 1..2 escape forms 1 and
// 2 (with the code's index in *idx), 3 escape form 3.
int form_of(const msm4_coef_set &cs, const Symbol &s, int32_t *idx)
{
    const int level = s.level < 0 ? -s.level : s.level;
    if (level < 256 && (*idx = find(cs, s.last, s.run, level)) >= 0) return 0;
    // Undoes the addition parse_ac makes for escape "1": with a maximum level of 12, level 15 is
    // looked up as 3. The result must be above 0, since smaller levels are not beyond the maximum.
    const int l1 = level - cs.max_level[s.last][s.run];
    if (l1 > 0 && l1 < 256 && (*idx = find(cs, s.last, s.run, l1)) >= 0) return 1;
    if (level < 64) {
        // The inverse of the run escape. With a maximum run of 5, run 6 becomes 0, so 0 is allowed
        // here.
        const int r2 = s.run - cs.max_run[s.last][level] - 1;
        if (r2 >= 0 && (*idx = find(cs, s.last, r2, level)) >= 0) return 2;
    }
    return 3;
}

// Makes two passes. The first draws a set per macroblock and finds the widest level that escape
// form 3 must carry; the second writes the bits. They cannot be merged, because that width is sent
// at the first such escape and holds for the whole picture. False means a level is too wide for
// the header.
bool rewrite(const std::vector<uint8_t> &frame, const Picture &pic, uint32_t seed, std::vector<uint8_t> *out)
{
    const msm4_tables *t = msm4_tables_get();
    // The C++ standard fixes this generator's output, so a seed gives the same sets on every
    // platform.
    std::mt19937 rng(seed);
    std::vector<int> sets;
    int need = 1;
    for (const Macroblock &mb : pic.mbs) {
        // A macroblock without coded blocks sends no set number, so it uses up no random number
        // either.
        const int k = mb.final_pattern ? int(rng() % 3) : 0;
        sets.push_back(k);
        for (int b = 0; b < 6; ++b) {
            const msm4_coef_set &cs = t->coef[b < 4 ? MSM4_SET_LUMA + k : MSM4_SET_CHROMA + k];
            for (const Symbol &s : mb.blk[b].ac) {
                int32_t idx;
                if (form_of(cs, s, &idx) != 3) continue;
                // need grows to the bit length of the largest magnitude: level 5 gives 3, as 1 <<
                // 3 is the first power above it.
                const int level = s.level < 0 ? -s.level : s.level;
                while ((1 << need) <= level) ++need;
            }
        }
    }
    // Level lengths the header can carry: 1..9 below quantiser 8, else 2..8.
    const int level_len = pic.quant < 8 ? need : (need < 2 ? 2 : need);
    if (level_len > (pic.quant < 8 ? 9 : 8)) return false;
    Writer w;
    if (pic.wmv2) {
        w.copy(frame, 0, pic.flag_at);
    } else {
        w.put(pic.type, 2);
        w.put(pic.quant, 5);
        w.put(pic.slice, 5);
        w.put(pic.fps, 5);
        // 51 is the smallest rate that makes the flag present; higher rates pass unchanged.
        w.put(pic.rate > 50 ? pic.rate : 51, 11);
        w.put(pic.rounding, 1);
    }
    // With this flag set, the picture-wide chroma and luma set numbers are left out and dc_set
    // follows at once.
    w.put(1, 1); // per-macroblock sets
    w.put(pic.dc_set, 1);
    bool lengths_sent = false;
    for (size_t m = 0; m < pic.mbs.size(); ++m) {
        const Macroblock &mb = pic.mbs[m];
        w.copy(frame, mb.head_from, mb.head_to);
        const int k = sets[m];
        if (mb.final_pattern) {
            if (k == 0) w.put(0, 1);
            else w.put(k == 1 ? 2 : 3, 2);
        }
        for (int b = 0; b < 6; ++b) {
            w.copy(frame, mb.blk[b].dc_from, mb.blk[b].dc_to);
            const msm4_coef_set &cs = t->coef[b < 4 ? MSM4_SET_LUMA + k : MSM4_SET_CHROMA + k];
            const msm4_code *codes = nullptr;
            msm4_tbl_coef_codes(b < 4 ? MSM4_SET_LUMA + k : MSM4_SET_CHROMA + k, &codes);
            for (const Symbol &s : mb.blk[b].ac) {
                int32_t idx = -1;
                // Must arrive at the same form as the first pass, or a level could need more than
                // level_len bits.
                const int f = form_of(cs, s, &idx);
                const uint32_t neg = s.level < 0;
                if (f == 0) {
                    w.code(codes[idx]);
                    w.put(neg, 1);
                    continue;
                }
                w.code(codes[cs.escape]);
                if (f == 1 || f == 2) {
                    if (f == 1) w.put(1, 1); // "1"
                    else w.put(1, 2);        // "01"
                    w.code(codes[idx]);
                    w.put(neg, 1);
                    continue;
                }
                w.put(0, 2);
                w.put(s.last, 1);
                if (!lengths_sent) {
                    if (pic.quant < 8) {
                        // Three bits hold 1 to 7 directly, and 0 announces one more bit: 8 goes
                        // out as 000 0 and 9 as 000 1.
                        w.put(level_len >= 8 ? 0 : uint32_t(level_len), 3);
                        if (level_len >= 8) w.put(uint32_t(level_len - 8), 1);
                    } else {
                        // "1" 2, "01" 3, ... "000001" 7, "000000" 8
                        if (level_len < 8) w.put(1, level_len - 1);
                        else w.put(0, 6);
                    }
                    // parse_ac adds 3 to this field, so 3 means 6 bits, enough for runs up to 63.
                    w.put(3, 2); // run length 6
                    lengths_sent = true;
                }
                w.put(s.run, 6);
                w.put(neg, 1);
                w.put(uint32_t(s.level < 0 ? -s.level : s.level), level_len);
            }
        }
    }
    *out = w.b;
    return true;
}

// ---- Matroska ----

void ebml_id(std::vector<uint8_t> &o, uint32_t id)
{
    // Drops leading zero bytes only, as an id already contains its length marker: 0x4286 goes out
    // as 42 86 and 0xB0 as one byte.
    for (int s = 24; s >= 0; s -= 8)
        if (id >> s || s == 0) o.push_back(uint8_t(id >> s));
}
void ebml_size(std::vector<uint8_t> &o, uint64_t n)
{
    // The marker leaves 56 bits for n: 5 becomes 01 00 00 00 00 00 00 05.
    o.push_back(0x01); // 8-byte size
    for (int s = 48; s >= 0; s -= 8) o.push_back(uint8_t(n >> s));
}
// The size precedes the body, so a parent's body must be complete before it is passed here.
void element(std::vector<uint8_t> &o, uint32_t id, const std::vector<uint8_t> &body)
{
    ebml_id(o, id);
    ebml_size(o, body.size());
    o.insert(o.end(), body.begin(), body.end());
}
std::vector<uint8_t> uint_body(uint64_t v)
{
    std::vector<uint8_t> b;
    // Gives the shortest big-endian form but at least one byte: 1000000 becomes 0F 42 40, and 0 a
    // single 00.
    for (int s = 56; s >= 0; s -= 8)
        if (v >> s || s == 0 || !b.empty()) b.push_back(uint8_t(v >> s));
    return b;
}
std::vector<uint8_t> str_body(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

std::vector<uint8_t> matroska(int32_t w, int32_t h, const std::vector<uint8_t> &cfg, const std::vector<uint8_t> &frame)
{
    std::vector<uint8_t> head, o;
    element(head, 0x4286, uint_body(1));       // EBMLVersion
    element(head, 0x42F7, uint_body(1));       // EBMLReadVersion
    element(head, 0x42F2, uint_body(4));       // EBMLMaxIDLength
    element(head, 0x42F3, uint_body(8));       // EBMLMaxSizeLength
    element(head, 0x4282, str_body("matroska")); // DocType
    element(head, 0x4287, uint_body(2));       // DocTypeVersion
    element(head, 0x4285, uint_body(2));       // DocTypeReadVersion
    element(o, 0x1A45DFA3, head);
    std::vector<uint8_t> seg, info, video, entry, tracks, cluster, block;
    element(info, 0x2AD7B1, uint_body(1000000)); // TimestampScale
    element(info, 0x4D80, str_body("thumbgen"));
    element(info, 0x5741, str_body("thumbgen"));
    element(info, 0x4489, {0x42, 0x20, 0, 0});   // Duration 40 ms (float)
    element(seg, 0x1549A966, info);
    element(video, 0xB0, uint_body(uint64_t(w)));
    element(video, 0xBA, uint_body(uint64_t(h)));
    element(entry, 0xD7, uint_body(1));          // TrackNumber
    element(entry, 0x73C5, uint_body(1));        // TrackUID
    element(entry, 0x83, uint_body(1));          // TrackType video
    element(entry, 0x9C, uint_body(0));          // FlagLacing
    element(entry, 0x86, str_body("V_MS/VFW/FOURCC"));
    // The codec ID above requires cfg to begin with a BITMAPINFOHEADER.
    element(entry, 0x63A2, cfg);                 // CodecPrivate
    element(entry, 0xE0, video);
    element(tracks, 0xAE, entry);
    element(seg, 0x1654AE6B, tracks);
    element(cluster, 0xE7, uint_body(0));        // Timestamp
    block = {0x81, 0, 0, 0x80};                  // track 1, time 0, key frame
    block.insert(block.end(), frame.begin(), frame.end());
    element(cluster, 0xA3, block);               // SimpleBlock
    element(seg, 0x1F43B675, cluster);
    element(o, 0x18538067, seg);
    return o;
}

} // namespace

int msmpeg4_sets(int argc, char **argv)
{
    // argv begins after the subcommand name, with IN at index 0.
    if (argc != 4 || strcmp(argv[2], "--seed")) {
        fprintf(stderr, "usage: thumbgen msmpeg4-sets IN.mkv OUT.mkv --seed N\n");
        return 2;
    }
    const uint32_t seed = uint32_t(strtoul(argv[3], nullptr, 10));
    std::vector<uint8_t> file, cfg, frame;
    int32_t w = 0, h = 0;
    if (!read_file(argv[0], file) || !mkv_first_frame(file, &w, &h, &cfg, &frame) || w <= 0 || h <= 0 ||
        w > 4080 || h > 4080) {
        fprintf(stderr, "thumbgen: %s: no WMV7 or WMV8 frame\n", argv[0]);
        return 1;
    }
    Picture pic;
    std::vector<uint8_t> out, priv;
    const bool wmv2 = wmv2_private(file, &priv);
    if (wmv2) cfg = priv;
    // Sizes round up to whole macroblocks: a width of 180 gives 12 columns.
    if (!parse(frame, (w + 15) / 16, (h + 15) / 16, wmv2 ? &cfg[40] : nullptr, &pic) ||
        !rewrite(frame, pic, seed, &out)) {
        fprintf(stderr, "thumbgen: %s: the first picture cannot be re-coded\n", argv[0]);
        return 1;
    }
    // Only WMV7 gets here with a short cfg, because wmv2_private yields at least 44 bytes.
    if (cfg.size() < 40) {
        // A BITMAPINFOHEADER of the track: its size, 24 bits, FourCC WMV1.
        cfg.assign(40, 0);
        const uint32_t words[5] = {40, uint32_t(w), uint32_t(h), 1 | 24u << 16, 0x31564D57};
        // Stores each word low byte first, so the last one reads WMV1 in the file; bytes 20 to 39
        // stay 0.
        for (int i = 0; i < 20; ++i) cfg[size_t(i)] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    }
    const std::vector<uint8_t> mkv = matroska(w, h, cfg, out);
    FILE *f = fopen(argv[1], "wb");
    // fclose is part of the test because buffered data may fail to be written only at that point.
    if (!f || fwrite(mkv.data(), 1, mkv.size(), f) != mkv.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbgen: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}

// The one-frame Matroska file, for the other generators.
std::vector<uint8_t> thumbgen_matroska(int32_t w, int32_t h, const std::vector<uint8_t> &cfg,
                                       const std::vector<uint8_t> &frame)
{
    return matroska(w, h, cfg, frame);
}
