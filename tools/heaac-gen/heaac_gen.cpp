// heaac-gen --seed N --rate CORE_HZ --channels 1|2 [--static-header] [--invalid-header] [--ps|--ps-ipd]
//           [--ps-modes IID ICC] [--seconds S] OUT.aac
// heaac-gen --aot 17|23|39 ... OUT.er: ER AAC forms, see er_gen.cpp
//
// Writes about three seconds (or S) of ADTS HE-AAC: an AAC-LC core of random
// noise-like and tonal spectra (long windows, escape codebook) and, in a
// fill element after each channel element, an SBR payload with random but
// valid headers (header changes included), time/frequency grids, envelopes,
// noise floors, inverse filtering modes and sinusoids. Every seed gives a new
// stream; the same seed the same stream. --static-header keeps the first
// header; --invalid-header sends only a header whose frequency tables cannot
// be built (stop below start), so decoders must just upsample the core.
// --ps (mono only) adds parametric stereo to every SBR payload: random IID
// and ICC modes for the stream, random frame classes, borders and values;
// --ps-ipd also the IPD/OPD extension. --ps-modes fixes the IID and ICC modes
// (0 to 5; 0 and 3 are the 10-band modes, whose IPD/OPD has five bands).
//
// heaac-gen --bsac --seed N --rate HZ --channels 1|2 OUT: eight random ER BSAC units, each
// as a 2-byte big-endian length and the unit (the AAC fuzz targets' framing).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "saacd_ps_tables.h"
#include "saacd_sbr.h"
#include "saacd_sbr_tables.h"
#include "saacd_tables.h"
#include "tests/bsac_writer.h"

namespace {

// Bits are packed most significant first. n counts the bits written and d holds just enough bytes
// for them, the unused tail of the last byte being zero.
struct bitw {
    std::vector<uint8_t> d;
    uint32_t n = 0;
    // Writes the low `bits` bits of v, top bit first, and opens a new zero byte whenever n is a
    // multiple of 8. On an empty writer put(5, 3) leaves the byte 0xA0. Higher bits of v are
    // dropped silently, so range checks belong to the callers. A width of 0 writes nothing, which
    // the padding code relies on.
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            if ((n & 7) == 0)
                d.push_back(0);
            if ((v >> i) & 1)
                d.back() |= uint8_t(0x80 >> (n & 7));
            n++;
        }
    }
    // Copies bit by bit because neither writer needs to end on a byte boundary. The bit count o.n
    // decides how much is copied, so the zero tail of o's last byte does not get into the stream.
    void append(const bitw &o)
    {
        for (uint32_t i = 0; i < o.n; i++)
            put((o.d[i >> 3] >> (7 - (i & 7))) & 1, 1);
    }
    void align()
    {
        while (n & 7)
            put(0, 1);
    }
};

// A codeword right-aligned in bits, so that it can go straight to bitw::put with its length.
struct code {
    uint32_t bits;
    int len;
};

// Codes of a decoder tree (pairs of words, negative words are leaves).
void walk(const int32_t *tree, int node, uint32_t bits, int len, std::map<int32_t, code> *out)
{
    for (int b = 0; b < 2; b++) {
        // Node i owns words 2*i and 2*i+1, for the 0 and the 1 branch. A word that is not negative
        // is the index of the next node. A negative one ends the code and serves unchanged as the
        // map key, so whoever looks a code up must rebuild that raw leaf word.
        const int32_t v = tree[2 * node + b];
        if (v < 0)
            (*out)[v] = {(bits << 1) | uint32_t(b), len + 1};
        else
            walk(tree, v, (bits << 1) | uint32_t(b), len + 1, out);
    }
}

// Filled by walk() in main before the first frame is built. With empty maps put_sf would throw and
// put_esc_pair would exit.
std::map<int32_t, code> sf_codes, esc_codes;

// A difference of 0 is symbol 60 of the scalefactor book, stored as the leaf -64. at() throws for
// a difference the tree does not hold; write_ics keeps its steps within -4 to 4.
void put_sf(bitw &w, int diff) { const code &c = sf_codes.at(diff + 60 - 124); w.put(c.bits, c.len); }

// Writes the codeword for the two magnitudes, then a sign bit for each nonzero value, 1 meaning
// negative. For a = -3, b = 2 the key is 0x0203 and the sign bits are 1, 0. No escape sequence is
// written after the signs, so magnitudes must stay at 15 or below, which write_ics respects.
void put_esc_pair(bitw &w, int a, int b)
{
    const int ua = abs(a), ub = abs(b);
    const uint32_t key = uint32_t(uint8_t(ua)) | (uint32_t(uint8_t(ub)) << 8);
    const code *c = nullptr;
    // The map is keyed by the full leaf word, while just its low 16 bits hold the pair, so this is
    // a scan and not a lookup.
    for (const auto &kv : esc_codes)
        if ((uint32_t(kv.first) & 0xffff) == key)
            c = &kv.second;
    if (!c) {
        fprintf(stderr, "no code for %d %d\n", ua, ub);
        exit(2);
    }
    w.put(c->bits, c->len);
    if (ua)
        w.put(a < 0, 1);
    if (ub)
        w.put(b < 0, 1);
}

void put_sbr_huff(bitw &w, int book, int value)
{
    const int n = saacd::sbr_code_count[book];
    // The books are centred on zero: one with 25 codes takes values from -12 to 12, and -12 is
    // entry 0. A value outside ends the program, because no codeword could carry it.
    const int idx = value + (n - 1) / 2;
    if (idx < 0 || idx >= n) {
        fprintf(stderr, "sbr value %d out of book %d\n", value, book);
        exit(2);
    }
    // An entry packs the code length into the top 8 bits and the codeword into the low 24.
    const uint32_t c = saacd::sbr_codes[book][idx];
    w.put(c & 0xffffff, int(c >> 24));
}

