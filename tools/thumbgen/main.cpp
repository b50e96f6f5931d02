// thumbgen h264-pcm OUT --size WxH --seed N [--groups G --map-type T --aso] [--deblock IDC:A:B] [--cabac]
//     --expect REF.yuv
// thumbgen h264-pcm OUT --size WxH --seed N --cabac --mix [--deblock IDC:A:B]
// Writes an H.264 Annex B stream of one IDR picture made of I_PCM
// macroblocks with random samples, split into G slice groups of map type
// T (0-6, H.264 clause 8.2.2; types 3-5 take two groups) with one slice
// per group, in group order or, with --aso, in a shuffled order. REF.yuv
// receives the picture it codes (yuv420p), so a decoder's output can be
// compared with it byte for byte. --deblock gives every slice that
// disable_deblocking_filter_idc and the two _div2 offsets (default 1:0:0);
// I_PCM macroblocks deblock with qP 0, so the picture stays as coded.
// slice_group_change_cycle takes Ceil(Log2(Ceil(size / rate) + 1)) bits
// (the standard's division is exact). With --cabac the PPS selects CABAC
// (Main profile): mb_type and end_of_slice_flag are arithmetic-coded and the
// engine restarts after each I_PCM. --mix (CABAC, one slice group, no
// REF.yuv: the picture depends on intra prediction, so ffmpeg's decode is
// the reference) interleaves Intra 16x16 macroblocks without residual,
// with random prediction modes their neighbours allow, among the I_PCM
// ones. Sizes are multiples of 16. Exit status
// 0, 2 on bad arguments, 1 when a file cannot be written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "h264_bits.h"
#include "h264_cabac_enc.h"

// h264_edit.cpp
int h264_edit(int argc, char **argv);
// mpeg4_rvlc.cpp
int mpeg4_rvlc(int argc, char **argv);
// msmpeg4_sets.cpp
int msmpeg4_sets(int argc, char **argv);
// wmv2_x8.cpp
int wmv2_x8(int argc, char **argv);
// rv10dc.cpp
int rv10dc(int argc, char **argv);
// rv34.cpp
int rv34gen(int argc, char **argv);
// vc1_gen.cpp
int vc1_gen(int argc, char **argv, bool main_profile);
int vc1adv_gen(int argc, char **argv);

