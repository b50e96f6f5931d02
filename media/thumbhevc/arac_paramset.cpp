// Video, sequence and picture parameter sets (H.265 7.3.2.1-7.3.2.3 with
// profile_tier_level, scaling_list_data, VUI and HRD), kept in lists by id.
#include "arac_syntax.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns parameter set payloads into records and holds them in doubly linked lists, one per kind.
// The working order is alloc, then the matching dec function, then put, which makes the record
// findable by id and retires an older one with the same id. The dec functions share helpers for
// profile and level data, HRD, VUI and scaling lists, and mostly check a value before storing it
// in its final form, with "minus" offsets undone. Reads must follow bitstream order, since early
// fields bound or size later ones. Failure comes back as a nonzero code and can leave the record
// partly filled.
constexpr int BS_ERR = ARACD_ERR_BITSTREAM;

// level 6.2: MaxLumaPs and the largest dimension sqrt(8 * MaxLumaPs)
constexpr uint32_t MAX_LUMA_PS = 35651584;
// Both limits are needed: MAX_DIM alone would admit 16888 x 16888, about eight times the allowed
// area, while the area limit alone would admit a picture one sample high and millions wide. It
// also keeps each dimension within the uint16_t fields of the SPS.
constexpr int MAX_DIM = 16888;

// Gives the list templates one way to read the id, whose field name differs per record type. The
// primary template has no body, so a new record type needs its own specialization before list_put
// or list_get can work with it.
template <typename T> int rec_id(const T *r);
template <> int rec_id(const aracd_vps *r) { return r->vps_video_parameter_set_id; }
template <> int rec_id(const aracd_sps *r) { return r->sps_seq_parameter_set_id; }
template <> int rec_id(const aracd_pps *r) { return r->pps_pic_parameter_set_id; }

// The link is stored in the shared header without the record type, hence the cast. It holds
// because a list only ever contains records of one type.
template <typename T> T *next_of(T *r) { return static_cast<T *>(r->hdr.next); }

// Returns a zeroed record, or null when memory runs out. A retired record still linked in the list
// is preferred over new memory, so repeated parameter sets do not make the list grow without end.
// A fresh record is not linked until list_put is called.
template <typename T> T *list_alloc(T **list)
{
    for (T *r = *list; r; r = next_of(r)) {
        // Both conditions matter: active records are still in use by id lookups, and only a listed
        // record may keep its links when handed out again.
        if (r->hdr.listed && !r->hdr.active) {
            // The header is saved around the memset because the record stays in its place in the
            // chain. Clearing prev and next would cut off the records behind it. The kept header
            // still has active at 0, so list_get does not find the record while it is being
            // filled.
            aracd_list_hdr keep = r->hdr;
            std::memset(static_cast<void *>(r), 0, sizeof(T));
            r->hdr = keep;
            return r;
        }
    }
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

// Publishes a filled record. Its id must already be set, because older active records with that id
// are retired first. Retiring only clears the active mark; the memory stays in the list for
// list_alloc to reuse.
template <typename T> void list_put(T **list, T *rec)
{
    for (T *r = *list; r; r = next_of(r))
        if (r != rec && r->hdr.active && rec_id(r) == rec_id(rec))
            r->hdr.active = 0;
    // A record recycled by list_alloc is already in the chain and keeps its position. Linking it a
    // second time would overwrite its neighbours' order and could close the chain into a loop.
    if (!rec->hdr.listed) {
        rec->hdr.prev = nullptr;
        rec->hdr.next = *list;
        if (*list)
            (*list)->hdr.prev = rec;
        *list = rec;
    }
    rec->hdr.active = 1;
    rec->hdr.listed = 1;
}

// Skips retired records, so at most the latest list_put for an id is visible. Returns null when
// the id has no active record. The list keeps ownership of the result.
template <typename T> T *list_get(T **list, int id)
{
    for (T *r = *list; r; r = next_of(r))
        if (r->hdr.active && rec_id(r) == id)
            return r;
    return nullptr;
}

// Meant for dropping a record after a failed parse. A fresh one is freed; a recycled one still
// belongs to the list, so it is left there inactive for the next list_alloc. Null is accepted.
template <typename T> void list_free(T *rec)
{
    if (rec && !rec->hdr.listed)
        std::free(rec);
}

// Takes a record out of the chain without freeing it. The record's own prev and next are left as
// they were, so the caller has to free or relink it.
template <typename T> void list_unlink(T **list, T *rec)
{
    auto *prev = static_cast<T *>(rec->hdr.prev);
    auto *next = next_of(rec);
    // Without a predecessor the record is either the head, in which case the head moves on, or was
    // never linked, in which case the list must stay unchanged.
    if (prev)
        prev->hdr.next = next;
    else if (*list == rec)
        *list = next;
    if (next)
        next->hdr.prev = prev;
}

template <typename T> void list_free_all(T **list)
{
    T *r = *list;
    while (r) {
        // The successor is fetched before the free, since the link lives inside the record being
        // released.
        T *n = next_of(r);
        std::free(r);
        r = n;
    }
    *list = nullptr;
}

template <typename T> T *list_alloc2(T **list)
{
    auto *r = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!r)
        return nullptr;
    r->hdr.next = *list;
    if (*list)
        (*list)->hdr.prev = r;
    *list = r;
    return r;
}

// True if the profile is signalled directly or through its compatibility flag. Flag 0 is the most
// significant bit, so idc 2 tests 0x80000000 >> 2 = 0x20000000. idc must be 0 to 31 for the shift
// to be defined.
bool profile_compatible(const aracd_ptl *p, int idc)
{
    return p->profile_idc == idc || (p->profile_compatibility_flags & (0x80000000u >> idc));
}

// Skips extension data up to the rbsp_stop_one_bit (the last 1 bit).
void skip_extension_data(aracd_bsr *r)
{
    while (aracd_bsr_is_more_rbsp_data(r) == 1) {
        // Bits are taken one at a time because the length of the extension data is not coded. The
        // break on a failed read keeps a damaged payload from looping here.
        if (sxqk_bsr_read1(&r->bs) < 0)
            break;
    }
}

// Maps any nonzero alignment result to the bitstream error code, so the parsers can return it
// directly as their last step.
int trailing_bits(aracd_bsr *r) { return aracd_bsr_byte_alignment(r) ? BS_ERR : 0; }