// Everything that decides the next frame is a plain value in here, the random engine included.
// main copies the whole struct before a frame and restores it to draw the frame again, so new
// state must be copyable in the same way and must not sit outside.
struct gen {
    std::mt19937 rng;
    // Letters in HEAAC_GEN_OFF narrow the stream to isolate a feature: g keeps to grid class 0, t
    // codes against frequency, n pins the level noise floor at 30, s drops sinusoids, i zeroes the
    // inverse filtering modes, h stops configuration changes, c forbids coupling and C forces it.
    // C wins over c, as it is tested later.
    std::string off = getenv("HEAAC_GEN_OFF") ? getenv("HEAAC_GEN_OFF") : "";
    bool has(char c) const { return off.find(c) != std::string::npos; }
    int rate, sfi, nch, sbr_ri;
    // Both ends are included. Each call advances the engine, so adding, removing or reordering
    // draws changes the stream that a seed gives.
    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin(int pct) { return rnd(0, 99) < pct; }

    // SBR configuration and the values the decoder holds
    saacd::sbr_header hdr{};
    // Derived from hdr and replaced together with it. The band counts and the crossover kx used by
    // the writers below come from here.
    saacd::sbr_tables tbl{};
    // While set, the first envelope and noise floor are coded across frequency, since the stored
    // values belong to another band layout or do not exist yet.
    bool first_after_reset = true;
    int prev_trail = 0;  // bs_var_bord_1 of the previous frame's grid, 0 when it ended at 16
    int prev_freq_res[2] = {0, 0};
    // Last envelope and noise floor of each channel, the references for time-direction coding.
    // Balance values are stored doubled and halved again when read.
    int8_t env_prev[2][48] = {}, noise_prev[2][5] = {};
    int frame = 0;
    // -1 means no frame so far. It differs from any real value, so the first frame counts as
    // changed and starts with frequency-direction coding.
    int prev_coupled = -1, prev_amp = -1;
    bool static_header = false, invalid_header = false;
    bool too_long = false;  // the last frame's SBR payload did not fit its fill element
    bool force_freq = false;  // the time-direction reference changed meaning

    // parametric stereo: modes fixed for the stream, values a random walk
    bool ps = false, ps_ipd = false, fixed_modes = false;
    // A mode modulo 3 picks the band count (10, 20 or 34). IID modes above 2 also use the finer
    // value range of -15 to 15.
    int ps_iid_mode = 0, ps_icc_mode = 0;
    bool ps_en_iid = true, ps_en_icc = true;
    // Values of the last coded envelope. They start at zero, so a time-direction envelope at the
    // very start is coded against zeros.
    int8_t ps_iid[34] = {}, ps_icc[34] = {}, ps_ipdv[17] = {}, ps_opdv[17] = {};

    // A negative iid asks for random modes. Given modes are taken as they are, with both
    // parameters left enabled, so main checks their range first. The band counts must not change
    // afterwards, because the stored values are indexed by band.
    void ps_modes(int iid, int icc)
    {
        if (iid >= 0) {
            ps_iid_mode = iid;
            ps_icc_mode = icc;
            fixed_modes = true;
            return;
        }
        for (;;) {
            ps_iid_mode = rnd(0, 5);
            ps_icc_mode = rnd(0, 5);
            // 20-band IID under 34-band ICC maps negative indices by halves,
            // which decoders round differently
            if (!(ps_iid_mode % 3 != 2 && ps_icc_mode % 3 == 2))
                break;
        }
        // IID stays on; about 15 percent of the streams drawn this way go without ICC.
        ps_en_icc = !coin(15);
    }

    // The offset moves the smallest value of the book to entry 0. As in put_sbr_huff, a value
    // without a code ends the program.
    static void put_ps(bitw &w, int book, int v)
    {
        const saacd::ps_book &b = saacd::ps_books[book];
        const int i = v + b.offset;
        if (i < 0 || i >= b.n) {
            fprintf(stderr, "ps value %d out of book %d\n", v, book);
            exit(2);
        }
        w.put(b.codes[i], b.bits[i]);
    }

    // One envelope of one parameter: new values near the last ones, coded
    // against the last envelope or across frequency.
    void ps_values(bitw &w, int n, int lo, int hi, bool wrap, int book_df, int book_dt, int8_t *last,
                   bool phase = false)
    {
        // The whole envelope is settled before the coding direction is chosen, so both directions
        // describe the same values.
        int8_t v[34];
        for (int b = 0; b < n; b++) {
            int x = last[b] + (coin(40) ? rnd(-2, 2) : 0);
            // phases stay 0 in the bands that reach the mirrored hybrid
            // sub-bands, whose conjugation ffmpeg applies only at the start of
            // an envelope (with the modes given: in the 10-band modes only
            // the first band reaches them)
            if (phase && (fixed_modes && n == 5 ? b == 0 : (b <= 2 || b == 6 || b == 10)))
                x = 0;
            // Phases are modulo 8, so stepping down from 0 gives 7. The other parameters are
            // clamped to the range their caller passes.
            if (wrap)
                x &= 7;
            else
                x = x < lo ? lo : x > hi ? hi : x;
            v[b] = int8_t(x);
        }
        const bool dt = coin(50);
        w.put(dt, 1);
        for (int b = 0; b < n; b++) {
            // In the frequency direction band 0 is coded against 0, the others against the band
            // below.
            int d = dt ? v[b] - last[b] : v[b] - (b ? v[b - 1] : 0);
            // A wrapped difference is sent modulo 8 too: going from 6 to 1 gives -5, which is sent
            // as 3, and 6 + 3 wraps back to 1.
            if (wrap)
                d &= 7;
            put_ps(w, dt ? book_dt : book_df, d);
        }
        // Done for both directions, so that the next envelope can be coded in time whichever way
        // this one was sent.
        memcpy(last, v, size_t(n));
    }

