// thumbgen h264-edit IN OUT [--cr-qp-offset N] [--slice-deblock IDC:A:B,...]
//                   [--cabac-zero-words N]
// Rewrites an H.264 Annex B stream of I slices (CAVLC or CABAC, frame
// coding, one slice group): --cr-qp-offset sets every PPS's
// second_chroma_qp_index_offset (adding the PPS extension when it has
// none); --slice-deblock gives the slices, in turn, those
// disable_deblocking_filter_idc and slice_alpha_c0_offset_div2 /
// slice_beta_offset_div2 values (the list repeats; offsets are written as
// given, even outside -6..6); --cabac-zero-words appends N cabac_zero_words
// (0x0000, with emulation prevention) to every slice's RBSP, after its
// trailing bits. Every other unit is copied. Exit 0, 2 on bad arguments, 1
// on an unreadable or unsupported stream.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "h264_bits.h"

namespace {

struct Sps {
    int log2_max_frame_num = 4, poc_type = 0, log2_max_poc_lsb = 4, delta_always_zero = 0;
};
struct Pps {
    int sps_id = 0, entropy = 0, bottom_field_poc = 0, redundant = 0, deblock_ctrl = 0;
};
struct Dbk {
    int idc, a, b;
};

void skip_scaling_list(Reader &r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; j++) {
        if (next)
            next = (last + r.se() + 256) % 256;
        last = next ? next : last;
    }
}

Sps parse_sps(Reader &r, int *id)
{
    Sps s;
    const int profile = int(r.u(8));
    r.u(16);
    *id = int(r.ue());
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134) {
        const uint32_t cf = r.ue();
        if (cf == 3)
            r.u(1);
        r.ue();
        r.ue();
        r.u(1);
        if (r.u(1))
            for (int i = 0; i < (cf != 3 ? 8 : 12); i++)
                if (r.u(1))
                    skip_scaling_list(r, i < 6 ? 16 : 64);
    }
    s.log2_max_frame_num = int(r.ue()) + 4;
    s.poc_type = int(r.ue());
    if (s.poc_type == 0) {
        s.log2_max_poc_lsb = int(r.ue()) + 4;
    } else if (s.poc_type == 1) {
        s.delta_always_zero = int(r.u(1));
        r.se();
        r.se();
        const uint32_t n = r.ue();
        for (uint32_t i = 0; i < n; i++)
            r.se();
    }
    r.ue();
    r.u(1);
    r.ue();
    r.ue();
    if (!r.u(1))
        throw std::runtime_error("field coding is not supported");
    return s;
}

// Copies the PPS, setting second_chroma_qp_index_offset when asked.
void edit_pps(Reader &r, Writer &w, Pps *p, int *id, const int *cr_offset)
{
    *id = int(r.ue());
    w.ue(uint32_t(*id));
    p->sps_id = int(r.ue());
    w.ue(uint32_t(p->sps_id));
    p->entropy = int(r.u(1));
    w.u(1, uint32_t(p->entropy));
    p->bottom_field_poc = int(r.u(1));
    w.u(1, uint32_t(p->bottom_field_poc));
    if (r.ue() != 0)
        throw std::runtime_error("slice groups are not supported");
    w.ue(0);
    w.ue(r.ue());
    w.ue(r.ue());
    w.u(1, r.u(1));
    w.u(2, r.u(2));
    w.se(r.se());
    w.se(r.se());
    const int cqo = r.se();
    w.se(cqo);
    p->deblock_ctrl = int(r.u(1));
    w.u(1, uint32_t(p->deblock_ctrl));
    w.u(1, r.u(1));
    p->redundant = int(r.u(1));
    w.u(1, uint32_t(p->redundant));
    if (r.more()) {
        // transform_8x8_mode_flag and the scaling lists are copied bit for bit.
        const size_t from = r.pos;
        const int t8 = int(r.u(1));
        if (r.u(1))
            for (int i = 0; i < 6 + 2 * t8; i++)
                if (r.u(1))
                    skip_scaling_list(r, i < 6 ? 16 : 64);
        for (size_t i = from; i < r.pos; i++)
            w.bits.push_back(r.bits[i]);
        const int second = r.se();
        w.se(cr_offset ? *cr_offset : second);
    } else if (cr_offset) {
        w.u(1, 0);  // transform_8x8_mode_flag
        w.u(1, 0);  // pic_scaling_matrix_present_flag
        w.se(*cr_offset);
    }
}