// Reads hrd_parameters. With common at 0 the shared fields are not in the bitstream and keep
// whatever hrd already holds, so the caller must pass the structure filled by the preceding call.
// The per sub-layer part is read in both cases and depends on those shared flags.
int dec_hrd(aracd_bsr *r, aracd_hrd *hrd, int common, int max_sub_layers_minus1)
{
    if (common) {
        hrd->nal_hrd_parameters_present_flag = rd_flag(r, "nal_hrd_parameters_present_flag");
        hrd->vcl_hrd_parameters_present_flag = rd_flag(r, "vcl_hrd_parameters_present_flag");
        if (hrd->nal_hrd_parameters_present_flag || hrd->vcl_hrd_parameters_present_flag) {
            hrd->sub_pic_hrd_params_present_flag = rd_flag(r, "sub_pic_hrd_params_present_flag");
            if (hrd->sub_pic_hrd_params_present_flag) {
                // Stored with the offset undone: a coded 98 becomes a divisor of 100. The length
                // fields below gain 1 in the same way, so a 5-bit code of 23 means 24 bits.
                hrd->tick_divisor = static_cast<uint16_t>(rd_u(r, 8, "tick_divisor_minus2") + 2);
                hrd->du_cpb_removal_delay_increment_length =
                    static_cast<uint8_t>(rd_u(r, 5, "du_cpb_removal_delay_increment_length_minus1") + 1);
                hrd->sub_pic_cpb_params_in_pic_timing_sei_flag =
                    rd_flag(r, "sub_pic_cpb_params_in_pic_timing_sei_flag");
                hrd->dpb_output_delay_du_length =
                    static_cast<uint8_t>(rd_u(r, 5, "dpb_output_delay_du_length_minus1") + 1);
            }
            hrd->bit_rate_scale = static_cast<uint8_t>(rd_u(r, 4, "bit_rate_scale"));
            hrd->cpb_size_scale = static_cast<uint8_t>(rd_u(r, 4, "cpb_size_scale"));
            if (hrd->sub_pic_hrd_params_present_flag)
                hrd->cpb_size_du_scale = static_cast<uint8_t>(rd_u(r, 4, "cpb_size_du_scale"));
            hrd->initial_cpb_removal_delay_length =
                static_cast<uint8_t>(rd_u(r, 5, "initial_cpb_removal_delay_length_minus1") + 1);
            hrd->au_cpb_removal_delay_length =
                static_cast<uint8_t>(rd_u(r, 5, "au_cpb_removal_delay_length_minus1") + 1);
            hrd->dpb_output_delay_length =
                static_cast<uint8_t>(rd_u(r, 5, "dpb_output_delay_length_minus1") + 1);
        }
    }
    // max_sub_layers_minus1 is inclusive, so a value of 0 still reads one sub-layer. The bound of
    // 8 keeps the index within the range these loops are written for, whatever the caller passes.
    for (int i = 0; i <= max_sub_layers_minus1 && i < 8; i++) {
        hrd->fixed_pic_rate_general_flag[i] = static_cast<uint8_t>(rd_flag(r, "fixed_pic_rate_general_flag[%d]", i));
        // A rate that is fixed in general is also fixed within the coded video sequence, so the
        // second flag is inferred as 1 and read only when the first is 0.
        hrd->fixed_pic_rate_within_cvs_flag[i] = 1;
        if (!hrd->fixed_pic_rate_general_flag[i])
            hrd->fixed_pic_rate_within_cvs_flag[i] =
                static_cast<uint8_t>(rd_flag(r, "fixed_pic_rate_within_cvs_flag[%d]", i));
        hrd->low_delay_hrd_flag[i] = 0;
        if (hrd->fixed_pic_rate_within_cvs_flag[i]) {
            // The duration is coded only for a fixed rate and low_delay_hrd_flag only for a
            // variable one. Reading the wrong one of the two would shift everything after it.
            int d = rd_ue(r, "elemental_duration_in_tc_minus1[%d]", i);
            if (d < 0 || d > 2047)
                return BS_ERR;
            hrd->elemental_duration_in_tc[i] = d + 1;
        } else {
            hrd->low_delay_hrd_flag[i] = static_cast<uint8_t>(rd_flag(r, "low_delay_hrd_flag[%d]", i));
        }
        // With low delay set the count is not coded and one CPB is inferred. Otherwise the code is
        // 0 to 31, giving 1 to 32 entries, which also bounds the index k in the loops below.
        hrd->CpbCnt[i] = 1;
        if (!hrd->low_delay_hrd_flag[i]) {
            int c = rd_ue(r, "cpb_cnt_minus1[%d]", i);
            if (c < 0 || c > 31)
                return BS_ERR;
            hrd->CpbCnt[i] = c + 1;
        }
        // Part 0 is the NAL set and part 1 the VCL set, the order in which they are coded. A set
        // whose flag is 0 takes no bits and its entries are not touched.
        for (int part = 0; part < 2; part++) {
            if (!(part ? hrd->vcl_hrd_parameters_present_flag : hrd->nal_hrd_parameters_present_flag))
                continue;
            for (int k = 0; k < hrd->CpbCnt[i]; k++) {
                // The cast comes before the addition so that the largest int, 2147483647, becomes
                // 2147483648 as an unsigned value instead of overflowing a signed one.
                hrd->bit_rate_value[i][k][part] = static_cast<uint32_t>(rd_ue(r, "bit_rate_value_minus1[%d]", k)) + 1;
                hrd->cpb_size_value[i][k][part] = static_cast<uint32_t>(rd_ue(r, "cpb_size_value_minus1[%d]", k)) + 1;
                if (hrd->sub_pic_hrd_params_present_flag) {
                    hrd->cpb_size_du_value[i][k][part] =
                        static_cast<uint32_t>(rd_ue(r, "cpb_size_du_value_minus1[%d]", k)) + 1;
                    hrd->bit_rate_du_value[i][k][part] =
                        static_cast<uint32_t>(rd_ue(r, "bit_rate_du_value_minus1[%d]", k)) + 1;
                }
                hrd->cbr_flag[i][k][part] = static_cast<uint8_t>(rd_flag(r, "cbr_flag[%d]", k));
            }
        }
    }
    // A single test at the end covers the unchecked reads above: a negative leftbits means that
    // more was read than the payload holds.
    return r->bs.leftbits < 0 ? BS_ERR : 0;
}

// Reads the general profile and level, then the presence flags of the lower sub-layers, then their
// data. The flags come as one block ahead of the data, which is why they are kept in arrays. The
// highest sub-layer has no entry of its own, as the general values apply to it.
int dec_sub_layers(aracd_bsr *r, int max_sub_layers_minus1, aracd_ptl *general, aracd_ptl *sub,
                   uint8_t *prof_present, uint8_t *level_present)
{
    // The sub_layer argument of -1 selects the "general" element names; profile and level are both
    // mandatory at this point.
    int e = aracd_dec_ptl(r, general, 1, 1, -1);
    if (e)
        return e;
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        prof_present[i] = static_cast<uint8_t>(rd_flag(r, "sub_layer_profile_present_flag[%d]", i));
        level_present[i] = static_cast<uint8_t>(rd_flag(r, "sub_layer_level_present_flag[%d]", i));
    }
    // reserved_zero_2bits: their value is to be ignored by decoders
    if (max_sub_layers_minus1 > 0)
        for (int i = max_sub_layers_minus1; i < 8; i++)
            sxqk_bsr_read(&r->bs, 2);
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        // Entries whose two flags are 0 consume no bits, yet the call is still made, and it leaves
        // sub[i] as it was.
        e = aracd_dec_ptl(r, &sub[i], prof_present[i], level_present[i], i);
        if (e)
            return e;
    }
    return 0;
}

// Loads the default lists: the 4x4 one, or an 8x8 intra or inter one for the larger sizes. Matrix
// ids 0 to 2 are intra and 3 to 5 inter, except for size_id 3, where the lists are stored
// compactly and id 1 is already the inter one. The larger sizes also keep just 64 coefficients,
// with the DC value held separately.
void default_list(aracd_scaling_list *sl, int size_id, int matrix_id)
{
    const uint8_t *src = size_id == 0 ? arac_tbl_dq_default_4x4
                         : (matrix_id < 3 && !(size_id == 3 && matrix_id > 0)) ? arac_tbl_dq_intra_default_8x8
                                                                                : arac_tbl_dq_inter_default_8x8;
    std::memcpy(sl->coef[size_id][matrix_id], src, size_id == 0 ? 16 : 64);
    sl->dc[size_id][matrix_id] = 16;
}

} // namespace