    // Builds the parametric stereo data without its size or extension id, which put_extended adds.
    // The modes are repeated in later headers without changing, and a frame without a header
    // relies on those sent in frame 0.
    bitw ps_payload()
    {
        static const int kNr[6] = {10, 20, 34, 10, 20, 34}, kNrIpd[6] = {5, 11, 17, 5, 11, 17};
        bitw w;
        // This local flag hides the member hdr, which holds the SBR header.
        const bool hdr = frame == 0 || coin(20);
        w.put(hdr, 1);
        if (hdr) {
            w.put(ps_en_iid, 1);
            if (ps_en_iid)
                w.put(uint32_t(ps_iid_mode), 3);
            w.put(ps_en_icc, 1);
            if (ps_en_icc)
                w.put(uint32_t(ps_icc_mode), 3);
            w.put(ps_ipd, 1);  // enable_ext
        }
        const int cls = coin(50);
        // (at most two or three envelopes with IPD/OPD: the payload fits a fill element)
        const int idx = frame == 0 ? rnd(1, ps_ipd ? 2 : 3) : rnd(0, ps_ipd ? 2 : 3);
        // Class 0 can carry no envelope at all, in which case no values follow. Frame 0 avoids
        // this by drawing idx from 1 up.
        static const int kEnv[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};
        const int ne = kEnv[cls][idx];
        w.put(uint32_t(cls), 1);
        w.put(uint32_t(idx), 2);
        if (cls) {
            // strictly rising borders, the last one at 32 or before
            std::vector<int> pool;
            // Taking borders from a shuffled pool instead of drawing them one by one makes
            // duplicates impossible.
            for (int i = 1; i <= 31; i++)
                pool.push_back(i);
            std::shuffle(pool.begin(), pool.end(), rng);
            const bool to_end = coin(60);
            std::vector<int> bd(pool.begin(), pool.begin() + (to_end ? ne - 1 : ne));
            if (to_end)
                bd.push_back(32);
            std::sort(bd.begin(), bd.end());
            // Borders are sent less one so that 32 fits 5 bits. Borders 7, 20, 32 go out as 6, 19,
            // 31.
            for (int e = 0; e < ne; e++)
                w.put(uint32_t(bd[size_t(e)] - 1), 5);
        }
        const bool fine = ps_iid_mode > 2;
        // The value range and the pair of books go together: fine modes use books 0 and 1, coarse
        // ones 2 and 3, in the order frequency, time.
        if (ps_en_iid)
            for (int e = 0; e < ne; e++)
                ps_values(w, kNr[ps_iid_mode], fine ? -15 : -7, fine ? 15 : 7, false, fine ? 0 : 2, fine ? 1 : 3,
                          ps_iid);
        if (ps_en_icc)
            for (int e = 0; e < ne; e++)
                ps_values(w, kNr[ps_icc_mode], 0, 7, false, 4, 5, ps_icc);
        if (ps_ipd) {
            // The extension is built in its own writer because its size in bytes comes before it.
            bitw x;
            x.put(0, 2);  // ps_extension_id
            x.put(1, 1);  // enable_ipdopd
            for (int e = 0; e < ne; e++) {
                ps_values(x, kNrIpd[ps_iid_mode], 0, 7, true, 6, 7, ps_ipdv, true);
                ps_values(x, kNrIpd[ps_iid_mode], 0, 7, true, 8, 9, ps_opdv, true);
            }
            x.put(0, 1);  // reserved_ps
            // Rounded up to whole bytes, with 15 as the escape for longer sizes. 130 bits make 17
            // bytes, sent as 15 and then 2, with 6 padding bits.
            const int cnt = int((x.n + 7) / 8);
            if (cnt < 15) {
                w.put(uint32_t(cnt), 4);
            } else {
                w.put(15, 4);
                w.put(uint32_t(cnt - 15), 8);
            }
            w.append(x);
            w.put(0, int(uint32_t(cnt) * 8 - x.n));
        }
        return w;
    }

    void put_extended(bitw &w)
    {
        if (!ps) {
            w.put(0, 1);  // bs_extended_data
            return;
        }
        const bitw p = ps_payload();
        w.put(1, 1);
        // The size includes the 2-bit extension id. A payload of 121 bits gives 123 with the id,
        // so 16 bytes, sent as 15 and 1, with 5 padding bits. The escape adds to 15 here, whereas
        // that of the fill element in frame_bytes adds to 14.
        const int cnt = int((p.n + 2 + 7) / 8);
        if (cnt < 15) {
            w.put(uint32_t(cnt), 4);
        } else {
            w.put(15, 4);
            w.put(uint32_t(cnt - 15), 8);
        }
        w.put(2, 2);  // EXTENSION_ID_PS
        w.append(p);
        w.put(0, int(uint32_t(cnt) * 8 - p.n - 2));
    }

    void bad_header()
    {
        // Searches from the highest start and the lowest stop, where a stop below the start is
        // most likely, and keeps the first pair that the table builder rejects. The remaining
        // fields hold the values that write_header may leave out.
        for (int start = 15; start >= 0; start--)
            for (int stop = 0; stop < 14; stop++) {
                saacd::sbr_header h{};
                h.start_freq = uint8_t(start);
                h.stop_freq = uint8_t(stop);
                h.freq_scale = 2;
                h.alter_scale = 1;
                h.noise_bands = 2;
                h.limiter_bands = h.limiter_gains = 2;
                h.interpol_freq = h.smoothing_mode = 1;
                saacd::sbr_tables t{};
                if (saacd::saacd_sbr_freq_tables(0, h, sbr_ri, &t) != 0) {
                    hdr = h;
                    tbl = t;
                    // frame_bytes derives the core bandwidth from kx, so it needs a value although
                    // no usable tables exist. 16 bands of 32 lines give 512 of the 1024 lines.
                    tbl.kx = 16;  // the core's bandwidth: half the core band
                    return;
                }
            }
    }

    void random_header()
    {
        // Draws complete headers until one passes. hdr and tbl are assigned together at the end,
        // so a rejected draw leaves the previous configuration alone.
        for (;;) {
            saacd::sbr_header h{};
            h.amp_res = uint8_t(rnd(0, 1));
            h.start_freq = uint8_t(rnd(0, 15));
            h.stop_freq = uint8_t(rnd(0, 15));
            h.xover_band = uint8_t(rnd(0, 2));
            h.freq_scale = uint8_t(rnd(0, 3));
            h.alter_scale = uint8_t(rnd(0, 1));
            h.noise_bands = uint8_t(rnd(0, 3));
            h.limiter_bands = uint8_t(rnd(0, 3));
            h.limiter_gains = uint8_t(rnd(0, 3));
            h.interpol_freq = uint8_t(rnd(0, 1));
            h.smoothing_mode = uint8_t(rnd(0, 1));
            saacd::sbr_tables t{};
            if (saacd::saacd_sbr_freq_tables(0, h, sbr_ri, &t) != 0)
                continue;
            // stay inside the standard's limits on patches and noise bands
            const double nq = h.noise_bands * std::log2(double(t.f_high[t.n_high]) / t.kx);
            int patched = 0;
            for (int i = 0; i < t.n_patch; i++)
                patched += t.patch_bands[i];
            // the limiter table must span the SBR range: no dropped last patch
            if (t.n_patch > 5 || std::floor(nq + 0.5) > 5 || patched != t.M ||
                t.f_lim[t.n_lim] != t.kx + t.M || t.f_lim[0] != t.kx)
                continue;
            hdr = h;
            tbl = t;
            if (getenv("HEAAC_GEN_VERBOSE"))
                fprintf(stderr, "frame %d: header start %d stop %d xover %d scale %d alter %d noise %d amp %d lim %d/%d "
                        "interp %d smooth %d -> kx %d M %d nq %d patches %d\n", frame, h.start_freq, h.stop_freq,
                        h.xover_band, h.freq_scale, h.alter_scale, h.noise_bands, h.amp_res, h.limiter_bands,
                        h.limiter_gains, h.interpol_freq, h.smoothing_mode, t.kx, t.M, t.n_q, t.n_patch);
            return;
        }
    }