namespace {


int ceil_log2(uint32_t n)
{
    int k = 0;
    while ((1u << k) < n)
        k++;
    return k;
}

struct Groups {
    int n = 1, type = 0;
    std::vector<int> run;           // type 0
    std::vector<int> tl, br;        // type 2
    int dir = 0, rate = 1, cycle = 0;  // types 3-5
    std::vector<int> ids;           // type 6
};

// mapUnitToSliceGroupMap of clause 8.2.2, written out from its pseudo-code.
std::vector<int> group_map(const Groups &g, int w, int h)
{
    const int size = w * h;
    std::vector<int> map(size, 0);
    if (g.n == 1)
        return map;
    const int units0 = std::min(g.cycle * g.rate, size);
    switch (g.type) {
    case 0: {
        int i = 0;
        do
            for (int grp = 0; grp < g.n && i < size; i += g.run[grp++])
                for (int j = 0; j < g.run[grp] && i + j < size; j++)
                    map[i + j] = grp;
        while (i < size);
        break;
    }
    case 1:
        for (int i = 0; i < size; i++)
            map[i] = ((i % w) + (((i / w) * g.n) / 2)) % g.n;
        break;
    case 2:
        std::fill(map.begin(), map.end(), g.n - 1);
        for (int grp = g.n - 2; grp >= 0; grp--)
            for (int y = g.tl[grp] / w; y <= g.br[grp] / w; y++)
                for (int x = g.tl[grp] % w; x <= g.br[grp] % w; x++)
                    map[y * w + x] = grp;
        break;
    case 3: {
        std::fill(map.begin(), map.end(), 1);
        int x = (w - g.dir) / 2, y = (h - g.dir) / 2;
        int left = x, top = y, right = x, bottom = y, xd = g.dir - 1, yd = g.dir;
        for (int k = 0; k < units0;) {
            const int vacant = map[y * w + x] == 1;
            if (vacant)
                map[y * w + x] = 0;
            if (xd == -1 && x == left) {
                left = std::max(left - 1, 0);
                x = left;
                xd = 0;
                yd = 2 * g.dir - 1;
            } else if (xd == 1 && x == right) {
                right = std::min(right + 1, w - 1);
                x = right;
                xd = 0;
                yd = 1 - 2 * g.dir;
            } else if (yd == -1 && y == top) {
                top = std::max(top - 1, 0);
                y = top;
                xd = 1 - 2 * g.dir;
                yd = 0;
            } else if (yd == 1 && y == bottom) {
                bottom = std::min(bottom + 1, h - 1);
                y = bottom;
                xd = 2 * g.dir - 1;
                yd = 0;
            } else {
                x += xd;
                y += yd;
            }
            k += vacant;
        }
        break;
    }
    case 4:
    case 5: {
        const int upper = g.dir ? size - units0 : units0;
        for (int k = 0; k < size; k++) {
            const int i = g.type == 4 ? k : (k % h) * w + k / h;
            map[i] = k < upper ? g.dir : 1 - g.dir;
        }
        break;
    }
    default:
        map = g.ids;
        break;
    }
    return map;
}

int usage()
{
    fprintf(stderr, "usage: thumbgen h264-edit IN OUT [--cr-qp-offset N] [--slice-deblock IDC:A:B,...]\n");
    fprintf(stderr, "usage: thumbgen h264-pcm OUT --size WxH --seed N [--groups G --map-type T --aso] "
                    "[--deblock IDC:A:B] [--cabac] --expect REF.yuv\n"
                    "       thumbgen h264-pcm OUT --size WxH --seed N --cabac --mix [--deblock IDC:A:B]\n"
                    "       thumbgen msmpeg4-sets IN.mkv OUT.mkv --seed N\n"
                    "       thumbgen vc1-simple|vc1-main OUT.rcv --size WxH --seed N [--qp PQINDEX] [--quantizer 0..3] "
                    "[--overlap 0|1] [--loop-filter 0|1] [--rangered 0|1] [--source IN.yuv]\n"
                    "       thumbgen vc1-advanced OUT.vc1 --size WxH --seed N [--qp PQINDEX] [--quantizer 0..3] "
                    "[--overlap 0|1] [--loop-filter 0|1] [--slices N] [--dquant 0..2] [--source IN.yuv]\n"
                    "       thumbgen wmv2-x8 OUT.mkv --size WxH --seed N [--qp Q] [--loop-filter 0|1] [--qmatrix 0|1] "
                    "[--source IN.yuv]\n");
    return 2;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

int h264_pcm(int argc, char **argv)
{
    if (argc < 1)
        return usage();
    std::string out = argv[0], ref;
    int width = 0, height = 0, groups = 1, type = 0;
    unsigned seed = 1;
    bool aso = false, cabac = false, mix = false;
    int dbk_idc = 1, dbk_a = 0, dbk_b = 0;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--size" && more) {
            if (sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                return usage();
        } else if (a == "--seed" && more) {
            seed = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
        } else if (a == "--groups" && more) {
            groups = atoi(argv[++i]);
        } else if (a == "--map-type" && more) {
            type = atoi(argv[++i]);
        } else if (a == "--deblock" && more) {
            if (sscanf(argv[++i], "%d:%d:%d", &dbk_idc, &dbk_a, &dbk_b) != 3 || dbk_idc < 0 || dbk_idc > 2 ||
                dbk_a < -6 || dbk_a > 6 || dbk_b < -6 || dbk_b > 6)
                return usage();
        } else if (a == "--aso") {
            aso = true;
        } else if (a == "--cabac") {
            cabac = true;
        } else if (a == "--mix") {
            mix = true;
        } else if (a == "--expect" && more) {
            ref = argv[++i];
        } else {
            return usage();
        }
    }
    if (mix && (!cabac || groups != 1 || !ref.empty()))
        return usage();
    if ((ref.empty() && !mix) || width < 16 || height < 16 || width % 16 || height % 16 || width > 4080 || height > 4080 ||
        groups < 1 || groups > 8 || type < 0 || type > 6 || (type >= 3 && type <= 5 && groups != 2))
        return usage();
    const int w = width / 16, h = height / 16, size = w * h;
    std::mt19937 rng(seed);
    Groups g;
    g.n = groups;
    g.type = type;
    if (type == 0)
        for (int i = 0; i < groups; i++)
            g.run.push_back(1 + static_cast<int>(rng() % std::max(1, size / groups)));
    if (type == 2)
        for (int i = 0; i + 1 < groups; i++) {
            const int x0 = rng() % w, y0 = rng() % h;
            const int x1 = x0 + static_cast<int>(rng() % (w - x0)), y1 = y0 + static_cast<int>(rng() % (h - y0));
            g.tl.push_back(y0 * w + x0);
            g.br.push_back(y1 * w + x1);
        }
    if (type >= 3 && type <= 5) {
        g.dir = rng() & 1;
        g.rate = 1 + static_cast<int>(rng() % 3);
        g.cycle = static_cast<int>(rng() % (size / g.rate + 1));
    }
    if (type == 6)
        for (int i = 0; i < size; i++)
            g.ids.push_back(static_cast<int>(rng() % groups));
    const std::vector<int> map = group_map(g, w, h);

    // The picture: random samples.
    std::vector<uint8_t> pic(width * height * 3 / 2);
    for (auto &v : pic)
        v = static_cast<uint8_t>(rng());

    std::vector<uint8_t> stream;
    Writer b;
    // SPS: Baseline (Main with CABAC), level 3, POC type 2, one reference frame.
    b.u(8, cabac ? 77 : 66);
    b.u(8, 0);
    b.u(8, 30);
    b.ue(0);
    b.ue(0);  // log2_max_frame_num_minus4
    b.ue(2);  // pic_order_cnt_type
    b.ue(1);
    b.u(1, 0);
    b.ue(w - 1);
    b.ue(h - 1);
    b.u(1, 1);  // frame_mbs_only_flag
    b.u(1, 1);
    b.u(1, 0);  // no cropping
    b.u(1, 0);  // no VUI
    b.flush(0x67, stream);
    // PPS with the slice groups.
    b.ue(0);
    b.ue(0);
    b.u(1, cabac);  // entropy_coding_mode_flag
    b.u(1, 0);
    b.ue(groups - 1);
    if (groups > 1) {
        b.ue(type);
        if (type == 0)
            for (int i = 0; i < groups; i++)
                b.ue(g.run[i] - 1);
        if (type == 2)
            for (int i = 0; i + 1 < groups; i++) {
                b.ue(g.tl[i]);
                b.ue(g.br[i]);
            }
        if (type >= 3 && type <= 5) {
            b.u(1, g.dir);
            b.ue(g.rate - 1);
        }
        if (type == 6) {
            b.ue(size - 1);
            for (int i = 0; i < size; i++)
                b.u(ceil_log2(groups), g.ids[i]);
        }
    }
    b.ue(0);
    b.ue(0);
    b.u(1, 0);
    b.u(2, 0);
    b.se(0);
    b.se(0);
    b.se(0);
    b.u(1, 1);  // deblocking_filter_control_present_flag
    b.u(1, 0);
    b.u(1, 0);
    b.flush(0x68, stream);
    // One slice per non-empty group.
    std::vector<int> order;
    for (int grp = 0; grp < groups; grp++)
        if (std::find(map.begin(), map.end(), grp) != map.end())
            order.push_back(grp);
    if (aso)
        std::shuffle(order.begin(), order.end(), rng);
    for (int grp : order) {
        const int first = static_cast<int>(std::find(map.begin(), map.end(), grp) - map.begin());
        b.ue(first);
        b.ue(7);  // I slice
        b.ue(0);
        b.u(4, 0);  // frame_num
        b.ue(0);    // idr_pic_id
        b.u(1, 0);  // no_output_of_prior_pics_flag
        b.u(1, 0);  // long_term_reference_flag
        b.se(0);    // slice_qp_delta
        b.ue(dbk_idc);
        if (dbk_idc != 1) {
            b.se(dbk_a);
            b.se(dbk_b);
        }
        if (groups > 1 && type >= 3 && type <= 5)
            b.u(ceil_log2((size + g.rate - 1) / g.rate + 1), g.cycle);
        CabacEnc enc(b.bits);
        if (cabac) {
            while (b.bits.size() % 8)
                b.u(1, 1);  // cabac_alignment_one_bit
            enc.init(26);
        }
        std::vector<int> kind(size, 0), cmode(size, 0);  // kind 0 I_PCM, 1 Intra 16x16
        int last = first;
        for (int a = first; a < size; a++)
            if (map[a] == grp)
                last = a;
        for (int a = first; a < size; a++) {
            if (map[a] != grp)
                continue;
            const int mx = a % w, my = a / w;
            const bool left = mx > 0 && map[a - 1] == grp, top = my > 0 && map[a - w] == grp;
            if (mix && rng() % 3) {
                // Intra 16x16, no residual: a prediction mode the neighbours allow.
                const bool corner = left && top && map[a - w - 1] == grp;
                std::vector<int> luma = {2}, chroma = {0};
                if (top) {
                    luma.push_back(0);
                    chroma.push_back(2);
                }
                if (left) {
                    luma.push_back(1);
                    chroma.push_back(1);
                }
                if (corner) {
                    luma.push_back(3);
                    chroma.push_back(3);
                }
                const int pred = luma[rng() % luma.size()], cm = chroma[rng() % chroma.size()];
                enc.decision(3 + left + top, 1);  // not I_NxN
                enc.terminate(0);                 // not I_PCM
                enc.decision(6, 0);               // luma pattern 0
                enc.decision(7, 0);               // chroma pattern 0
                enc.decision(9, pred >> 1);
                enc.decision(10, pred & 1);
                // intra_chroma_pred_mode: neighbours count when Intra 16x16 with a mode other than DC.
                const int ca = left && kind[a - 1] == 1 && cmode[a - 1] != 0;
                const int cb = top && kind[a - w] == 1 && cmode[a - w] != 0;
                enc.decision(64 + ca + cb, cm != 0);
                if (cm) {
                    enc.decision(67, cm != 1);
                    if (cm != 1)
                        enc.decision(67, cm == 3);
                }
                enc.decision(60, 0);  // mb_qp_delta 0; the previous macroblock's was 0 too
                // Luma DC coded_block_flag 0: neighbours count when absent or I_PCM.
                const int da = !left || kind[a - 1] == 0, db = !top || kind[a - w] == 0;
                enc.decision(85 + da + 2 * db, 0);
                kind[a] = 1;
                cmode[a] = cm;
                enc.terminate(a == last);  // end_of_slice_flag
                continue;
            }
            if (cabac) {
                // mb_type I_PCM: first bin with ctxIdxInc = usable neighbours (none is I_NxN), then terminate 1.
                enc.decision(3 + left + top, 1);
                enc.terminate(1);
            } else {
                b.ue(25);  // I_PCM
            }
            b.align_zero();
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    b.u(8, pic[(my * 16 + y) * width + mx * 16 + x]);
            for (int p = 0; p < 2; p++) {
                const uint8_t *plane = pic.data() + width * height + p * (width * height / 4);
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++)
                        b.u(8, plane[(my * 8 + y) * (width / 2) + mx * 8 + x]);
            }
            if (cabac) {
                enc.start();
                enc.terminate(a == last);  // end_of_slice_flag
            }
        }
        if (cabac)
            b.bits.pop_back();  // the code word's last bit is the stop bit, which flush writes
        b.flush(0x65, stream);
    }
    if (!write_file(out, stream) || (!ref.empty() && !write_file(ref, pic))) {
        fprintf(stderr, "thumbgen: cannot write %s or %s\n", out.c_str(), ref.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && !strcmp(argv[1], "h264-pcm"))
        return h264_pcm(argc - 2, argv + 2);
    if (argc >= 4 && !strcmp(argv[1], "h264-edit"))
        return h264_edit(argc - 2, argv + 2);
    if (argc >= 3 && !strcmp(argv[1], "vc1-simple"))
        return vc1_gen(argc - 2, argv + 2, false);
    if (argc >= 3 && !strcmp(argv[1], "vc1-main"))
        return vc1_gen(argc - 2, argv + 2, true);
    if (argc >= 3 && !strcmp(argv[1], "vc1-advanced"))
        return vc1adv_gen(argc - 2, argv + 2);
    if (argc >= 3 && (!strcmp(argv[1], "rv30") || !strcmp(argv[1], "rv40")))
        return rv34gen(argc - 1, argv + 1);
    if (argc >= 3 && !strcmp(argv[1], "rv10dc"))
        return rv10dc(argc - 2, argv + 2);
    if (argc == 4 && !strcmp(argv[1], "mpeg4-rvlc"))
        return mpeg4_rvlc(argc - 2, argv + 2);
    if (argc >= 2 && !strcmp(argv[1], "msmpeg4-sets"))
        return msmpeg4_sets(argc - 2, argv + 2);
    if (argc >= 2 && !strcmp(argv[1], "wmv2-x8"))
        return wmv2_x8(argc - 2, argv + 2);
    return usage();
}