extern "C" {

// Generates the typed C functions for one record kind; k is pasted into the names, so vps yields
// aracd_vps_alloc, which calls list_alloc for aracd_vps. The wrappers exist because a template
// cannot have C linkage. The free_from_list function unlinks before it frees and ignores a null
// record, and unlike the plain free function it also releases listed records.
#define ARAC_PS_LIST_IMPL(k)                                                                      \
    aracd_##k *aracd_##k##_alloc(aracd_##k **list) { return list_alloc(list); }                   \
    void aracd_##k##_put(aracd_##k **list, aracd_##k *rec) { list_put(list, rec); }               \
    aracd_##k *aracd_##k##_get(aracd_##k **list, int id) { return list_get(list, id); }            \
    void aracd_##k##_free(aracd_##k *rec) { list_free(rec); }                                     \
    void aracd_##k##_free_all(aracd_##k **list) { list_free_all(list); }                          \
    aracd_##k *aracd_##k##_alloc2(aracd_##k **list) { return list_alloc2(list); }                 \
    void aracd_##k##_free_from_list(aracd_##k **list, aracd_##k *rec)                            \
    {                                                                                             \
        if (!rec)                                                                                 \
            return;                                                                               \
        list_unlink(list, rec);                                                                   \
        std::free(rec);                                                                           \
    }
ARAC_PS_LIST_IMPL(vps)
ARAC_PS_LIST_IMPL(sps)
ARAC_PS_LIST_IMPL(pps)

int aracd_vps_peek_paramset_id(aracd_bsr *r)
{
    sxqk_bsr save = r->bs;
    sxqk_bsr_skip(&r->bs, 24);
    int v = sxqk_bsr_read_ue(&r->bs);
    if (v < 0 || v > 31)
        return -1;
    r->bs = save;
    return v;
}

int aracd_sps_peek_paramset_id(aracd_bsr *r) { return aracd_vps_peek_paramset_id(r); }

int aracd_pps_peek_paramset_id(aracd_bsr *r)
{
    // Works on the live reader and then puts the saved state back before the range test, so the
    // position is unchanged whether an id or -1 is returned.
    sxqk_bsr save = r->bs;
    int v = sxqk_bsr_read_ue(&r->bs);
    r->bs = save;
    return (v < 0 || v > 255) ? -1 : v;
}

// profile_tier_level: the constraint and reserved bits after the four
// source flags are read as H.265 lays them out and their values ignored.
int aracd_dec_ptl(aracd_bsr *r, aracd_ptl *p, int profile_present, int level_present, int sub_layer)
{
    // element names: general_x, or sub_layer_x[i] (indices after the name)
    const char *pre = sub_layer < 0 ? "general" : "sub_layer";
    // Holds the index suffix for the element names. It stays empty for the general entry, giving
    // "general_profile_idc", while sub_layer 2 gives "sub_layer_profile_idc[2]".
    char ix[16] = "";
    if (sub_layer >= 0)
        std::snprintf(ix, sizeof(ix), "[%d]", sub_layer);
    if (profile_present) {
        p->profile_space = static_cast<uint8_t>(rd_u(r, 2, "%s_profile_space%s", pre, ix));
        p->tier_flag = static_cast<uint8_t>(rd_flag(r, "%s_tier_flag%s", pre, ix));
        p->profile_idc = static_cast<uint8_t>(rd_u(r, 5, "%s_profile_idc%s", pre, ix));
        // The 32 flags are fetched in one read and kept as a mask with flag 0 on top, the layout
        // profile_compatible expects. The loop after it consumes no bits and only reports the
        // flags by name.
        p->profile_compatibility_flags = sxqk_bsr_read(&r->bs, 32);
        for (int j = 0; j < 32; j++)
            arac_emit(r, (p->profile_compatibility_flags >> (31 - j)) & 1, "%s_profile_compatibility_flag%s[%d]", pre, ix, j);
        p->progressive_source_flag = static_cast<uint8_t>(rd_flag(r, "%s_progressive_source_flag%s", pre, ix));
        p->interlaced_source_flag = static_cast<uint8_t>(rd_flag(r, "%s_interlaced_source_flag%s", pre, ix));
        p->non_packed_constraint_flag = static_cast<uint8_t>(rd_flag(r, "%s_non_packed_constraint_flag%s", pre, ix));
        p->frame_only_constraint_flag = static_cast<uint8_t>(rd_flag(r, "%s_frame_only_constraint_flag%s", pre, ix));
        bool rext = false;
        // The layout of the next 43 bits depends on the profile, so it is chosen from both
        // profile_idc and the compatibility flags. Each branch must consume exactly 43 bits, or
        // the bit after them and the level would be read from the wrong place.
        for (int idc = 4; idc <= 11; idc++)
            rext = rext || profile_compatible(p, idc);
        if (rext) {
            static const char *const names[9] = {"max_12bit", "max_10bit", "max_8bit", "max_422chroma",
                                                 "max_420chroma", "max_monochrome", "intra",
                                                 "one_picture_only", "lower_bit_rate"};
            for (auto *n : names)
                rd_flag(r, "%s_%s_constraint_flag%s", pre, n, ix);
            if (profile_compatible(p, 5) || profile_compatible(p, 9) || profile_compatible(p, 10) ||
                profile_compatible(p, 11)) {
                // Nine flags, this one and 33 reserved bits make 43. The reserved part is split
                // into 1 and 32, keeping single reads to at most 32 bits.
                rd_flag(r, "%s_max_14bit_constraint_flag%s", pre, ix);
                sxqk_bsr_read(&r->bs, 1);
                sxqk_bsr_read(&r->bs, 32);
            } else {
                // Without the 14-bit flag, 34 reserved bits follow the nine flags: again 43.
                sxqk_bsr_read(&r->bs, 2);
                sxqk_bsr_read(&r->bs, 32);
            }
        } else if (profile_compatible(p, 2)) {
            // Here the count is 7 + 1 + 3 + 32 = 43, with the one flag of this layout sitting
            // between the reserved runs.
            sxqk_bsr_read(&r->bs, 7);
            rd_flag(r, "%s_one_picture_only_constraint_flag%s", pre, ix);
            sxqk_bsr_read(&r->bs, 3);
            sxqk_bsr_read(&r->bs, 32);
        } else {
            sxqk_bsr_read(&r->bs, 11);
            sxqk_bsr_read(&r->bs, 32);
        }
        bool inbld = false;
        // The 44th bit has a name only for these profiles. It is consumed in either case, so the
        // choice affects just what is reported, not the position.
        for (int idc : {1, 2, 3, 4, 5, 9, 11})
            inbld = inbld || profile_compatible(p, idc);
        if (inbld)
            rd_flag(r, "%s_inbld_flag%s", pre, ix);
        else
            sxqk_bsr_read(&r->bs, 1);
    }
    // The level stands outside the profile block because a sub-layer may signal either one without
    // the other.
    if (level_present)
        p->level_idc = static_cast<uint8_t>(rd_u(r, 8, "%s_level_idc%s", pre, ix));
    return r->bs.leftbits < 0 ? BS_ERR : 0;
}

int aracd_dec_scaling_list(aracd_bsr *r, aracd_scaling_list *sl)
{
    for (int size_id = 0; size_id < 4; size_id++) {
        int coef_num = size_id == 0 ? 16 : 64;
        // Lists are decoded in ascending order, which the prediction below relies on. For size_id
        // 3 the index m is the compact storage index, and only the reported name uses the tripled
        // number, so m = 1 is reported as 3.
        for (int m = 0; m < arac_tbl_scaling_list_num[size_id]; m++) {
            int tm = size_id == 3 ? m * 3 : m; // matrixId as H.265 numbers it
            int pred_mode = rd_flag(r, "scaling_list_pred_mode_flag[%d][%d]", size_id, tm);
            if (pred_mode < 0)
                return BS_ERR;
            if (!pred_mode) {
                int delta = rd_ue(r, "scaling_list_pred_matrix_id_delta[%d][%d]", size_id, tm);
                // delta counts back from the current list, so more than m would refer to a list
                // before the first. For example m = 4 with delta 3 refers to list 1; for 32x32, m
                // = 1 with delta 1 refers to list 0.
                if (delta < 0 || delta > m)
                    return BS_ERR;
                int ref = m - delta;
                sl->refMatrixId[size_id][m] = static_cast<uint8_t>(ref);
                // A delta of 0 would point at the list itself, which has no content yet, so it
                // stands for the default list.
                if (delta == 0) {
                    default_list(sl, size_id, m);
                } else {
                    // The reference has a lower index and is therefore complete. Its DC value has
                    // to be copied along, because for the 16x16 and 32x32 sizes it is not part of
                    // coef.
                    std::memcpy(sl->coef[size_id][m], sl->coef[size_id][ref], static_cast<size_t>(coef_num));
                    sl->dc[size_id][m] = sl->dc[size_id][ref];
                }
            } else {
                // The coefficients are coded as differences from the previous one, and 8 is the
                // starting predictor. For the two larger sizes the DC value replaces it below.
                int next = 8;
                if (size_id > 1) {
                    int dc = rd_se(r, "scaling_list_dc_coef_minus8[%d][%d]", size_id - 2, tm);
                    // After adding 8 the DC value lies in 1 to 255: it fits the byte and can never
                    // be zero.
                    if (dc < -7 || dc > 247)
                        return BS_ERR;
                    sl->dc[size_id][m] = static_cast<uint8_t>(dc + 8);
                    next = dc + 8;
                }
                // Coefficients arrive in scan order and are written to the position the table
                // gives. Sizes above 4x4 share the 64-entry table because they all code 64
                // coefficients.
                const uint8_t *scan = size_id == 0 ? arac_tbl_sig_last_scan : arac_tbl_sig_last_scan32x32;
                for (int i = 0; i < coef_num; i++) {
                    int d = rd_se(r, "scaling_list_delta_coeff[%d][%d][%d]", size_id, tm, i);
                    if (d < -128 || d > 127)
                        return BS_ERR;
                    // Wraps modulo 256, as the differences are only 8 bits wide: 250 with d = 10
                    // gives 516 % 256 = 4. Adding 256 first keeps the dividend positive even for 0
                    // and d = -128, where % would otherwise yield a negative result.
                    next = (next + d + 256) % 256;
                    sl->coef[size_id][m][scan[i]] = static_cast<uint8_t>(next);
                }
                // The small sizes code no separate DC value, so the first coefficient is mirrored
                // there and a reader of dc gets a usable number for each size.
                if (size_id < 2)
                    sl->dc[size_id][m] = sl->coef[size_id][m][0];
            }
        }
    }
    return r->bs.leftbits < 0 ? BS_ERR : 0;
}

int aracd_vps_dec(aracd_bsr *r, aracd_vps *v)
{
    // Fields are written only when their syntax element is present, so the parser counts on a
    // zeroed record, as list_alloc supplies, for absent ones to read as 0.
    v->vps_video_parameter_set_id = static_cast<uint8_t>(rd_u(r, 4, "vps_video_parameter_set_id"));
    int internal = rd_flag(r, "vps_base_layer_internal_flag");
    int available = rd_flag(r, "vps_base_layer_available_flag");
    int max_layers_minus1 = static_cast<int>(rd_u(r, 6, "vps_max_layers_minus1"));
    // These three elements are checked for a failed read and then dropped; the record has no use
    // for them here.
    if (internal < 0 || available < 0 || max_layers_minus1 < 0)
        return BS_ERR;
    int msl = static_cast<int>(rd_u(r, 3, "vps_max_sub_layers_minus1"));
    // Three bits can hold 7, but at most 7 sub-layers are allowed, so the coded maximum is 6.
    if (msl > 6)
        return BS_ERR;
    v->vps_max_sub_layers = static_cast<uint8_t>(msl + 1);
    v->vps_temporal_id_nesting_flag = static_cast<uint8_t>(rd_flag(r, "vps_temporal_id_nesting_flag"));
    // The fixed pattern doubles as an early test that the reader is where it should be, before the
    // long profile section is parsed.
    if (rd_u(r, 16, "vps_reserved_0xffff_16bits") != 0xFFFF)
        return BS_ERR;
    int e = dec_sub_layers(r, msl, &v->general, v->sub_layer, v->sub_layer_profile_present_flag,
                           v->sub_layer_level_present_flag);
    if (e)
        return e;
    v->vps_sub_layer_ordering_info_present_flag =
        static_cast<uint8_t>(rd_flag(r, "vps_sub_layer_ordering_info_present_flag"));
    // When the flag is 0 only one triple is coded, for the highest sub-layer, so the loop runs
    // once with i = msl.
    for (int i = v->vps_sub_layer_ordering_info_present_flag ? 0 : msl; i <= msl; i++) {
        int dpb = rd_ue(r, "vps_max_dec_pic_buffering_minus1[%d]", i);
        int reorder = rd_ue(r, "vps_max_num_reorder_pics[%d]", i);
        int latency = rd_ue(r, "vps_max_latency_increase_plus1[%d]", i);
        if (dpb < 0 || dpb > 15 || reorder < 0 || reorder > dpb || latency < 0)
            return BS_ERR;
        // Spreads that single triple downwards: with msl = 2 and the flag at 0, the values read
        // for i = 2 are written to entries 0, 1 and 2. With the flag set, from equals i and just
        // one entry is written.
        int from = v->vps_sub_layer_ordering_info_present_flag ? i : 0;
        for (int j = from; j <= i; j++) {
            v->vps_max_dec_pic_buffering[j] = static_cast<uint8_t>(dpb + 1);
            v->vps_max_num_reorder_pics[j] = static_cast<uint8_t>(reorder);
            // Latency has no small upper limit in the syntax, so it is clamped to 255 to fit the
            // byte. A plain cast would turn 256 into 0, which means "no limit".
            v->vps_max_latency_increase_plus1[j] = static_cast<uint8_t>(latency > 255 ? 255 : latency);
        }
    }
    v->vps_max_layer_id = static_cast<uint8_t>(rd_u(r, 6, "vps_max_layer_id"));
    int sets = rd_ue(r, "vps_num_layer_sets_minus1");
    if (sets < 0 || sets > 1023)
        return BS_ERR;
    v->vps_num_layer_sets = static_cast<uint16_t>(sets + 1);
    // Starts at 1 because the content of layer set 0 is not coded. The flags are read only to move
    // the reader past them.
    for (int i = 1; i <= sets; i++)
        for (int j = 0; j <= v->vps_max_layer_id; j++)
            rd_flag(r, "layer_id_included_flag[%d][%d]", i, j);
    v->vps_timing_info_present_flag = static_cast<uint8_t>(rd_flag(r, "vps_timing_info_present_flag"));
    // Compares with 1 instead of testing for nonzero: a failed flag read is negative and would be
    // nonzero after the cast too, opening a block that is not there.
    if (v->vps_timing_info_present_flag == 1) {
        v->vps_num_units_in_tick = rd_u(r, 32, "vps_num_units_in_tick");
        v->vps_time_scale = rd_u(r, 32, "vps_time_scale");
        v->vps_poc_proportional_to_timing_flag =
            static_cast<uint8_t>(rd_flag(r, "vps_poc_proportional_to_timing_flag"));
        if (v->vps_poc_proportional_to_timing_flag == 1)
            v->vps_num_ticks_poc_diff_one =
                static_cast<uint32_t>(rd_ue(r, "vps_num_ticks_poc_diff_one_minus1")) + 1;
        int nhrd = rd_ue(r, "vps_num_hrd_parameters");
        if (nhrd < 0 || nhrd > sets + 1)
            return BS_ERR;
        v->vps_num_hrd_parameters = static_cast<uint16_t>(nhrd);
        if (nhrd > 0) {
            // One zeroed scratch structure serves all entries and is thrown away afterwards.
            // Sharing it is what lets an entry without common data inherit the values of the one
            // before.
            auto *hrd = static_cast<aracd_hrd *>(std::calloc(1, sizeof(aracd_hrd)));
            if (!hrd)
                return ARACD_ERR_OUT_OF_MEMORY;
            for (int i = 0; i < nhrd && !e; i++) {
                int idx = rd_ue(r, "hrd_layer_set_idx[%d]", i);
                // The first entry always carries the common part, so its flag is not coded and is
                // taken as 1.
                int cprms = i > 0 ? rd_flag(r, "cprms_present_flag[%d]", i) : 1;
                if (idx < 0 || idx > sets || cprms < 0)
                    e = BS_ERR;
                else
                    e = dec_hrd(r, hrd, cprms, msl);
            }
            // Errors in the loop are collected in e instead of returned at once, so the scratch
            // structure is released on each path.
            std::free(hrd);
            if (e)
                return e;
        }
    }
    if (rd_flag(r, "vps_extension_flag") == 1)
        skip_extension_data(r);
    return trailing_bits(r);
}

// Fills u from the VUI syntax. The chroma format and picture size in sps must already be set,
// because they scale and bound the display window. h may be null; if given, it is updated only
// after the whole VUI was read successfully.
static int dec_vui(aracd_ctx *h, aracd_bsr *r, aracd_vui *u, int sub_layers, const aracd_sps *sps)
{
    u->aspect_ratio_info_present_flag = static_cast<uint8_t>(rd_flag(r, "aspect_ratio_info_present_flag"));
    if (u->aspect_ratio_info_present_flag == 1) {
        u->aspect_ratio_idc = static_cast<uint8_t>(rd_u(r, 8, "aspect_ratio_idc"));
        // 255 is the extended code: the sample aspect ratio is then sent explicitly instead of
        // being picked from the standard's table.
        if (u->aspect_ratio_idc == 255) {
            u->sar_width = static_cast<uint16_t>(rd_u(r, 16, "sar_width"));
            u->sar_height = static_cast<uint16_t>(rd_u(r, 16, "sar_height"));
        }
    }
    u->overscan_info_present_flag = static_cast<uint8_t>(rd_flag(r, "overscan_info_present_flag"));
    if (u->overscan_info_present_flag == 1)
        u->overscan_appropriate_flag = static_cast<uint8_t>(rd_flag(r, "overscan_appropriate_flag"));
    u->video_signal_type_present_flag = static_cast<uint8_t>(rd_flag(r, "video_signal_type_present_flag"));
    if (u->video_signal_type_present_flag == 1) {
        u->video_format = static_cast<uint8_t>(rd_u(r, 3, "video_format"));
        u->video_full_range_flag = static_cast<uint8_t>(rd_flag(r, "video_full_range_flag"));
        u->colour_description_present_flag = static_cast<uint8_t>(rd_flag(r, "colour_description_present_flag"));
        if (u->colour_description_present_flag == 1) {
            u->colour_primaries = static_cast<uint8_t>(rd_u(r, 8, "colour_primaries"));
            u->transfer_characteristics = static_cast<uint8_t>(rd_u(r, 8, "transfer_characteristics"));
            u->matrix_coeffs = static_cast<uint8_t>(rd_u(r, 8, "matrix_coefficients"));
        }
    }
    u->chroma_loc_info_present_flag = static_cast<uint8_t>(rd_flag(r, "chroma_loc_info_present_flag"));
    if (u->chroma_loc_info_present_flag == 1) {
        u->chroma_sample_loc_type_top_field = rd_ue(r, "chroma_sample_loc_type_top_field");
        u->chroma_sample_loc_type_bottom_field = rd_ue(r, "chroma_sample_loc_type_bottom_field");
    }
    u->neutral_chroma_indication_flag = static_cast<uint8_t>(rd_flag(r, "neutral_chroma_indication_flag"));
    u->field_seq_flag = static_cast<uint8_t>(rd_flag(r, "field_seq_flag"));
    u->frame_field_info_present_flag = static_cast<uint8_t>(rd_flag(r, "frame_field_info_present_flag"));
    if (rd_flag(r, "default_display_window_flag") == 1) {
        // Window offsets are coded in chroma units and converted to luma samples. In 4:2:0 both
        // factors are 2, in 4:2:2 only the horizontal one, so a left offset of 4 becomes 8 in
        // either format. The 64-bit type keeps the products and the sums below from overflowing.
        int64_t sw = (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
        int64_t sh = sps->chroma_format_idc == 1 ? 2 : 1;
        int64_t l = rd_ue(r, "def_disp_win_left_offset") * sw, rr = rd_ue(r, "def_disp_win_right_offset") * sw;
        int64_t t = rd_ue(r, "def_disp_win_top_offset") * sh, b = rd_ue(r, "def_disp_win_bottom_offset") * sh;
        // the window only informs the display; one outside the picture is dropped
        if (l >= 0 && rr >= 0 && t >= 0 && b >= 0 && l + rr < sps->pic_width_in_luma_samples &&
            t + b < sps->pic_height_in_luma_samples) {
            // Reached only when the window leaves at least one column and one row. Failed reads
            // are negative and stay so after scaling, so they are dropped by the same test.
            u->def_disp_win_left_offset = static_cast<int>(l);
            u->def_disp_win_right_offset = static_cast<int>(rr);
            u->def_disp_win_top_offset = static_cast<int>(t);
            u->def_disp_win_bottom_offset = static_cast<int>(b);
        }
    }
    u->vui_timing_info_present_flag = static_cast<uint8_t>(rd_flag(r, "vui_timing_info_present_flag"));
    if (u->vui_timing_info_present_flag == 1) {
        u->vui_num_units_in_tick = rd_u(r, 32, "vui_num_units_in_tick");
        u->vui_time_scale = rd_u(r, 32, "vui_time_scale");
        u->vui_poc_proportional_to_timing_flag =
            static_cast<uint8_t>(rd_flag(r, "vui_poc_proportional_to_timing_flag"));
        if (u->vui_poc_proportional_to_timing_flag == 1)
            u->vui_num_ticks_poc_diff_one =
                static_cast<uint32_t>(rd_ue(r, "vui_num_ticks_poc_diff_one_minus1")) + 1;
        u->vui_hrd_parameters_present_flag = static_cast<uint8_t>(rd_flag(r, "vui_hrd_parameters_present_flag"));
        if (u->vui_hrd_parameters_present_flag == 1) {
            // A VUI carries a single HRD with its common part, hence the constant 1. dec_hrd takes
            // the sub-layer count minus one, whereas sub_layers is the plain count.
            int e = dec_hrd(r, &u->hrd, 1, sub_layers - 1);
            if (e)
                return e;
        }
    }
    u->bitstream_restriction_flag = static_cast<uint8_t>(rd_flag(r, "bitstream_restriction_flag"));
    if (u->bitstream_restriction_flag == 1) {
        u->tiles_fixed_structure_flag = static_cast<uint8_t>(rd_flag(r, "tiles_fixed_structure_flag"));
        u->motion_vectors_over_pic_boundaries_flag =
            static_cast<uint8_t>(rd_flag(r, "motion_vectors_over_pic_boundaries_flag"));
        u->restricted_ref_pic_lists_flag = static_cast<uint8_t>(rd_flag(r, "restricted_ref_pic_lists_flag"));
        u->min_spatial_segmentation_idc = static_cast<uint16_t>(rd_ue(r, "min_spatial_segmentation_idc"));
        u->max_bytes_per_pic_denom = rd_ue(r, "max_bytes_per_pic_denom");
        u->max_bits_per_min_cu_denom = rd_ue(r, "max_bits_per_min_cu_denom");
        u->log2_max_mv_length_horizontal = rd_ue(r, "log2_max_mv_length_horizontal");
        u->log2_max_mv_length_vertical = rd_ue(r, "log2_max_mv_length_vertical");
    }
    if (r->bs.leftbits < 0)
        return BS_ERR;
    // The context receives pointers into the SPS record, not copies, so they are valid only as
    // long as that record keeps its content. last_hrd is set to null when this VUI has no HRD, so
    // that it does not go on pointing at an earlier one.
    if (h) {
        h->last_vui = u;
        h->last_hrd = u->vui_hrd_parameters_present_flag ? &u->hrd : nullptr;
    }
    return 0;
}

int aracd_sps_dec(aracd_ctx *h, aracd_bsr *r, aracd_sps *s)
{
    // As with the VPS, absent elements are not written, so the record should arrive zeroed. The
    // set's own id comes only after the profile section, so an early error return leaves the id
    // field unset.
    s->sps_video_parameter_set_id = static_cast<uint8_t>(rd_u(r, 4, "sps_video_parameter_set_id"));
    int msl = static_cast<int>(rd_u(r, 3, "sps_max_sub_layers_minus1"));
    if (msl > 6)
        return BS_ERR;
    s->sps_max_sub_layers = static_cast<uint8_t>(msl + 1);
    s->sps_temporal_id_nesting_flag = static_cast<uint8_t>(rd_flag(r, "sps_temporal_id_nesting_flag"));
    int e = dec_sub_layers(r, msl, &s->general, s->sub_layer, s->sub_layer_profile_present_flag,
                           s->sub_layer_level_present_flag);
    if (e)
        return e;
    int id = rd_ue(r, "sps_seq_parameter_set_id");
    if (id < 0 || id > 15)
        return BS_ERR;
    s->sps_seq_parameter_set_id = static_cast<uint8_t>(id);
    int cfi = rd_ue(r, "chroma_format_idc");
    if (cfi < 0 || cfi > 3)
        return BS_ERR;
    s->chroma_format_idc = static_cast<uint8_t>(cfi);
    // Separate colour planes exist only for 4:4:4; for other formats the flag is not coded and
    // keeps its zero.
    if (cfi == 3)
        s->separate_colour_plane_flag = static_cast<uint8_t>(rd_flag(r, "separate_colour_plane_flag"));
    int w = rd_ue(r, "pic_width_in_luma_samples");
    int hgt = rd_ue(r, "pic_height_in_luma_samples");
    // Zero and failed reads are rejected together. The area is computed in 64 bits; 8192 x 4320 =
    // 35389440 passes, while 16888 x 16888 has valid sides but is refused for its area.
    if (w <= 0 || hgt <= 0 || w > MAX_DIM || hgt > MAX_DIM ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(hgt) > MAX_LUMA_PS)
        return BS_ERR;
    s->pic_width_in_luma_samples = static_cast<uint16_t>(w);
    s->pic_height_in_luma_samples = static_cast<uint16_t>(hgt);
    int sub_w = (cfi == 1 || cfi == 2) ? 2 : 1, sub_h = cfi == 1 ? 2 : 1;
    s->conformance_window_flag = static_cast<uint8_t>(rd_flag(r, "conformance_window_flag"));
    if (s->conformance_window_flag == 1) {
        int64_t l = rd_ue(r, "conf_win_left_offset"), rr = rd_ue(r, "conf_win_right_offset");
        int64_t t = rd_ue(r, "conf_win_top_offset"), b = rd_ue(r, "conf_win_bottom_offset");
        // Unlike the display window, a cropping window that leaves no samples is an error. Offsets
        // are coded in chroma units: 1920 x 1088 in 4:2:0 with a bottom offset of 4 crops 8 luma
        // rows to give 1080.
        if (l < 0 || rr < 0 || t < 0 || b < 0 || (l + rr) * sub_w >= w || (t + b) * sub_h >= hgt)
            return BS_ERR;
        // Stored in luma samples, so users of these fields must not apply the chroma factor again.
        // The test above keeps the products below the picture size, which fits 16 bits.
        s->conf_win_left_offset = static_cast<uint16_t>(l * sub_w);
        s->conf_win_right_offset = static_cast<uint16_t>(rr * sub_w);
        s->conf_win_top_offset = static_cast<uint16_t>(t * sub_h);
        s->conf_win_bottom_offset = static_cast<uint16_t>(b * sub_h);
    }
    int bdl = rd_ue(r, "bit_depth_luma_minus8");
    int bdc = rd_ue(r, "bit_depth_chroma_minus8");
    if (bdl < 0 || bdl > 8 || bdc < 0 || bdc > 8)
        return BS_ERR;
    s->BitDepthY = static_cast<uint8_t>(bdl + 8);
    s->BitDepthC = static_cast<uint8_t>(bdc + 8);
    // Each extra bit of depth widens the QP range by 6: 10-bit video has bdl = 2 and an offset of
    // 12, and 16-bit video reaches 48.
    s->QpBdOffsetY = static_cast<uint16_t>(6 * bdl);
    s->QpBdOffsetC = static_cast<uint16_t>(6 * bdc);
    int lsb = rd_ue(r, "log2_max_pic_order_cnt_lsb_minus4");
    if (lsb < 0 || lsb > 12)
        return BS_ERR;
    s->log2_max_pic_order_cnt_lsb = static_cast<uint8_t>(lsb + 4);
    int order = rd_flag(r, "sps_sub_layer_ordering_info_present_flag");
    // Follows the same scheme as the VPS: either a triple per sub-layer, or one for the highest
    // that is copied to the lower ones. A failed flag read counts as 0 here.
    for (int i = order == 1 ? 0 : msl; i <= msl; i++) {
        int dpb = rd_ue(r, "sps_max_dec_pic_buffering_minus1[%d]", i);
        int reorder = rd_ue(r, "sps_max_num_reorder_pics[%d]", i);
        int latency = rd_ue(r, "sps_max_latency_increase_plus1[%d]", i);
        if (dpb < 0 || dpb > 15 || reorder < 0 || reorder > dpb || latency < 0)
            return BS_ERR;
        for (int j = order == 1 ? i : 0; j <= i; j++) {
            s->sps_max_dec_pic_buffering[j] = static_cast<uint8_t>(dpb + 1);
            s->sps_max_num_reorder_pics[j] = static_cast<uint8_t>(reorder);
            s->sps_max_latency_increase_plus1[j] = static_cast<uint8_t>(latency > 255 ? 255 : latency);
        }
    }
    int mincb = rd_ue(r, "log2_min_luma_coding_block_size_minus3");
    if (mincb < 0 || mincb > 3)
        return BS_ERR;
    int diffcb = rd_ue(r, "log2_diff_max_min_luma_coding_block_size");
    // Sizes are handled as log2 values: mincb 0 with diffcb 3 means 8x8 minimum coding blocks in
    // 64x64 CTBs, so ctb = 6. The upper limit of 6 also makes CtbSizeY fit its byte.
    int ctb = mincb + 3 + diffcb;
    if (diffcb < 0 || ctb < 3 || ctb > 6)
        return BS_ERR;
    s->MinCbLog2SizeY = static_cast<uint8_t>(mincb + 3);
    s->log2_diff_max_min_luma_coding_block_size = static_cast<uint8_t>(diffcb);
    s->CtbLog2SizeY = static_cast<uint8_t>(ctb);
    s->CtbSizeY = static_cast<uint8_t>(1 << ctb);
    // H.265 requires whole minimum coding blocks in both directions. That is why 1080-line video
    // is coded as 1088 lines when the minimum block is 16, and cropped by the conformance window.
    if (w % (1 << s->MinCbLog2SizeY) || hgt % (1 << s->MinCbLog2SizeY))
        return BS_ERR;
    int mintb = rd_ue(r, "log2_min_luma_transform_block_size_minus2");
    // The smallest transform must be strictly smaller than the smallest coding block. With 8x8
    // coding blocks (log2 of 3) only mintb = 0, a 4x4 transform, is accepted.
    if (mintb < 0 || mintb > 3 || mintb + 2 >= s->MinCbLog2SizeY)
        return BS_ERR;
    int difftb = rd_ue(r, "log2_diff_max_min_luma_transform_block_size");
    int maxtb = mintb + 2 + difftb;
    // The largest transform is limited to 32x32 and may not exceed the CTB, so 16x16 CTBs cap it
    // at log2 4.
    if (difftb < 0 || maxtb < 2 || maxtb > 5 || maxtb > ctb)
        return BS_ERR;
    s->MinTbLog2SizeY = static_cast<uint8_t>(mintb + 2);
    s->MaxTbLog2SizeY = static_cast<uint8_t>(maxtb);
    int dinter = rd_ue(r, "max_transform_hierarchy_depth_inter");
    int dintra = rd_ue(r, "max_transform_hierarchy_depth_intra");
    if (dinter < 0 || dinter > ctb - s->MinTbLog2SizeY || dintra < 0 || dintra > ctb - s->MinTbLog2SizeY)
        return BS_ERR;
    // The stored depths are one more than the coded ones. With ctb = 6 and 4x4 transforms the code
    // may be 0 to 4, so the fields hold 1 to 5.
    s->max_transform_hierarchy_depth_inter = static_cast<uint8_t>(dinter + 1);
    s->max_transform_hierarchy_depth_intra = static_cast<uint8_t>(dintra + 1);
    s->scaling_list_enabled_flag = static_cast<uint8_t>(rd_flag(r, "scaling_list_enabled_flag"));
    if (s->scaling_list_enabled_flag == 1) {
        s->sps_scaling_list_data_present_flag =
            static_cast<uint8_t>(rd_flag(r, "sps_scaling_list_data_present_flag"));
        // When the data flag is 0, s->scaling is not filled in here; the two flags together tell
        // whether it carries decoded lists.
        if (s->sps_scaling_list_data_present_flag == 1 && (e = aracd_dec_scaling_list(r, &s->scaling)))
            return e;
    }
    s->amp_enabled_flag = static_cast<uint8_t>(rd_flag(r, "amp_enabled_flag"));
    s->sample_adaptive_offset_enabled_flag =
        static_cast<uint8_t>(rd_flag(r, "sample_adaptive_offset_enabled_flag"));
    s->pcm_enabled_flag = static_cast<uint8_t>(rd_flag(r, "pcm_enabled_flag"));
    if (s->pcm_enabled_flag == 1) {
        s->PcmBitDepthY = static_cast<uint8_t>(rd_u(r, 4, "pcm_sample_bit_depth_luma_minus1") + 1);
        s->PcmBitDepthC = static_cast<uint8_t>(rd_u(r, 4, "pcm_sample_bit_depth_chroma_minus1") + 1);
        int minpcm = rd_ue(r, "log2_min_pcm_luma_coding_block_size_minus3");
        int diffpcm = rd_ue(r, "log2_diff_max_min_pcm_luma_coding_block_size");
        // PCM samples cannot be deeper than the decoded video, and PCM blocks must lie between the
        // minimum coding block and the smaller of the CTB and 32x32. In log2 terms, with ctb = 6
        // the sum may reach 5; with ctb = 4 it may reach only 4.
        if (s->PcmBitDepthY > s->BitDepthY || s->PcmBitDepthC > s->BitDepthC || minpcm < 0 || diffpcm < 0 ||
            minpcm + 3 < s->MinCbLog2SizeY || minpcm + 3 + diffpcm > (ctb < 5 ? ctb : 5))
            return BS_ERR;
        s->Log2MinIpcmCbSizeY = static_cast<uint8_t>(minpcm + 3);
        s->Log2MaxIpcmCbSizeY = static_cast<uint8_t>(minpcm + 3 + diffpcm);
        // Despite the name, this field holds the difference plus one: PCM sizes from 8 to 32 have
        // diffpcm = 2 and store 3.
        s->log2_diff_max_min_pcm_luma_coding_block_size = static_cast<uint8_t>(diffpcm + 1);
        s->min_pcm_size = static_cast<uint8_t>(1 << s->Log2MinIpcmCbSizeY);
        s->max_pcm_size = static_cast<uint8_t>(1 << s->Log2MaxIpcmCbSizeY);
        s->pcm_loop_filter_disabled_flag = static_cast<uint8_t>(rd_flag(r, "pcm_loop_filter_disabled_flag"));
    }
    int nst = rd_ue(r, "num_short_term_ref_pic_sets");
    if (nst < 0 || nst > 64)
        return BS_ERR;
    // The count is stored before the loop and the sets are parsed in index order, because H.265
    // allows a set to be predicted from an earlier one in the same SPS, which the callee reaches
    // through s.
    s->num_short_term_ref_pic_sets = static_cast<uint8_t>(nst);
    for (int i = 0; i < nst; i++)
        if ((e = aracd_eco_st_rps(r, &s->st_rps[i], s, i)))
            return e;
    s->long_term_ref_pics_present_flag = static_cast<uint8_t>(rd_flag(r, "long_term_ref_pics_present_flag"));
    if (s->long_term_ref_pics_present_flag == 1) {
        // The list is bounded to 32 entries before the loop. Each POC value has as many bits as
        // log2_max_pic_order_cnt_lsb says, so that field must be decoded first; its maximum of 16
        // matches the uint16_t entries.
        int nlt = rd_ue(r, "num_long_term_ref_pics_sps");
        if (nlt < 0 || nlt > 32)
            return BS_ERR;
        s->num_long_term_ref_pics_sps = static_cast<uint8_t>(nlt);
        for (int i = 0; i < nlt; i++) {
            s->lt_ref_pic_poc_lsb_sps[i] =
                static_cast<uint16_t>(rd_u(r, s->log2_max_pic_order_cnt_lsb, "lt_ref_pic_poc_lsb_sps[%d]", i));
            s->used_by_curr_pic_lt_sps_flag[i] = static_cast<uint8_t>(rd_flag(r, "used_by_curr_pic_lt_sps_flag[%d]", i));
        }
    }
    s->sps_temporal_mvp_enabled_flag = static_cast<uint8_t>(rd_flag(r, "sps_temporal_mvp_enabled_flag"));
    s->strong_intra_smoothing_enabled_flag =
        static_cast<uint8_t>(rd_flag(r, "strong_intra_smoothing_enabled_flag"));
    s->vui_parameters_present_flag = static_cast<uint8_t>(rd_flag(r, "vui_parameters_present_flag"));
    // Called this late on purpose: the chroma format, picture size and sub-layer count it uses are
    // all in place by now.
    if (s->vui_parameters_present_flag == 1 && (e = dec_vui(h, r, &s->vui, s->sps_max_sub_layers, s)))
        return e;
    if (rd_flag(r, "sps_extension_present_flag") == 1) {
        // Four named flags and four spare bits form one byte of extension flags. Just the range
        // flag is kept, since its data comes first and is the only extension parsed here.
        int range = rd_flag(r, "sps_range_extension_flag");
        rd_flag(r, "sps_multilayer_extension_flag");
        rd_flag(r, "sps_3d_extension_flag");
        rd_flag(r, "sps_scc_extension_flag");
        rd_u(r, 4, "sps_extension_4bits");
        if (range == 1) {
            static const char *const names[9] = {
                "transform_skip_rotation_enabled_flag", "transform_skip_context_enabled_flag",
                "implicit_rdpcm_enabled_flag", "explicit_rdpcm_enabled_flag",
                "extended_precision_processing_flag", "intra_smoothing_disabled_flag",
                "high_precision_offsets_enabled_flag", "persistent_rice_adaptation_enabled_flag",
                "cabac_bypass_alignment_enabled_flag"};
            int any = 0;
            // The result is combined with |= so that all nine flags are read even after one is
            // found set; stopping early would leave the reader inside the extension.
            for (auto *n : names)
                any |= rd_flag(r, "%s", n) == 1;
            if (any)
                s->unsupported_ext = 1; // refused when a slice activates the set
        }
        // Passes over the data of the other extensions, so that trailing_bits finds the reader at
        // the stop bit.
        skip_extension_data(r);
    }
    return trailing_bits(r);
}

// The SPS list parameter is unnamed and unused: a PPS may arrive before the SPS it refers to, so
// nothing here is checked against an SPS. Limits are therefore the widest that any SPS could
// allow.
int aracd_pps_dec(aracd_bsr *r, aracd_sps **, aracd_pps *p)
{
    int id = rd_ue(r, "pps_pic_parameter_set_id");
    if (id < 0 || id > 63)
        return BS_ERR;
    p->pps_pic_parameter_set_id = static_cast<uint8_t>(id);
    int sid = rd_ue(r, "pps_seq_parameter_set_id");
    if (sid < 0 || sid > 31)
        return -1;
    p->pps_seq_parameter_set_id = static_cast<uint8_t>(sid);
    p->dependent_slice_segments_enabled_flag =
        static_cast<uint8_t>(rd_flag(r, "dependent_slice_segments_enabled_flag"));
    p->output_flag_present_flag = static_cast<uint8_t>(rd_flag(r, "output_flag_present_flag"));
    p->num_extra_slice_header_bits = static_cast<uint8_t>(rd_u(r, 3, "num_extra_slice_header_bits"));
    p->sign_data_hiding_enabled_flag = static_cast<uint8_t>(rd_flag(r, "sign_data_hiding_enabled_flag"));
    p->cabac_init_present_flag = static_cast<uint8_t>(rd_flag(r, "cabac_init_present_flag"));
    int l0 = rd_ue(r, "num_ref_idx_l0_default_active_minus1");
    int l1 = rd_ue(r, "num_ref_idx_l1_default_active_minus1");
    // The coded range 0 to 14 gives 1 to 15 default active references per list.
    if (l0 < 0 || l0 > 14 || l1 < 0 || l1 > 14)
        return BS_ERR;
    p->num_ref_idx_l0_default_active = static_cast<uint8_t>(l0 + 1);
    p->num_ref_idx_l1_default_active = static_cast<uint8_t>(l1 + 1);
    int qp = rd_se(r, "init_qp_minus26");
    // The lower limit assumes the largest bit depth offset, 6 * 8 = 48 for 16-bit video, since the
    // actual depth is not known here. After adding 26 the result lies in -48 to 51, which fits
    // int8_t.
    if (qp < -(26 + 48) || qp > 25)
        return BS_ERR;
    p->init_qp = static_cast<int8_t>(qp + 26);
    p->constrained_intra_pred_flag = static_cast<uint8_t>(rd_flag(r, "constrained_intra_pred_flag"));
    p->transform_skip_enabled_flag = static_cast<uint8_t>(rd_flag(r, "transform_skip_enabled_flag"));
    p->cu_qp_delta_enabled_flag = static_cast<uint8_t>(rd_flag(r, "cu_qp_delta_enabled_flag"));
    if (p->cu_qp_delta_enabled_flag == 1) {
        int d = rd_ue(r, "diff_cu_qp_delta_depth");
        // The depth counts splits below the CTB. From 64x64 down to the smallest 8x8 coding block
        // there are three, so no SPS can permit more.
        if (d < 0 || d > 3)
            return BS_ERR;
        p->diff_cu_qp_delta_depth = static_cast<uint8_t>(d);
    }
    int cb = rd_se(r, "pps_cb_qp_offset"), cr = rd_se(r, "pps_cr_qp_offset");
    if (cb < -12 || cb > 12 || cr < -12 || cr > 12)
        return BS_ERR;
    p->pps_cb_qp_offset = static_cast<int8_t>(cb);
    p->pps_cr_qp_offset = static_cast<int8_t>(cr);
    p->pps_slice_chroma_qp_offsets_present_flag =
        static_cast<uint8_t>(rd_flag(r, "pps_slice_chroma_qp_offsets_present_flag"));
    p->weighted_pred_flag = static_cast<uint8_t>(rd_flag(r, "weighted_pred_flag"));
    p->weighted_bipred_flag = static_cast<uint8_t>(rd_flag(r, "weighted_bipred_flag"));
    p->transquant_bypass_enabled_flag = static_cast<uint8_t>(rd_flag(r, "transquant_bypass_enabled_flag"));
    p->tiles_enabled_flag = static_cast<uint8_t>(rd_flag(r, "tiles_enabled_flag"));
    p->entropy_coding_sync_enabled_flag = static_cast<uint8_t>(rd_flag(r, "entropy_coding_sync_enabled_flag"));
    // Without tiles the picture is a single tile, so the counts are set to 1 instead of staying 0.
    p->num_tile_columns = p->num_tile_rows = 1;
    if (p->tiles_enabled_flag == 1) {
        int cols = rd_ue(r, "num_tile_columns_minus1");
        int rows = rd_ue(r, "num_tile_rows_minus1");
        // H.265 levels allow 20 x 22 tiles; the decoder's own limit
        // (9 x 10) is applied when a slice activates the set
        if (cols < 0 || cols > 19 || rows < 0 || rows > 21)
            return BS_ERR;
        p->num_tile_columns = static_cast<uint8_t>(cols + 1);
        p->num_tile_rows = static_cast<uint8_t>(rows + 1);
        p->uniform_spacing_flag = static_cast<uint8_t>(rd_flag(r, "uniform_spacing_flag"));
        if (p->uniform_spacing_flag == 0) {
            // Only the first cols sizes are coded; the last column takes what is left of the
            // picture, so a set with 3 columns sends 2 widths. The same holds for the rows below.
            for (int i = 0; i < cols; i++) {
                int v = rd_ue(r, "column_width_minus1[%d]", i);
                if (v < 0 || v > 1023)
                    return BS_ERR;
                // Widths that do not fit the array are still read, so that the reader stays in
                // step, but are not stored. Up to 19 may be coded; sets with that many tiles are
                // refused later, at activation.
                if (i < 10)
                    p->column_width[i] = static_cast<uint16_t>(v + 1);
            }
            for (int i = 0; i < rows; i++) {
                int v = rd_ue(r, "row_height_minus1[%d]", i);
                if (v < 0 || v > 1023)
                    return BS_ERR;
                // Same approach as for the columns, with room for 11 heights while up to 21 may be
                // coded.
                if (i < 11)
                    p->row_height[i] = static_cast<uint16_t>(v + 1);
            }
        }
        if (cols || rows)
            p->loop_filter_across_tiles_enabled_flag =
                static_cast<uint8_t>(rd_flag(r, "loop_filter_across_tiles_enabled_flag"));
    }
    p->pps_loop_filter_across_slices_enabled_flag =
        static_cast<uint8_t>(rd_flag(r, "pps_loop_filter_across_slices_enabled_flag"));
    p->deblocking_filter_control_present_flag =
        static_cast<uint8_t>(rd_flag(r, "deblocking_filter_control_present_flag"));
    if (p->deblocking_filter_control_present_flag == 1) {
        p->deblocking_filter_override_enabled_flag =
            static_cast<uint8_t>(rd_flag(r, "deblocking_filter_override_enabled_flag"));
        p->pps_deblocking_filter_disabled_flag =
            static_cast<uint8_t>(rd_flag(r, "pps_deblocking_filter_disabled_flag"));
        // The offsets are coded only while the filter is left on; otherwise they keep their
        // previous content, which is 0 in a fresh record. They are stored in halved form, so -6 to
        // 6 stands for -12 to 12.
        if (p->pps_deblocking_filter_disabled_flag == 0) {
            int b = rd_se(r, "pps_beta_offset_div2"), t = rd_se(r, "pps_tc_offset_div2");
            if (b < -6 || b > 6 || t < -6 || t > 6)
                return BS_ERR;
            p->pps_beta_offset_div2 = static_cast<int8_t>(b);
            p->pps_tc_offset_div2 = static_cast<int8_t>(t);
        }
    }
    p->pps_scaling_list_data_present_flag =
        static_cast<uint8_t>(rd_flag(r, "pps_scaling_list_data_present_flag"));
    int e;
    // The same parser as for the SPS is used, on storage of its own, so lists in a PPS do not
    // overwrite those of the sequence.
    if (p->pps_scaling_list_data_present_flag == 1 && (e = aracd_dec_scaling_list(r, &p->scaling)))
        return e;
    p->lists_modification_present_flag = static_cast<uint8_t>(rd_flag(r, "lists_modification_present_flag"));
    int pml = rd_ue(r, "log2_parallel_merge_level_minus2");
    if (pml < 0 || pml > 4)
        return BS_ERR;
    // Stored as the full log2 value: codes 0 to 4 give 2 to 6, meaning merge regions from 4x4 up
    // to 64x64.
    p->Log2ParMrgLevel = static_cast<uint8_t>(pml + 2);
    p->slice_segment_header_extension_present_flag =
        static_cast<uint8_t>(rd_flag(r, "slice_segment_header_extension_present_flag"));
    if (rd_flag(r, "pps_extension_present_flag") == 1) {
        // Unlike in the SPS, the presence of the range extension alone marks the set as
        // unsupported; its contents are not examined and are passed over by skip_extension_data.
        if (rd_flag(r, "pps_range_extension_flag") == 1)
            p->unsupported_ext = 1;
        rd_flag(r, "pps_multilayer_extension_flag");
        rd_flag(r, "pps_3d_extension_flag");
        rd_flag(r, "pps_scc_extension_flag");
        rd_u(r, 4, "pps_extension_4bits");
        skip_extension_data(r);
    }
    return trailing_bits(r);
}

} // extern "C"