    void write_header(bitw &w)
    {
        const saacd::sbr_header &h = hdr;
        w.put(h.amp_res, 1);
        w.put(h.start_freq, 4);
        w.put(h.stop_freq, 4);
        w.put(h.xover_band, 3);
        w.put(0, 2);
        // A group can be left out when it holds exactly the defaults a decoder assumes for it (2,
        // 1, 2 here and 2, 2, 1, 1 below). Half the time it is sent even then, so both forms
        // occur. The coin is drawn just in the default case.
        const bool e1 = !(h.freq_scale == 2 && h.alter_scale == 1 && h.noise_bands == 2) || coin(50);
        const bool e2 = !(h.limiter_bands == 2 && h.limiter_gains == 2 && h.interpol_freq == 1 &&
                          h.smoothing_mode == 1) || coin(50);
        w.put(e1, 1);
        w.put(e2, 1);
        if (e1) {
            w.put(h.freq_scale, 2);
            w.put(h.alter_scale, 1);
            w.put(h.noise_bands, 2);
        }
        if (e2) {
            w.put(h.limiter_bands, 2);
            w.put(h.limiter_gains, 2);
            w.put(h.interpol_freq, 1);
            w.put(h.smoothing_mode, 1);
        }
    }

    // Time division of one frame into n envelopes, with borders counted in slots, 16 to a frame.
    // var0 and var1 move the start and the end; a step code rel means 2 * rel + 2 slots. n reaches
    // at most 4, within the array sizes.
    struct grid {
        int cls, n, ptr, amp_res;
        int bord[6];
        int freq_res[5];
        int var0, var1, rel0[4], rel1[4], nrel0, nrel1;
    };

    grid random_grid()
    {
        grid g{};
        // the frame must start where the previous one ended
        const int lead = prev_trail;
        for (;;) {
            // Classes 0 and 1 start at slot 0, so they are possible only if the previous frame
            // ended at 16. With g set the class is 0 from the first frame on, so the lead stays 0
            // and the loop ends.
            g.cls = lead ? rnd(2, 3) : rnd(0, 3);
            if (has('g'))
                g.cls = 0;
            if (g.cls >= 2 || lead == 0)
                break;
        }
        if (g.cls == 0) {
            const int tmp = rnd(0, 2);
            g.n = 1 << tmp;
            for (int l = 0; l <= g.n; l++)
                g.bord[l] = 16 * l / g.n;
            const int fr = rnd(0, 1);
            for (int l = 0; l < g.n; l++)
                g.freq_res[l] = fr;
            g.nrel0 = tmp;  // reused as the coded tmp
        } else {
            g.var0 = g.cls >= 2 ? lead : 0;
            g.var1 = (g.cls == 1 || g.cls == 3) ? rnd(0, 3) : 0;
            // At most three steps in total, so at most four envelopes. The borders rise even in
            // the tightest case: from a lead of 3, two steps of 4 reach 11, while one step of 4
            // back from 16 stops at 12.
            g.nrel0 = g.cls >= 2 ? rnd(0, 2) : 0;
            g.nrel1 = (g.cls == 1 || g.cls == 3) ? rnd(0, g.cls == 3 ? 3 - g.nrel0 : 3) : 0;
            g.n = g.nrel0 + g.nrel1 + 1;
            g.bord[0] = g.var0;
            g.bord[g.n] = 16 + (g.cls == 2 ? 0 : g.var1);
            for (int i = 0; i < g.nrel0; i++) {
                g.rel0[i] = rnd(0, 1);
                g.bord[i + 1] = g.bord[i] + 2 * g.rel0[i] + 2;
            }
            // Trailing steps are counted back from the end of the frame, so rel1[0] belongs to the
            // last envelope.
            for (int i = 0; i < g.nrel1; i++) {
                g.rel1[i] = rnd(0, 1);
                g.bord[g.n - 1 - i] = g.bord[g.n - i] - (2 * g.rel1[i] + 2);
            }
            // 0 to n are n + 1 possible values, which is why write_grid sizes the field with
            // ceil_log2(n + 1): 2 bits for three envelopes, 3 bits for four.
            g.ptr = rnd(0, g.n);
            for (int l = 0; l < g.n; l++)
                g.freq_res[l] = rnd(0, 1);
        }
        // A single envelope in class 0 uses the fine step whatever the header says. The writers
        // must therefore take the resolution from the grid and not from hdr.
        g.amp_res = (g.cls == 0 && g.n == 1) ? 0 : hdr.amp_res;
        return g;
    }

    // Smallest b with 2^b >= n, so 4 gives 2, 5 gives 3 and 1 gives 0.
    static int ceil_log2(int n)
    {
        int b = 0;
        while ((1 << b) < n)
            b++;
        return b;
    }