void edit_slice(Reader &r, Writer &w, int nal_type, int ref_idc, const std::map<int, Sps> &spss,
                const std::map<int, Pps> &ppss, const Dbk *dbk)
{
    auto copy_ue = [&] {
        const uint32_t v = r.ue();
        w.ue(v);
        return v;
    };
    copy_ue();  // first_mb_in_slice
    const uint32_t type = copy_ue() % 5;
    if (type != 2)
        throw std::runtime_error("only I slices are edited");
    const int pps_id = int(copy_ue());
    const auto pi = ppss.find(pps_id);
    if (pi == ppss.end())
        throw std::runtime_error("slice without its PPS");
    const Pps &p = pi->second;
    const auto si = spss.find(p.sps_id);
    if (si == spss.end())
        throw std::runtime_error("slice without its SPS");
    const Sps &s = si->second;
    w.u(s.log2_max_frame_num, r.u(s.log2_max_frame_num));
    if (nal_type == 5)
        copy_ue();
    if (s.poc_type == 0) {
        w.u(s.log2_max_poc_lsb, r.u(s.log2_max_poc_lsb));
        if (p.bottom_field_poc)
            w.se(r.se());
    } else if (s.poc_type == 1 && !s.delta_always_zero) {
        w.se(r.se());
        if (p.bottom_field_poc)
            w.se(r.se());
    }
    if (p.redundant)
        copy_ue();
    if (ref_idc) {
        if (nal_type == 5) {
            w.u(2, r.u(2));
        } else {
            const uint32_t adaptive = r.u(1);
            w.u(1, adaptive);
            while (adaptive) {
                const uint32_t op = copy_ue();
                if (op == 0)
                    break;
                if (op == 1 || op == 3)
                    copy_ue();
                if (op == 2)
                    copy_ue();
                if (op == 3 || op == 6)
                    copy_ue();
                if (op == 4)
                    copy_ue();
            }
        }
    }
    w.se(r.se());  // slice_qp_delta
    if (!p.deblock_ctrl)
        throw std::runtime_error("the PPS has no deblocking_filter_control_present_flag");
    const uint32_t idc = r.ue();
    int a = 0, b = 0;
    if (idc != 1) {
        a = r.se();
        b = r.se();
    }
    if (dbk) {
        w.ue(uint32_t(dbk->idc));
        if (dbk->idc != 1) {
            w.se(dbk->a);
            w.se(dbk->b);
        }
    } else {
        w.ue(idc);
        if (idc != 1) {
            w.se(a);
            w.se(b);
        }
    }
    // The slice data, up to the stop bit.
    for (size_t i = r.pos; i < r.stop; i++)
        w.bits.push_back(r.bits[i]);
}

bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

// n cabac_zero_words after a unit that ends in a non-zero byte: every
// third zero byte behind an emulation-prevention byte, and a final 0x03
// since the RBSP then ends in 0x00.
void append_zero_words(std::vector<uint8_t> &out, int n)
{
    if (n <= 0)
        return;
    int zeros = 0;
    for (int i = 0; i < 2 * n; i++) {
        if (zeros == 2) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(0);
        zeros++;
    }
    out.push_back(3);
}

}  // namespace

int h264_edit(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *in = argv[0], *out = argv[1];
    int cr = 0;
    bool have_cr = false;
    std::vector<Dbk> dbk;
    int zero_words = 0;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--cabac-zero-words" && i + 1 < argc) {
            zero_words = atoi(argv[++i]);
            if (zero_words < 0)
                return 2;
        } else if (a == "--cr-qp-offset" && i + 1 < argc) {
            cr = atoi(argv[++i]);
            have_cr = true;
        } else if (a == "--slice-deblock" && i + 1 < argc) {
            std::string list = argv[++i];
            size_t at = 0;
            while (at <= list.size()) {
                const size_t comma = list.find(',', at);
                const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                Dbk d;
                if (sscanf(item.c_str(), "%d:%d:%d", &d.idc, &d.a, &d.b) != 3 || d.idc < 0 || d.idc > 2)
                    return 2;
                dbk.push_back(d);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else {
            return 2;
        }
    }
    std::vector<uint8_t> data;
    if (!read_file(in, data)) {
        fprintf(stderr, "thumbgen: cannot read %s\n", in);
        return 1;
    }
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i + 3);
    std::map<int, Sps> spss;
    std::map<int, Pps> ppss;
    std::vector<uint8_t> result;
    size_t slice_no = 0;
    try {
        for (size_t k = 0; k < starts.size(); k++) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
            while (end > starts[k] && data[end - 1] == 0)
                end--;
            if (end <= starts[k])
                continue;
            const uint8_t header = data[starts[k]];
            const int type = header & 31;
            const std::vector<uint8_t> payload(data.begin() + long(starts[k]) + 1, data.begin() + long(end));
            Reader r(payload);
            Writer w;
            if (type == 7) {
                int id;
                const Sps s = parse_sps(r, &id);
                spss[id] = s;
            } else if (type == 8) {
                int id;
                Pps p;
                edit_pps(r, w, &p, &id, have_cr ? &cr : nullptr);
                ppss[id] = p;
                w.flush(header, result);
                continue;
            } else if ((type == 1 || type == 5) && (!dbk.empty())) {
                edit_slice(r, w, type, header >> 5 & 3, spss, ppss, &dbk[slice_no++ % dbk.size()]);
                w.flush(header, result);
                append_zero_words(result, zero_words);
                continue;
            }
            result.insert(result.end(), {0, 0, 0, 1});
            result.insert(result.end(), data.begin() + long(starts[k]), data.begin() + long(end));
            if (type == 1 || type == 5)
                append_zero_words(result, zero_words);
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "thumbgen: %s: %s\n", in, e.what());
        return 1;
    }
    FILE *f = fopen(out, "wb");
    if (!f || fwrite(result.data(), 1, result.size(), f) != result.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbgen: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