    void write_grid(bitw &w, const grid &g)
    {
        w.put(uint32_t(g.cls), 2);
        switch (g.cls) {
        case 0:
            // For class 0 this is the logarithm of the envelope count, and one resolution bit
            // serves all its envelopes.
            w.put(uint32_t(g.nrel0), 2);
            w.put(uint32_t(g.freq_res[0]), 1);
            break;
        case 1:
            w.put(uint32_t(g.var1), 2);
            w.put(uint32_t(g.nrel1), 2);
            for (int i = 0; i < g.nrel1; i++)
                w.put(uint32_t(g.rel1[i]), 2);
            w.put(uint32_t(g.ptr), ceil_log2(g.n + 1));
            // This class sends the resolutions from the last envelope to the first, unlike the two
            // classes below.
            for (int l = g.n - 1; l >= 0; l--)
                w.put(uint32_t(g.freq_res[l]), 1);
            break;
        case 2:
            w.put(uint32_t(g.var0), 2);
            w.put(uint32_t(g.nrel0), 2);
            for (int i = 0; i < g.nrel0; i++)
                w.put(uint32_t(g.rel0[i]), 2);
            w.put(uint32_t(g.ptr), ceil_log2(g.n + 1));
            for (int l = 0; l < g.n; l++)
                w.put(uint32_t(g.freq_res[l]), 1);
            break;
        default:
            w.put(uint32_t(g.var0), 2);
            w.put(uint32_t(g.var1), 2);
            w.put(uint32_t(g.nrel0), 2);
            w.put(uint32_t(g.nrel1), 2);
            for (int i = 0; i < g.nrel0; i++)
                w.put(uint32_t(g.rel0[i]), 2);
            for (int i = 0; i < g.nrel1; i++)
                w.put(uint32_t(g.rel1[i]), 2);
            w.put(uint32_t(g.ptr), ceil_log2(g.n + 1));
            for (int l = 0; l < g.n; l++)
                w.put(uint32_t(g.freq_res[l]), 1);
            break;
        }
    }

    // Envelope and noise data of one channel; bal: the balance channel of a
    // coupled pair (values coded undoubled).
    struct chdata {
        // Despite the names, 1 selects coding against the previous envelope or floor and 0 coding
        // across frequency.
        int df_env[5], df_noise[2];
        int env[5][48], noise[2][5];
    };

    // Draws the values and coding directions but writes nothing, because the direction flags of
    // both channels precede the values in the stream. The grid must be final, as it fixes the
    // number of envelopes, their band counts and the step size.
    chdata random_values(const grid &g, int c, bool bal, bool coupled_level)
    {
        chdata d{};
        // The coarse step is twice the fine one, so the ranges halve. They also bound the
        // differences the books must carry: 14 or 28 for levels, 12 or 24 for balance.
        const bool res30 = g.amp_res != 0;
        const int nl = tbl.n_low, nh = tbl.n_high, nq = tbl.n_q;
        int lo, hi;
        if (bal) {
            lo = 0;
            hi = res30 ? 12 : 24;
        } else {
            lo = res30 ? 3 : 6;
            hi = res30 ? 17 : 34;
        }
        (void)coupled_level;
        for (int l = 0; l < g.n; l++) {
            const int n = g.freq_res[l] ? nh : nl;
            const int base = rnd(lo + 2, hi - 2);
            for (int k = 0; k < n; k++) {
                // The subtracted term makes the envelope fall towards high bands, by up to 10
                // steps at band 40, before the clamp.
                int v = base + rnd(-3, 3) - (k * rnd(0, 2)) / 8;
                d.env[l][k] = v < lo ? lo : v > hi ? hi : v;
            }
            d.df_env[l] = ((first_after_reset || force_freq) && l == 0) || has('t') ? 0 : rnd(0, 1);
        }
        const int nlo = has('n') && !bal ? 30 : 0, nhi = bal ? 12 : 30;
        // One noise floor for a single envelope, two for more. write_dtdf and write_noise use the
        // same rule and must stay in step with it.
        for (int l = 0; l < (g.n > 1 ? 2 : 1); l++) {
            const int base = rnd(nlo, nhi);
            for (int k = 0; k < nq; k++) {
                const int v = base + rnd(-2, 2);
                d.noise[l][k] = v < nlo ? nlo : v > nhi ? nhi : v;
            }
            d.df_noise[l] = ((first_after_reset || force_freq) && l == 0) || has('t') ? 0 : rnd(0, 1);
        }
        (void)c;
        return d;
    }

    void write_dtdf(bitw &w, const grid &g, const chdata &d)
    {
        for (int l = 0; l < g.n; l++)
            w.put(uint32_t(d.df_env[l]), 1);
        for (int l = 0; l < (g.n > 1 ? 2 : 1); l++)
            w.put(uint32_t(d.df_noise[l]), 1);
    }

    // Writes the envelopes in the direction random_values chose, then records the last one as
    // reference for the next frame. It has to run once per channel and frame, or the references
    // drift from what a decoder holds.
    void write_env(bitw &w, const grid &g, chdata &d, int c, bool bal)
    {
        const bool res30 = g.amp_res != 0;
        int tb, fb, sb;
        if (bal) {
            tb = res30 ? saacd::HUFF_T_BAL30 : saacd::HUFF_T_BAL15;
            fb = res30 ? saacd::HUFF_F_BAL30 : saacd::HUFF_F_BAL15;
            sb = res30 ? 5 : 6;
        } else {
            tb = res30 ? saacd::HUFF_T_ENV30 : saacd::HUFF_T_ENV15;
            fb = res30 ? saacd::HUFF_F_ENV30 : saacd::HUFF_F_ENV15;
            sb = res30 ? 6 : 7;
        }
        // the reference values the decoder holds, in coded (undoubled) units
        const int shift = bal ? 1 : 0;
        for (int l = 0; l < g.n; l++) {
            const int res = g.freq_res[l];
            const int n = res ? tbl.n_high : tbl.n_low;
            int *e = d.env[l];
            if (!d.df_env[l]) {
                w.put(uint32_t(e[0]), sb);
                for (int k = 1; k < n; k++)
                    put_sbr_huff(w, fb, e[k] - e[k - 1]);
            } else {
                int ref[48];
                // The reference of the first envelope comes from the previous frame, and so does
                // its resolution.
                const int pres = l ? g.freq_res[l - 1] : prev_freq_res[c];
                for (int k = 0; k < 48; k++)
                    ref[k] = l ? d.env[l - 1][k] : (env_prev[c][k] >> shift);
                for (int k = 0; k < n; k++) {
                    int i = k;
                    // When the resolution changes, the reference is a band of the other table.
                    // With low edges 10, 14, 18 and high edges 10, 12, 14, 16, 18, high band 3
                    // (from 16) refers to low band 1, and low band 1 (from 14) refers to high band
                    // 2.
                    if (res != pres) {
                        i = 0;
                        if (res) {
                            while (i + 1 < tbl.n_low && tbl.f_low[i + 1] <= tbl.f_high[k])
                                i++;
                        } else {
                            while (i + 1 < tbl.n_high && tbl.f_high[i] < tbl.f_low[k])
                                i++;
                        }
                    }
                    put_sbr_huff(w, tb, e[k] - ref[i]);
                }
            }
        }
        const int last = g.n - 1;
        // Entries beyond the band count are zero, because the chdata starts zeroed.
        for (int k = 0; k < 48; k++)
            env_prev[c][k] = int8_t(d.env[last][k] << shift);
        prev_freq_res[c] = g.freq_res[last];
    }

    void write_noise(bitw &w, const grid &g, chdata &d, int c, bool bal)
    {
        const int shift = bal ? 1 : 0;
        const int tb = bal ? saacd::HUFF_T_NOISE_BAL : saacd::HUFF_T_NOISE;
        // Noise has no frequency-direction books of its own and borrows the coarse envelope ones.
        // Just the time direction has separate books.
        const int fb = bal ? saacd::HUFF_F_BAL30 : saacd::HUFF_F_ENV30;
        const int nn = g.n > 1 ? 2 : 1;
        for (int l = 0; l < nn; l++) {
            const int *q = d.noise[l];
            if (!d.df_noise[l]) {
                w.put(uint32_t(q[0]), 5);
                for (int k = 1; k < tbl.n_q; k++)
                    put_sbr_huff(w, fb, q[k] - q[k - 1]);
            } else {
                for (int k = 0; k < tbl.n_q; k++) {
                    const int ref = l ? d.noise[l - 1][k] : (noise_prev[c][k] >> shift);
                    put_sbr_huff(w, tb, q[k] - ref);
                }
            }
        }
        for (int k = 0; k < 5; k++)
            noise_prev[c][k] = int8_t(d.noise[nn - 1][k] << shift);
    }

    // One flag for the channel, then, if set, one bit for each high-resolution band.
    void write_sines(bitw &w)
    {
        const bool on = !has('s') && coin(30);
        w.put(on, 1);
        if (on)
            for (int k = 0; k < tbl.n_high; k++)
                w.put(coin(15), 1);
    }

    void write_invf(bitw &w, int nq)
    {
        for (int i = 0; i < nq; i++)
            w.put(has('i') ? 0u : uint32_t(rnd(0, 3)), 2);
    }

    // One SBR extension payload for the element (after the 4-bit type).
    bitw sbr_payload()
    {
        bitw w;
        bool send_header = frame == 0 || coin(12);
        // Checked after frame 0, whose header was drawn in main. The new header must go out in
        // this same frame, since everything after it is laid out with the new tables.
        if (frame > 0 && !has('h') && !static_header && !invalid_header && coin(4)) {  // configuration change
            random_header();
            first_after_reset = true;
            send_header = true;
        }
        // Returns before any grid or reference state is touched. Parametric stereo is not written
        // on this path either.
        if (invalid_header) {
            w.put(1, 1);
            write_header(w);
            w.put(0, 1);  // nothing follows a header that cannot be used
            return w;
        }
        w.put(send_header, 1);
        if (send_header)
            write_header(w);
        grid g = random_grid();
        // A changed step size puts the stored values in other units, so a time difference would be
        // meaningless and might not fit the book.
        const bool amp_changed = prev_amp != g.amp_res;
        prev_amp = g.amp_res;
        force_freq = amp_changed;
        if (nch == 1) {
            w.put(0, 1);  // bs_data_extra
            write_grid(w, g);
            chdata d = random_values(g, 0, false, false);
            write_dtdf(w, g, d);
            write_invf(w, tbl.n_q);
            write_env(w, g, d, 0, false);
            write_noise(w, g, d, 0, false);
            write_sines(w);
        } else {
            w.put(0, 1);
            // The coupling choice is sticky: after the first frame about 80 percent of the frames
            // keep it and the rest toss a coin.
            bool coupled = prev_coupled >= 0 && !coin(20) ? prev_coupled != 0 : coin(50);
            if (has('c'))
                coupled = false;
            if (has('C'))
                coupled = true;
            // Switching coupling changes what the values of both channels stand for, so the first
            // envelope and floor must not refer back.
            force_freq = amp_changed || prev_coupled != int(coupled);
            prev_coupled = coupled;
            w.put(coupled, 1);
            if (coupled) {
                write_grid(w, g);
                // A coupled pair shares one grid and one set of inverse filtering modes, and sends
                // envelope and noise of channel 0 before those of channel 1. The uncoupled branch
                // sends both envelopes first, then both noise floors.
                chdata d0 = random_values(g, 0, false, true), d1 = random_values(g, 1, true, false);
                write_dtdf(w, g, d0);
                write_dtdf(w, g, d1);
                write_invf(w, tbl.n_q);
                write_env(w, g, d0, 0, false);
                write_noise(w, g, d0, 0, false);
                write_env(w, g, d1, 1, true);
                write_noise(w, g, d1, 1, true);
            } else {
                // both channels share the grid so the next frame's lead border holds for both
                write_grid(w, g);
                write_grid(w, g);
                chdata d0 = random_values(g, 0, false, false), d1 = random_values(g, 1, false, false);
                write_dtdf(w, g, d0);
                write_dtdf(w, g, d1);
                write_invf(w, tbl.n_q);
                write_invf(w, tbl.n_q);
                write_env(w, g, d0, 0, false);
                write_env(w, g, d1, 1, false);
                write_noise(w, g, d0, 0, false);
                write_noise(w, g, d1, 1, false);
            }
            write_sines(w);
            write_sines(w);
        }
        put_extended(w);
        // Updated after the grid is used, so that the next frame starts where this one ended: an
        // end at slot 18 gives a lead of 2.
        prev_trail = (g.cls == 1 || g.cls == 3) ? g.var1 : 0;
        first_after_reset = false;
        return w;
    }

    // One long-window individual channel stream.
    void write_ics(bitw &w, int max_sfb, bool with_info)
    {
        const uint16_t *swb = saacd::swb_long[sfi];
        // Global gain and also the start of the scalefactor walk, which stays between 138 and 154.
        const int gg = 150;
        w.put(uint32_t(gg), 8);
        if (with_info) {
            w.put(0, 1);  // reserved
            w.put(0, 2);  // ONLY_LONG
            w.put(0, 1);  // sine window
            w.put(uint32_t(max_sfb), 6);
            w.put(0, 1);  // no prediction
        }
        std::vector<int> cb(static_cast<size_t>(max_sfb));
        // Book 11 carries the escape codebook's pairs; book 0 marks a band without scalefactor or
        // spectrum.
        for (int k = 0; k < max_sfb; k++)
            cb[size_t(k)] = coin(80) ? 11 : 0;
        // sections
        for (int k = 0; k < max_sfb;) {
            int e = k;
            while (e < max_sfb && cb[size_t(e)] == cb[size_t(k)])
                e++;
            w.put(uint32_t(cb[size_t(k)]), 4);
            int len = e - k;
            // A length of 31 means that more follows, so a run of 40 is sent as 31 and 9, and a
            // run of exactly 31 needs a closing 0.
            while (len >= 31) {
                w.put(31, 5);
                len -= 31;
            }
            w.put(uint32_t(len), 5);
            k = e;
        }
        // scalefactors, a random walk near the global gain
        int sf = gg;
        std::vector<int> sfs(static_cast<size_t>(max_sfb));
        for (int k = 0; k < max_sfb; k++) {
            // An empty band must not move the walk: a decoder adds each difference to the last
            // scalefactor that was sent.
            if (!cb[size_t(k)])
                continue;
            int nsf = sf + rnd(-4, 4);
            nsf = nsf < gg - 12 ? gg - 12 : nsf > gg + 4 ? gg + 4 : nsf;
            put_sf(w, nsf - sf);
            sf = nsf;
            sfs[size_t(k)] = sf;
        }
        w.put(0, 1);  // pulse
        w.put(0, 1);  // tns
        w.put(0, 1);  // gain control
        // One line gets magnitude 15, positive or negative by its place in the pair, to stand out
        // from the noise. If it falls into an empty band, the channel has no tone.
        const int tone = rnd(0, swb[max_sfb] - 1);
        for (int k = 0; k < max_sfb; k++) {
            if (!cb[size_t(k)])
                continue;
            const int amp = rnd(1, 6);
            for (int i = swb[k]; i < swb[k + 1]; i += 2) {
                int a = rnd(-amp, amp), b = rnd(-amp, amp);
                if (i == tone || i + 1 == tone)
                    a = (i == tone) ? 15 : a, b = (i + 1 == tone) ? -15 : b;
                put_esc_pair(w, a, b);
            }
        }
    }

    std::vector<uint8_t> frame_bytes()
    {
        bitw w;
        // the SBR payload first: a header change moves the crossover, and the
        // core of this frame must reach the new one
        bitw p = sbr_payload();
        const int nswb = saacd::num_swb_long[sfi];
        // core bandwidth up to the crossover
        int max_sfb = 0;
        const int lines = tbl.kx * 32;
        while (max_sfb < nswb && saacd::swb_long[sfi][max_sfb] < lines)
            max_sfb++;
        if (nch == 1) {
            w.put(0, 3);  // SCE
            w.put(0, 4);
            write_ics(w, max_sfb, true);
        } else {
            w.put(1, 3);  // CPE
            w.put(0, 4);
            w.put(1, 1);  // common window
            w.put(0, 1);
            w.put(0, 2);
            w.put(0, 1);
            w.put(uint32_t(max_sfb), 6);
            w.put(0, 1);
            w.put(0, 2);  // no M/S
            write_ics(w, max_sfb, false);
            write_ics(w, max_sfb, false);
        }
        // fill element: type 13 then the payload, in whole bytes (at most
        // 269: a longer one cannot be signalled, and the frame is drawn again)
        const uint32_t bits = 4 + p.n;
        // Example: a payload of 200 bits makes 204 with the type, so 26 bytes, sent as 15 and then
        // 12, with 4 padding bits. The largest count is 14 + 255 = 269.
        const int cnt = int((bits + 7) / 8);
        // main reads this flag and discards the bytes returned here, together with the state
        // changes.
        too_long = cnt > 269;
        w.put(6, 3);
        if (cnt < 15) {
            w.put(uint32_t(cnt), 4);
        } else {
            w.put(15, 4);
            w.put(uint32_t(cnt - 14), 8);
        }
        w.put(13, 4);
        w.append(p);
        const uint32_t pad = uint32_t(cnt) * 8 - bits;
        w.put(0, int(pad));
        w.put(7, 3);  // END
        w.align();
        frame++;
        return w.d;
    }
};

int usage()
{
    fprintf(stderr, "usage: heaac-gen --seed N --rate CORE_HZ --channels 1|2 [--static-header] [--invalid-header] [--ps|--ps-ipd] [--ps-modes IID ICC] [--seconds S] OUT.aac\n"
                    "       heaac-gen --bsac --seed N --rate HZ --channels 1|2 OUT\n");
    return 2;
}

// Random BSAC units: layers, stereo tools, noise bands and block types
// from the seed.
int write_bsac(long seed, int rate, int ch, const char *out)
{
    std::mt19937 rng(static_cast<uint32_t>(seed));
    FILE *f = fopen(out, "wb");
    if (!f) {
        perror(out);
        return 1;
    }
    // The units are independent, but they share one random engine, so a change to the draws of one
    // also changes those after it.
    for (int n = 0; n < 8; n++) {
        bsacw::unit u;
        u.nch = ch;
        u.rate = rate;
        u.window_sequence = int(rng() % 4);
        u.grouping = int(rng() % 128);
        const int sfi = saacd::sf_index_of_rate(rate);
        // Window sequence 2 is the one with short windows, which have their own band count. TNS is
        // left off for it below.
        const int nswb = u.window_sequence == 2 ? saacd::num_swb_short[sfi] : saacd::num_swb_long[sfi];
        u.max_sfb = int(rng() % uint32_t(nswb + 1));
        u.top_layer = int(rng() % 8);
        u.snf = int(1 + rng() % 4);
        u.base_band = int(rng() % 8);
        u.pns_present = int(rng() & 1);
        u.pns_start = int(rng() % 20);
        u.ms_mask = ch == 2 ? int(rng() % 4) : 0;
        for (int c = 0; c < ch; c++) {
            u.ch[c].max_sf = int(40 + rng() % 40);
            u.ch[c].si_type = int(rng() % 32);
            u.ch[c].scf_model[0] = int(rng() % 8);
            u.ch[c].scf_model[1] = int(rng() % 8);
            u.ch[c].tns = u.window_sequence != 2 && (rng() % 4 == 0);
        }
        bsacw::fill(u, rng, int(1 + rng() % 5));
        const std::vector<uint8_t> b = bsacw::writer(u).write(&rng);
        // Such a unit is left out, so the file can hold fewer than eight.
        if (b.size() > 2047)
            continue;
        // High byte first: 300 bytes gives 0x01, 0x2C.
        const uint8_t len[2] = {uint8_t(b.size() >> 8), uint8_t(b.size())};
        fwrite(len, 1, 2, f);
        fwrite(b.data(), 1, b.size(), f);
    }
    // Buffered data may reach the disk only here, so a failed close counts as failure.
    return fclose(f) == 0 ? 0 : 1;
}

}  // namespace

// Declared outside the unnamed namespace, because the definition is in another source file and
// needs external linkage.
int er_main(int argc, char **argv);

int main(int argc, char **argv)
{
    // ER AAC forms (er_gen.cpp)
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--aot"))
            return er_main(argc, argv);
    // -1 marks the seed and the modes as not given; the checks further down tell that from a real
    // 0.
    long seed = -1, rate = 0, ch = 0, seconds = 3, iid_mode = -1, icc_mode = -1;
    bool stat_hdr = false, bad_hdr = false, bsac = false;
    int ps = 0;
    const char *out = nullptr;
    for (int i = 1; i < argc; i++) {
        // An option that lacks its value matches none of the branches and, as it begins with a
        // dash, ends in usage(). So does a second output name.
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc)
            seed = strtol(argv[++i], nullptr, 10);
        else if (a == "--rate" && i + 1 < argc)
            rate = strtol(argv[++i], nullptr, 10);
        else if (a == "--channels" && i + 1 < argc)
            ch = strtol(argv[++i], nullptr, 10);
        else if (a == "--ps-modes" && i + 2 < argc)
            iid_mode = strtol(argv[++i], nullptr, 10), icc_mode = strtol(argv[++i], nullptr, 10);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = strtol(argv[++i], nullptr, 10);
        else if (a == "--static-header")
            stat_hdr = true;
        else if (a == "--ps" || a == "--ps-ipd")
            ps = a == "--ps" ? 1 : 2;
        else if (a == "--invalid-header")
            bad_hdr = true;
        else if (a == "--bsac")
            bsac = true;
        else if (!out && a[0] != '-')
            out = argv[i];
        else
            return usage();
    }
    // The position is the sampling frequency index of the ADTS header and of the band tables, so
    // the order must not change. 24000 is index 6, and its doubled rate 48000 is index 3.
    static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    if (bsac)
        return seed < 0 || rate <= 0 || (ch != 1 && ch != 2) || !out ? usage() : write_bsac(seed, int(rate), int(ch), out);
    int sfi = -1;
    for (int i = 0; i < 12; i++)
        if (kRates[i] == rate)
            sfi = i;
    // the doubled rate must have SBR tables (16 to 48 kHz cores give 32 to 96 kHz)
    if (seed < 0 || sfi < 0 || (ch != 1 && ch != 2) || !out || 2 * rate > 96000 || 2 * rate < 16000 ||
        seconds < 1 || seconds > 3600)
        return usage();
    // Expands the decoder's own trees into lookup maps, which keeps the writer's codes consistent
    // with the tables it is linked with.
    walk(saacd::hcb_sf, 0, 0, 0, &sf_codes);
    walk(saacd::hcb_spec[11], 0, 0, 0, &esc_codes);
    gen g;
    // Must precede ps_modes and random_header, which already draw from the engine.
    g.rng.seed(uint32_t(seed));
    g.rate = int(rate);
    g.sfi = sfi;
    g.nch = int(ch);
    g.sbr_ri = -1;
    for (int i = 0; i < 12; i++)
        if (kRates[i] == 2 * rate)
            g.sbr_ri = i;
    if (g.sbr_ri < 0)
        return usage();
    // Stereo parameters need a mono core, and given modes need one of the two ps options. Both
    // modes are range-checked here since they index fixed arrays.
    if ((ps && ch != 1) || (iid_mode >= 0 && (!ps || iid_mode > 5 || icc_mode < 0 || icc_mode > 5)))
        return usage();
    g.ps = ps != 0;
    g.ps_ipd = ps == 2;
    if (g.ps)
        g.ps_modes(int(iid_mode), int(icc_mode));
    g.static_header = stat_hdr;
    g.invalid_header = bad_hdr;
    if (bad_hdr)
        g.bad_header();
    else
        g.random_header();
    FILE *f = fopen(out, "wb");
    if (!f) {
        perror(out);
        return 1;
    }
    // A core frame is 1024 samples, rounded down: 3 seconds at 24000 Hz give 70 frames.
    const int frames = int(seconds * rate / 1024);
    for (int n = 0; n < frames; n++) {
        // A frame that is too long has already advanced the references and the engine. Restoring
        // the copy undoes that, and discarding a different number of draws on each attempt gives
        // another frame; without it the same one would come back.
        const gen before = g;
        std::vector<uint8_t> raw = g.frame_bytes();
        for (uint32_t retry = 1; g.too_long && retry < 1000; retry++) {
            g = before;
            g.rng.discard(retry);
            raw = g.frame_bytes();
        }
        // The ADTS length counts its own 7 bytes. The 13 bits are spread over h[3] to h[5]: for
        // 1003 they hold 0, 125 and 3, which makes h[5] 0x7F.
        const int len = int(raw.size()) + 7;
        uint8_t h[7];
        h[0] = 0xFF;
        h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
        // Profile 1 is AAC-LC. The header names the core and its rate; SBR and parametric stereo
        // show just in the fill element.
        h[2] = uint8_t((1 << 6) | (sfi << 2) | ((ch >> 2) & 1));
        h[3] = uint8_t(((ch & 3) << 6) | ((len >> 11) & 3));
        h[4] = uint8_t(len >> 3);
        h[5] = uint8_t(((len & 7) << 5) | 0x1F);
        // With the low five bits of h[5] this sets the buffer fullness to all ones, meaning
        // variable rate, and the last two bits announce a single raw block.
        h[6] = 0xFC;
        fwrite(h, 1, 7, f);
        fwrite(raw.data(), 1, raw.size(), f);
    }
    fclose(f);
    return 0;
}
